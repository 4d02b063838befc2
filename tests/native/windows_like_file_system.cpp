/*
 * Wraps a real installation::FileSystem (real_) so that tests see Windows-like behaviour. Off
 * Windows, each path is resolved to the names on disk whose vx::windows_name_key matches; files
 * marked locked or running refuse the operations Windows would refuse; and a step counter with an
 * optional kill_at ends the process part-way. Mutating calls first pass step(), so after the kill
 * each one fails without touching disk. Output files are wrapped in WindowsLikeFile, whose writes
 * go through room(), so a kill or a full disk (disk_bytes) can leave a torn write.
 */
#include "tests/native/windows_like_file_system.h"

#include <algorithm>

#ifndef _WIN32
#include <dirent.h>
#endif

#include "shared/windows_names.h"

namespace extracttest {

namespace {

class WindowsLikeFile : public installation::OutputFile {
 public:
  WindowsLikeFile(std::unique_ptr<installation::OutputFile> real,
                  WindowsLikeFileSystem& fs) : real_(std::move(real)), fs_(fs) {}
  // room() decides how many bytes reach the real file. That prefix is written and synced, and the
  // write reports false whenever it was cut short.
  bool write(const void* data, std::size_t size) override {
    bool whole = true;
    const std::size_t allowed = fs_.room(size, whole);
    // What reaches the system before the end: a torn write.
    if (allowed > 0) real_->write(data, allowed), real_->sync(false);
    return whole;
  }
  // Each of these calls counts a step; once killed, the real call is skipped and false is
  // returned.
  bool set_times(const installation::FileTimes& times) override { return fs_.step() && real_->set_times(times); }
  bool sync(bool to_disk) override { return fs_.step() && real_->sync(to_disk); }
  bool close() override { return fs_.step() && real_->close(); }

 private:
  std::unique_ptr<installation::OutputFile> real_;
  WindowsLikeFileSystem& fs_;
};

}  // namespace

// On Windows the path is used as given. Elsewhere each '/'-separated part that does not exist as
// written under the prefix resolved so far is replaced by the first entry in that folder with the
// same name key. For example, "Data/readme.TXT" becomes "data/README.txt" if those are the names
// on disk. A leading or trailing '/' gives an empty part, which is kept as an empty part.
vx::Text WindowsLikeFileSystem::found(const vx::Text& path) const {
#ifdef _WIN32
  return path;
#else
  vx::Text resolved;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == vx::Text::npos) end = path.size();
    const vx::Text part = path.substr(start, end - start);
    vx::Text level = part;
    if (!part.empty() && !real_.exists(resolved + part)) {
      // The name on disk of the same key, if the folder has one.
      if (DIR* folder = opendir(resolved.empty() ? "." : resolved.c_str())) {
        const vx::NameKey key = vx::windows_name_key(part);
        while (const dirent* item = readdir(folder)) {
          if (vx::windows_name_key(item->d_name) == key) {
            level = item->d_name;
            break;
          }
        }
        closedir(folder);
      }
    }
    resolved += level;
    if (end < path.size()) resolved += '/';
    start = end + 1;
  }
  return resolved;
#endif
}

// The path is resolved first, but each mark's key is taken from the mark as written.
bool WindowsLikeFileSystem::marked(const std::set<std::string>& marks, const vx::Text& path) const {
  const vx::NameKey key = vx::windows_name_key(found(path));
  return std::any_of(marks.begin(), marks.end(), [&](const std::string& mark) { return vx::windows_name_key(mark) == key; });
}

// Once killed, steps are no longer counted. The step that reaches kill_at itself fails: with
// kill_at 3, steps 1 and 2 succeed and the third returns false.
bool WindowsLikeFileSystem::step() {
  if (killed) return false;
  ++steps;
  if (kill_at && steps >= *kill_at) killed = true;
  return !killed;
}

// A write that is itself the killing step lets half its bytes out (10 gives 5), and later writes
// let out none. Otherwise disk_bytes caps the total across all files: with 90 of 100 bytes
// written, a 20-byte write gets 10 and is not whole.
std::size_t WindowsLikeFileSystem::room(std::size_t size, bool& whole) {
  const bool dead_before = killed;
  if (!step()) {
    // Killed at this very write: half of it got out.
    whole = false;
    return dead_before ? 0 : size / 2;
  }
  std::size_t allowed = size;
  if (disk_bytes) allowed = written_ >= *disk_bytes ? 0 : std::min(size, *disk_bytes - written_);
  written_ += allowed;
  whole = allowed == size;
  return allowed;
}

bool WindowsLikeFileSystem::make_directory(const vx::Text& path) {
  return step() && real_.make_directory(found(path));
}

void WindowsLikeFileSystem::set_normal(const vx::Text& path) {
  if (step()) real_.set_normal(found(path));
}

// Reading counts no step, so it neither advances toward kill_at nor fails after the kill.
std::unique_ptr<installation::InputFile> WindowsLikeFileSystem::open_for_reading(const vx::Text& path) {
  return marked(locked, path) ? nullptr : real_.open_for_reading(found(path));
}

installation::FileSystem::CreateResult WindowsLikeFileSystem::create_new_file(const vx::Text& path,
                                                                         std::unique_ptr<installation::OutputFile>& file) {
  if (!step()) return CreateResult::kFailed;
  std::unique_ptr<installation::OutputFile> real_file;
  const CreateResult result = real_.create_new_file(found(path), real_file);
  if (result == CreateResult::kCreated) file = std::make_unique<WindowsLikeFile>(std::move(real_file), *this);
  return result;
}

// The operation fails if either file is locked or the destination is running. If the source was
// running, every running mark with the source's key is removed and the destination becomes the
// running file.
bool WindowsLikeFileSystem::replace_file(const vx::Text& source, const vx::Text& destination) {
  if (!step() || marked(locked, source) || marked(locked, destination) || marked(running, destination)) return false;
  const bool source_runs = marked(running, source);
  if (!real_.replace_file(found(source), found(destination))) return false;
  if (source_runs) {
    const vx::NameKey key = vx::windows_name_key(source);
    for (auto mark = running.begin(); mark != running.end();) {
      mark = vx::windows_name_key(*mark) == key ? running.erase(mark) : std::next(mark);
    }
    running.insert(destination);
  }
  return true;
}

bool WindowsLikeFileSystem::remove_file(const vx::Text& path) {
  return step() && !marked(locked, path) && !marked(running, path) && real_.remove_file(found(path));
}

// A running program's file is opened for deletion as any other; its deletion fails.
bool WindowsLikeFileSystem::can_remove(const vx::Text& path) {
  // No step is counted here, so asking whether a file can be removed never moves the kill point.
  return !marked(locked, path) && real_.can_remove(found(path));
}

// The result of the real call is not reported back to the caller.
void WindowsLikeFileSystem::remove_directory(const vx::Text& path) {
  if (step()) real_.remove_directory(found(path));
}

}  // namespace extracttest
