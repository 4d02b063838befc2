/*
 * Resource identifiers for the program icon and the JPEG shown in the picture box.
 */
#pragma once

#define IDI_POWOFF 1
#define IDR_PROMO_JPEG 101
