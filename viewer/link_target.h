// What the ticker's link hands to the system. Its addresses come from the ad list, over
// plain HTTP, so anyone on the way can write them: the link opens web addresses and nothing
// else, and the browser command of its fallback carries the address as one argument.
#pragma once

#include "shared/text.h"

namespace viewer {

using vx::Text;

// Whether the link opens `address`: an http or https address (the scheme's letters in any
// case) of at most kAddressBytes (limits.h) with a host and a valid port when it names one, whose every byte, read as code page
// 936 reads it, stays inside one quoted argument of a command line. Refused, never trimmed
// or escaped: any other scheme or none (a program, a UNC or "\\?\" path, "file:",
// "javascript:", "mailto:"); a byte below 0x21 anywhere (blanks, tabs, CR, LF, control
// bytes, a NUL); 0x7F; '"'; a backslash (a web address has none, and one before the closing
// quote would escape it); a byte 0x80 or 0xFF, or a lead byte without its second byte (it
// would take the closing quote as that byte). Two-byte characters are kept whole: their
// second byte is never read as one of these.
bool is_openable_web_address(const Text& address);

// The command line that opens `address` with the command registered for ".htm" files: the
// command cut before the first "%1" that stands between double quotes (before that opening
// quote), else at its first "%1", else whole; then a space and the address in double quotes.
// Empty when no command is registered. `address` is one is_openable_web_address accepts, so
// nothing in it can end the quoted argument.
Text htm_open_command(const Text& registered_command, const Text& address);

}  // namespace viewer
