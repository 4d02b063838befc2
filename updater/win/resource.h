/*
 * Resource identifiers for the updater's icon and its background JPEG.
 */
#pragma once

#define IDI_UPDATE 1
#define IDR_BACKGROUND_JPEG 101
