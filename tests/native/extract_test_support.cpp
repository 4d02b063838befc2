#include "tests/native/extract_test_support.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace extracttest {

namespace fs = std::filesystem;

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).string();
    entries[relative] = item.is_directory() ? "<dir>" : read_file(item.path().string());
  }
  return entries;
}

Outcome run_extract(const std::string& archive, const std::string& target, updater::FileSystem* fs) {
  Outcome outcome;
  const auto record = [&outcome](int percent) { outcome.events.push_back(percent); };
  outcome.result = fs != nullptr ? updater::extract_archive(*fs, archive, target, record)
                                 : updater::extract_archive(archive, target, record);
  return outcome;
}

void ScratchTest::SetUp() {
  std::string pattern = ::testing::TempDir() + "vx-extract-XXXXXX";
  ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
  root_ = pattern;
  sandbox_ = root_ + "/sandbox";
  archive_ = sandbox_ + "/archive.zip";
  target_ = sandbox_ + "/target";
  fs::create_directories(sandbox_ + "/outside");
  fs::create_directories(target_);
  write_file(sandbox_ + "/outside/keep.txt", "must stay");
}

void ScratchTest::TearDown() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

Outcome ScratchTest::extract(const std::vector<ziptest::Entry>& entries, updater::FileSystem* fs) {
  return extract_bytes(ziptest::build(entries), fs);
}

Outcome ScratchTest::extract_bytes(const std::string& archive_bytes, updater::FileSystem* fs) {
  write_file(archive_, archive_bytes);
  return run_extract(archive_, target_, fs);
}

std::map<std::string, std::string> ScratchTest::outside_target() const {
  std::map<std::string, std::string> entries = snapshot(root_);
  entries.erase("sandbox/archive.zip");
  for (auto item = entries.begin(); item != entries.end();) {
    const bool in_target = item->first == "sandbox/target" || item->first.rfind("sandbox/target/", 0) == 0;
    item = in_target ? entries.erase(item) : std::next(item);
  }
  return entries;
}

}  // namespace extracttest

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
