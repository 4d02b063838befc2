#include "viewer/link_target.h"

#include "viewer/limits.h"
#include "viewer/url.h"

namespace viewer {

namespace {

// A byte that cannot stand alone in one quoted argument of a command line, or in a web
// address as the platform reads it.
bool refused_single_byte(unsigned char byte) {
  return byte < 0x21 || byte == 0x7F || byte == '"' || byte == '\\' || byte >= 0x80;
}

}  // namespace

bool is_openable_web_address(const Text& address) {
  if (address.size() > kAddressBytes) return false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto byte = static_cast<unsigned char>(address[i]);
    if (vx::is_gbk_lead_byte(byte) && i + 1 < address.size() &&
        vx::is_gbk_trail_byte(static_cast<unsigned char>(address[i + 1]))) {
      ++i;
      continue;
    }
    if (refused_single_byte(byte)) return false;
  }
  // split_url takes only http and https, compares the scheme without case and wants a host.
  return split_url(address).has_value();
}

Text htm_open_command(const Text& registered_command, const Text& address) {
  if (registered_command.empty()) return Text();
  // '"', '%' and '1' are never the second byte of a GBK character: a byte search is exact.
  Text command = registered_command;
  const std::size_t quoted = command.find("\"%1\"");
  const std::size_t bare = command.find("%1");
  if (quoted != Text::npos)
    command.resize(quoted);
  else if (bare != Text::npos)
    command.resize(bare);
  return command + " \"" + address + "\"";
}

}  // namespace viewer
