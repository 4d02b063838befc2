#include "shared/paths.h"

namespace vx {

namespace {
// The last byte that is a backslash and not the trail byte of a GBK character.
std::size_t last_backslash(const Text& path) {
  std::size_t found = Text::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (is_gbk_lead_byte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (path[i] == '\\') found = i;
  }
  return found;
}
}  // namespace

Text run_directory_from_module_path(const Text& module_path) {
  std::size_t cut = last_backslash(module_path);
  return cut == Text::npos ? module_path : module_path.substr(0, cut);
}

Text module_file_name(const Text& module_path) {
  std::size_t cut = last_backslash(module_path);
  return cut == Text::npos ? module_path : module_path.substr(cut + 1);
}

Text with_trailing_backslash(const Text& path) {
  std::size_t cut = last_backslash(path);
  return !path.empty() && cut == path.size() - 1 ? path : path + "\\";
}

}  // namespace vx
