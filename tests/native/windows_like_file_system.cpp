#include "tests/native/windows_like_file_system.h"

#include <algorithm>

namespace extracttest {

namespace {

class WindowsLikeFile : public updater::OutputFile {
 public:
  WindowsLikeFile(std::unique_ptr<updater::OutputFile> real, WindowsLikeFileSystem& fs) : real_(std::move(real)), fs_(fs) {}
  bool write(const void* data, std::size_t size) override {
    bool whole = true;
    const std::size_t allowed = fs_.room(size, whole);
    // What reaches the system before the end: a torn write.
    if (allowed > 0) real_->write(data, allowed), real_->sync(false);
    return whole;
  }
  bool set_times(const updater::FileTimes& times) override { return fs_.step() && real_->set_times(times); }
  bool sync(bool to_disk) override { return fs_.step() && real_->sync(to_disk); }
  bool close() override { return fs_.step() && real_->close(); }

 private:
  std::unique_ptr<updater::OutputFile> real_;
  WindowsLikeFileSystem& fs_;
};

}  // namespace

bool WindowsLikeFileSystem::step() {
  if (killed) return false;
  ++steps;
  if (kill_at && steps >= *kill_at) killed = true;
  return !killed;
}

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

bool WindowsLikeFileSystem::make_directory(const vx::Text& path) { return step() && real_.make_directory(path); }

void WindowsLikeFileSystem::set_normal(const vx::Text& path) {
  if (step()) real_.set_normal(path);
}

std::unique_ptr<updater::InputFile> WindowsLikeFileSystem::open_for_reading(const vx::Text& path) {
  return locked.count(path) ? nullptr : real_.open_for_reading(path);
}

updater::FileSystem::CreateResult WindowsLikeFileSystem::create_new_file(const vx::Text& path,
                                                                         std::unique_ptr<updater::OutputFile>& file) {
  if (!step()) return CreateResult::kFailed;
  std::unique_ptr<updater::OutputFile> real_file;
  const CreateResult result = real_.create_new_file(path, real_file);
  if (result == CreateResult::kCreated) file = std::make_unique<WindowsLikeFile>(std::move(real_file), *this);
  return result;
}

bool WindowsLikeFileSystem::replace_file(const vx::Text& source, const vx::Text& destination) {
  if (!step() || locked.count(source) || locked.count(destination) || running.count(destination)) return false;
  if (!real_.replace_file(source, destination)) return false;
  if (running.erase(source)) running.insert(destination);
  return true;
}

void WindowsLikeFileSystem::remove_file(const vx::Text& path) {
  if (step() && !locked.count(path) && !running.count(path)) real_.remove_file(path);
}

void WindowsLikeFileSystem::remove_directory(const vx::Text& path) {
  if (step()) real_.remove_directory(path);
}

}  // namespace extracttest
