/*
 * Finds a step at which killing an installation leaves the run directory in the asked-for
 * half-installed state. For each step from 1, it puts back the destinations and the files record
 * as they were on entry, deletes their .vxnew and .vxold leftovers and the journal, then replays
 * the installation on a file system that dies at that step. It then reads the journal and the
 * files to judge the state. install_killed_at performs one such replay.
 */
#include "tests/win/interrupted_install.h"

#include <windows.h>
#include <zlib.h>

#include <optional>

#include "tests/native/windows_like_file_system.h"
#include "uidriver.h"
#include "installation/file_record.h"
#include "installation/transaction.h"

namespace installtest {

namespace {

// Bounds the search: kill steps 1 through 499 are tried.
constexpr int kMostSteps = 500;

// CRC-32 seeded with zlib's initial value, handed to file_staged beside the size.
std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The installation of `files`, killed at step `kill_at`; false when it outlived every step.
bool install_killed_at(const std::string& run, const Files& files, int kill_at) {
  extracttest::WindowsLikeFileSystem dying;
  dying.kill_at = kill_at;
  installation::Installation installation(dying, run + "\\");
  bool going = installation.begin();
  for (const auto& [name, content] : files) {
    // Once a step has failed, going stays false, so no later file is staged and no commit follows.
    std::unique_ptr<installation::OutputFile> file = going ? installation.stage_file(run + "\\" + name) : nullptr;
    going = file && file->write(content.data(), content.size()) && file->close();
    file.reset();
    going = going && installation.file_staged(content.size(), crc_of(content));
  }
  if (going) installation.commit();
  return dying.killed;
}

}  // namespace

bool leave_interrupted_install(const std::string& run, const Files& files, Killed when) {
  // What each try may change: the destinations, and the record of the installation's files.
  std::vector<std::pair<std::string, std::optional<std::string>>> before;  // none: no file there
  std::vector<std::string> changed = {installation::kFilesRecordName};
  for (const auto& file : files) changed.push_back(file.first);
  for (const std::string& name : changed) {
    const std::string path = run + "\\" + name;
    before.emplace_back(name, uidriver::exists(path) ? std::optional(uidriver::read_file(path)) : std::nullopt);
  }
  for (int k = 1; k < kMostSteps; ++k) {
    for (const auto& [name, content] : before) {
      const std::string path = run + "\\" + name;
      for (const char* leftover : {".vxnew", ".vxold"}) DeleteFileA((path + leftover).c_str());
      if (content)
        uidriver::write_file(path, *content);
      else
        DeleteFileA(path.c_str());
    }
    DeleteFileA((run + "\\" + installation::kJournalName).c_str());
    // Not killed at k means the installation ended before step k, so the search gives up.
    if (!install_killed_at(run, files, k)) return false;
    const installation::InstallRecord journal = installation::parse_journal(uidriver::read_file(run + "\\" + installation::kJournalName));
    bool some_in = false, some_staged = false;
    for (const auto& [name, content] : files) {
      some_in = some_in || (uidriver::exists(run + "\\" + name) && uidriver::read_file(run + "\\" + name) == content);
      some_staged = some_staged || uidriver::exists(run + "\\" + name + ".vxnew");
    }
    // Staging: the journal is not yet decided while a .vxnew copy exists.
    if (when == Killed::kWhileStaging && !journal.decided && some_staged) return true;
    // Swapping: decided, with one file already holding its new content and another still staged.
    if (when == Killed::kWhileSwapping && journal.decided && some_in && some_staged) return true;
  }
  return false;
}

}  // namespace installtest
