#include "installer/uninstall.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "installer/owned_files.h"
#include "shared/windows_names.h"
#include "updater/archive_paths.h"
#include "updater/file_record.h"
#include "updater/install.h"

namespace installer {

namespace {

constexpr char kGoneSuffix[] = ".vxgone";
constexpr int kFreeNameAttempts = 100;
constexpr std::size_t kReadPiece = 65536;

std::optional<vx::Text> read_whole(updater::FileSystem& fs, const vx::Text& path) {
  std::unique_ptr<updater::InputFile> file = fs.open_for_reading(path);
  if (!file) return std::nullopt;
  vx::Text bytes, piece(kReadPiece, '\0');
  for (std::size_t got; (got = file->read(piece.data(), piece.size())) > 0;) bytes.append(piece.data(), got);
  return bytes;
}

// The path passes through a link below the folder: the name would lead out of it.
bool passes_through_link(updater::FileSystem& fs, const vx::Text& root, const vx::Text& name) {
  for (vx::Text level = root + name; level.size() > root.size(); level = updater::parent_path(level, fs.separator())) {
    if (fs.is_link(level)) return true;
  }
  return false;
}

class Mover {
 public:
  explicit Mover(updater::FileSystem& fs) : fs_(fs) {}

  // A name beside `path` that nothing has, nor will have from this run.
  vx::Text free_beside(const vx::Text& path) {
    for (int attempt = 0; attempt < kFreeNameAttempts; ++attempt) {
      const vx::Text candidate = path + kGoneSuffix + (attempt == 0 ? vx::Text() : vx::int_text(attempt));
      if (!taken_.count(vx::windows_name_key(candidate)) && !fs_.exists(candidate)) return candidate;
    }
    return {};
  }
  bool move(const vx::Text& from, const vx::Text& to) {
    fs_.set_normal(from);
    if (to.empty() || !fs_.replace_file(from, to)) return false;
    taken_.insert(vx::windows_name_key(to));
    moved_.emplace_back(from, to);
    return true;
  }
  void put_back() {
    for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) fs_.replace_file(it->second, it->first);
    moved_.clear();
  }
  const std::vector<std::pair<vx::Text, vx::Text>>& moved() const { return moved_; }

 private:
  updater::FileSystem& fs_;
  std::set<vx::NameKey> taken_;
  std::vector<std::pair<vx::Text, vx::Text>> moved_;
};

}  // namespace

Removal remove_installation(updater::FileSystem& fs, const vx::Text& folder, const vx::Text& own_file,
                            const vx::Text& parking) {
  const char separator = fs.separator();
  const vx::Text root = updater::ends_with_separator(folder, separator) ? folder : folder + separator;
  updater::tidy_run_directory(fs, folder);
  const std::vector<vx::Text> names = owned_files(read_whole(fs, root + updater::kFilesRecordName),
                                                  updater::recorded_set_aside_files(fs, folder), separator);
  const vx::NameKey own_key = vx::windows_name_key(own_file);
  Mover mover(fs);
  for (const vx::Text& name : names) {
    const vx::Text path = root + name;
    if (passes_through_link(fs, root, name) || !fs.is_file(path)) continue;
    const bool own = vx::windows_name_key(name) == own_key;
    if (!mover.move(path, own ? parking : mover.free_beside(path))) {
      mover.put_back();
      return {false, name};
    }
  }
  std::vector<vx::Text> folders;
  for (const auto& [from, to] : mover.moved()) {
    if (to != parking) fs.remove_file(to);
    for (vx::Text level = updater::parent_path(from, separator); level.size() > root.size();
         level = updater::parent_path(level, separator)) {
      folders.push_back(level);
    }
  }
  // The deepest first: a folder goes only when nothing is left in it.
  std::sort(folders.begin(), folders.end(), [](const vx::Text& a, const vx::Text& b) { return a.size() > b.size(); });
  for (const vx::Text& level : folders) fs.remove_directory(level);
  fs.remove_directory(folder);
  return {true, {}};
}

}  // namespace installer
