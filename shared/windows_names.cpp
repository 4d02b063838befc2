/*
 * Builds the keys by which names are compared as the file system compares them. windows_name_key
 * walks the name a byte at a time, or two for a GBK lead byte with a byte after it. It folds a
 * pair through the kGbkFold table and a single byte through folded_single. A result of 0 means "no
 * character", and the key then keeps the raw bytes behind kNoCharacter. folder_keys only cuts a
 * finished key at its backslashes.
 */
#include "shared/windows_names.h"

#include "shared/text.h"

namespace vx {

namespace {

#include "gbk_name_fold.inc"

constexpr char16_t kNoCharacter = 0xFFFF;
// Code page 936 reads the single byte 0x80 as the euro sign.
constexpr char16_t kEuroSign = 0x20AC;

char16_t folded_pair(unsigned char lead, unsigned char trail) {
  // The table is indexed from lead 0x81 and trail 0x40, so a trail outside 0x40-0xFE is refused
  // here and gives 0 like an undefined pair.
  if (!is_gbk_lead_byte(lead) || trail < 0x40 || trail > 0xFE) return 0;
  return kGbkFold[lead - 0x81][trail - 0x40];
}

char16_t folded_single(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<char16_t>(byte - 'a' + 'A');
  if (byte == '/') return u'\\';
  if (byte == 0x80) return kEuroSign;
  // A byte of 0x81 or more only comes here as 0xFF or as a lead byte that ends the name; it folds
  // to 0 and is kept raw.
  return byte < 0x80 ? byte : 0;
}

}  // namespace

bool is_defined_gbk_character(unsigned char lead, unsigned char trail) { return folded_pair(lead, trail) != 0; }

NameKey windows_name_key(std::string_view name) {
  NameKey key;
  key.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    char16_t unit = 0;
    std::size_t length = 1;
    if (is_gbk_lead_byte(byte) && i + 1 < name.size()) {
      unit = folded_pair(byte, static_cast<unsigned char>(name[i + 1]));
      length = 2;
    } else {
      unit = folded_single(byte);
    }
    // A zero byte also folds to 0, but it is a real character, so it goes in as the unit 0 and is
    // not marked.
    if (unit != 0 || byte == 0) {
      key += unit;
    } else {
      key += kNoCharacter;
      // An undefined pair such as lead L and trail T adds the three units 0xFFFF, L and T, so two
      // different undefined pairs never get equal keys.
      for (std::size_t k = 0; k < length; ++k) key += static_cast<char16_t>(static_cast<unsigned char>(name[i + k]));
    }
    // For a pair this steps past the trail byte, which the loop's ++i does not skip on its own.
    i += length - 1;
  }
  return key;
}

std::vector<NameKey> folder_keys(const NameKey& key) {
  std::vector<NameKey> folders;
  // The search starts at 1, so a separator at the very start never adds an empty folder key;
  // "A\B\C" gives "A" and then "A\B".
  for (std::size_t at = 1; at < key.size(); ++at) {
    if (key[at] == u'\\') folders.push_back(key.substr(0, at));
  }
  return folders;
}

}  // namespace vx
