#include "installer/uninstall.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "installer/owned_files.h"
#include "shared/windows_names.h"
#include "installation/entry_names.h"
#include "installation/file_record.h"
#include "installation/transaction.h"

namespace installer {

namespace {

// The folder the files wait in, numbered ("uninstall.vxgone0"), until every one was moved.
constexpr char kAsideFolder[] = "uninstall.vxgone";
constexpr int kFreeNameAttempts = 100;
constexpr std::size_t kReadPiece = 65536;

std::optional<vx::Text> read_whole(installation::FileSystem& fs, const vx::Text& path) {
  std::unique_ptr<installation::InputFile> file = fs.open_for_reading(path);
  if (!file) return std::nullopt;
  vx::Text bytes, piece(kReadPiece, '\0');
  for (std::size_t got; (got = file->read(piece.data(), piece.size())) > 0;) bytes.append(piece.data(), got);
  return bytes;
}

// The path passes through a link below the folder: the name would lead out of it.
bool passes_through_link(installation::FileSystem& fs, const vx::Text& root, const vx::Text& name) {
  for (vx::Text level = root + name; level.size() > root.size(); level = installation::parent_path(level,
                                                                                                   fs.separator())) {
    if (fs.is_link(level)) return true;
  }
  return false;
}

// Moves files aside and back. Every file goes to a numbered name in one new folder, so that
// no free name is searched for file by file (a name that is not there costs the system a
// look through the whole folder, under Wine above all).
class Mover {
 public:
  explicit Mover(installation::FileSystem& fs) : fs_(fs) {}

  // Makes the folder the files go to, beside the installation's own files.
  bool open(const vx::Text& root) {
    for (int attempt = 0; attempt < kFreeNameAttempts && folder_.empty(); ++attempt) {
      const vx::Text candidate = root + kAsideFolder + vx::int_text(attempt);
      if (!fs_.exists(candidate) && fs_.make_directory(candidate)) folder_ = candidate + fs_.separator();
    }
    return !folder_.empty();
  }
  // Moves `from` aside, to `to` when given (a place outside the folder) or into the folder.
  bool move(const vx::Text& from, const vx::Text& to = {}) {
    const vx::Text place = to.empty() ? folder_ + vx::int_text(static_cast<long long>(moved_.size())) : to;
    fs_.set_normal(from);
    if (!fs_.replace_file(from, place)) return false;
    moved_.emplace_back(from, place);
    return true;
  }
  void put_back() {
    for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) fs_.replace_file(it->second, it->first);
    moved_.clear();
    close();
  }
  // Deletes what was moved into the folder, and the folder.
  void delete_moved() {
    for (const auto& [from, to] : moved_) {
      if (to.compare(0, folder_.size(), folder_) == 0) fs_.remove_file(to);
    }
    close();
  }
  const std::vector<std::pair<vx::Text, vx::Text>>& moved() const { return moved_; }

 private:
  void close() {
    if (!folder_.empty()) fs_.remove_directory(folder_);
  }

  installation::FileSystem& fs_;
  vx::Text folder_;
  std::vector<std::pair<vx::Text, vx::Text>> moved_;
};

}  // namespace

Removal remove_installation(installation::FileSystem& fs, const vx::Text& folder, const vx::Text& own_file,
                            const std::vector<vx::Text>& parkings) {
  const char separator = fs.separator();
  const vx::Text root = installation::ends_with_separator(folder, separator) ? folder : folder + separator;
  installation::tidy_run_directory(fs, folder);
  const std::optional<vx::Text> record = read_whole(fs, root + installation::kFilesRecordName);
  if (record && !is_whole_record(*record, separator)) return {false, installation::kFilesRecordName, true, {}};
  const std::vector<vx::Text> names = owned_files(record, installation::recorded_set_aside_files(fs, folder), separator);
  const vx::NameKey own_key = vx::windows_name_key(own_file);
  Mover mover(fs);
  if (!mover.open(root)) return {false, kAsideFolder, false, {}};
  vx::Text parked;
  for (const vx::Text& name : names) {
    const vx::Text path = root + name;
    if (passes_through_link(fs, root, name) || !fs.is_file(path)) continue;
    const bool own = vx::windows_name_key(name) == own_key;
    bool moved = false;
    if (own) {
      for (const vx::Text& parking : parkings) {
        if ((moved = mover.move(path, parking))) {
          parked = parking;
          break;
        }
      }
    } else {
      moved = mover.move(path);
    }
    if (!moved) {
      mover.put_back();
      return {false, name, false, {}};
    }
  }
  mover.delete_moved();
  std::vector<vx::Text> folders;
  for (const auto& [from, to] : mover.moved()) {
    for (vx::Text level = installation::parent_path(from, separator); level.size() > root.size();
         level = installation::parent_path(level, separator)) {
      folders.push_back(level);
    }
  }
  // The deepest first: a folder goes only when nothing is left in it.
  std::sort(folders.begin(), folders.end(), [](const vx::Text& a, const vx::Text& b) { return a.size() > b.size(); });
  for (const vx::Text& level : folders) fs.remove_directory(level);
  fs.remove_directory(folder);
  return {true, {}, false, parked};
}

}  // namespace installer
