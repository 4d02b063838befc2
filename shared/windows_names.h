// Names as the Windows file system compares them. Two GBK names that differ in their bytes
// can still name one file: the file system reads a name through code page 936 into UTF-16
// and compares the units upper-cased, for every script with cases (Latin, Greek, Cyrillic,
// the fullwidth letters), not only ASCII. Wherever the suite asks whether two names are one
// file, it compares their keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx {

using NameKey = std::u16string;

// The key of a name or path: each character as UTF-16 from code page 936, upper-cased as
// the file system compares names; "/" and "\\" both as "\\" (outside GBK characters, whose
// second byte may be either). A pair the code page does not define, and a lead byte at the
// end, keep their bytes behind a unit no character has (0xFFFF), so that they stay distinct.
NameKey windows_name_key(std::string_view name);

// The keys of the folders that hold the name of `key`: the key cut before each separator
// (but one at its start), outermost first.
std::vector<NameKey> folder_keys(const NameKey& key);

// The code page defines the two-byte character lead, trail (a lead byte 0x81-0xFE and the
// byte after it).
bool is_defined_gbk_character(unsigned char lead, unsigned char trail);

}  // namespace vx
