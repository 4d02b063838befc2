#pragma once

#define IDI_UPDATE 1
#define IDB_BACKGROUND 101
