// Installing an update into its folder all or nothing, across a killed process too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "shared/text.h"
#include "shared/windows_names.h"
#include "installation/file_system.h"
#include "installation/registration.h"
#include "installation/version.h"

namespace installation {

// The installation's bookkeeping files, in the folder installed into: the journal of the
// installation under way, and the record of the old files set aside that are still there.
inline constexpr char kJournalName[] = "update.vxjournal";
inline constexpr char kSetAsideRecordName[] = "update.vxaside";

// What the journal knows of one installation. Paths are relative to the folder installed into.
struct InstallRecord {
  struct File {
    vx::Text staged;       // the new data, complete, beside the destination
    vx::Text destination;
    vx::Text backup;       // where the installed file waits until every file is in
    bool replaces = false;  // a file was at the destination (or an earlier entry put one there)
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
  };
  std::vector<vx::Text> folders;  // folders made, in the order made
  std::vector<vx::Text> staging;  // files created for new data, complete or not
  std::vector<File> files;        // files complete and checked, in installation order
  bool decided = false;           // every file was staged: the swap may run to its end
  // The release the entry names once the files are in, and whether the installer makes the
  // entry (Registration::record); none when the installation leaves the entry alone.
  std::optional<Version> registered;
  bool makes_entry = false;
};

// One update's installation into target_dir, in two stages.
//
// Staging: every missing folder is made and every file is written complete beside its
// destination ("<name>.vxnew"); the installed files are not touched. Commit: each existing
// destination is renamed to a free "<name>.vxold" and the staged file takes its place; when
// every file is in, the old files are deleted, and one that cannot be (a running program)
// stays set aside and is recorded in kSetAsideRecordName for the next start. A failure at
// any step, and the object's end without a commit, puts the folder back as it was, byte for
// byte, with nothing of the update left.
//
// Each step is in the journal (kJournalName) before it is taken, so that after a killed
// process recover_interrupted_install finishes or undoes it.
class Installation {
 public:
  Installation(FileSystem& fs, const vx::Text& target_dir);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // Starts the journal. False when it cannot be written, or when a journal is there already
  // (an interrupted installation that could not be recovered).
  bool begin();
  // Keeps the place of a file or folder the installation will make (`destination`, below
  // target_dir, and the folders above it) from the names it chooses for its own files
  // (".vxnew", ".vxold"): every destination is reserved before the first file is staged, so
  // that no entry, whatever its order, lands on a name the installation uses itself.
  void reserve(const vx::Text& destination);
  // Chooses the names the files `destinations` (below target_dir) will be staged under and
  // records them all in the journal, on the disk, at once: staging them then takes no
  // journal record each. Files staged without a plan each take one. After every reserve.
  bool plan_staging(const std::vector<vx::Text>& destinations);
  // Makes the folder `path` (below target_dir) with its missing levels; true when a folder is
  // there at the end.
  bool make_folder(const vx::Text& path);
  // Creates the file that receives the new data of `destination`; null when it cannot be
  // made, when the destination is a folder, or when the name is one the installation uses.
  std::unique_ptr<OutputFile> stage_file(const vx::Text& destination);
  // The file last staged is written and closed and holds `size` bytes of CRC-32 `crc`.
  bool file_staged(std::uint64_t size, std::uint32_t crc);
  // Adds the files staged to the folder's record of its files (kFilesRecordName in
  // file_record.h), then swaps every staged file in. True when all are installed; on false the folder is as it
  // was before begin().
  bool commit();
  // The release this installation puts in place: with commit, its version goes to the
  // folder's version file (kVersionFileName), swapped in with the files.
  void set_release(const Version& version) { release_ = version; }
  // With commit, once the files are in, `registration` records the release (which needs
  // set_release): the installer's run (`install`) makes the entry and the shortcuts, an
  // update changes the entry's version. A recovery that completes the swap does it again.
  void register_with(Registration& registration, bool install) {
    registration_ = &registration;
    makes_entry_ = install;
  }
  // With commit, once every staged file is on the disk and before the closing record, the
  // staged file of `destination` (below target_dir) is given to `check`, whose false leaves
  // the folder as it was (failed() names the destination). Nothing is checked when nothing
  // was staged for it.
  void check_staged(const vx::Text& destination, std::function<bool(const vx::Text& staged)> check) {
    checks_.emplace_back(relative(destination), std::move(check));
  }
  // The destination (relative) whose staging or swap failed last; empty when none did.
  const vx::Text& failed() const { return failed_; }

 private:
  vx::Text relative(const vx::Text& path) const;
  void claim(const vx::Text& name);
  bool claimed(const vx::Text& name) const;
  std::unique_ptr<OutputFile> stage(const vx::Text& name);
  bool stage_files_record();
  bool stage_version_file();
  bool stage_content(const vx::Text& name, const vx::Text& content);
  vx::Text free_name(const vx::Text& base, const char* suffix);
  // How far a journal record goes before the installation takes its next step.
  enum class Reach {
    kHeld,  // written with the next record: it announces no step of its own
    kDisk,  // stored on the disk before the step it announces: outlives a power cut
  };
  bool write_record(const vx::Text& record, Reach reach);
  void roll_back();

  FileSystem& fs_;
  std::optional<Version> release_;
  Registration* registration_ = nullptr;
  bool makes_entry_ = false;
  std::vector<std::pair<vx::Text, std::function<bool(const vx::Text&)>>> checks_;
  bool staged_files_pass_checks();
  std::map<vx::NameKey, vx::Text> planned_;  // staged names recorded ahead, by destination
  vx::Text staged_;                          // the name of the file staged last
  // Staged files closed by their writer and not yet stored on the disk, still open; at most
  // kUnsyncedFilesAtMost (a process may hold only so many files open).
  class DurableFile;
  static constexpr std::size_t kUnsyncedFilesAtMost = 256;
  bool keep_unsynced(std::unique_ptr<OutputFile> file);
  bool sync_staged();
  std::vector<std::unique_ptr<OutputFile>> unsynced_;
  vx::Text root_;  // target_dir with its separator
  std::unique_ptr<OutputFile> journal_;
  vx::Text journal_bytes_;
  std::size_t journal_records_ = 0;
  InstallRecord record_;
  // Relative names as keys (vx::windows_name_key): Windows takes two names of one key for one file.
  std::set<vx::NameKey> claimed_;       // names the installation uses itself
  std::set<vx::NameKey> destinations_;  // names it installs, staged so far
  std::set<vx::NameKey> reserved_;      // places the entries will take
  vx::Text staged_destination_;  // of the file last staged
  vx::Text failed_;
  bool open_ = false;
};

// What recover_interrupted_install did.
enum class Recovery {
  kNothing,   // no journal
  kFinished,  // every file was staged: the swap was completed
  kUndone,    // the folder is back as it was before the installation
  kLeft,      // a step failed (a file in use): the journal stays for the next start
};

// Finishes or undoes the installation into target_dir that a killed process left. The rule:
// when the journal's closing record is whole (every file was staged, complete and recorded)
// and every new file still holds the size and CRC-32 recorded, the swap is completed;
// otherwise (a journal cut short or damaged, staging unfinished, a new file lost) everything
// is put back, by what the names on disk show.
// The swap completed, the registration the journal names is recorded again.
Recovery recover_interrupted_install(FileSystem& fs, Registration& registration, const vx::Text& target_dir);

// Deletes the old files an installation set aside (as recorded in kSetAsideRecordName) and
// nothing else; those still in use stay recorded for a later start.
void remove_set_aside_files(FileSystem& fs, const vx::Text& target_dir);

// The old files recorded as set aside in target_dir and not yet removed, relative to it.
std::vector<vx::Text> recorded_set_aside_files(FileSystem& fs, const vx::Text& target_dir);

// The start of a program of the suite in its run directory: both of the above, in order, and
// the journal of an uninstall killed before it decided anything goes (removal.h).
void tidy_run_directory(FileSystem& fs, Registration& registration, const vx::Text& run_directory);

// The journal's bytes read back; a record cut short or damaged ends the reading.
InstallRecord parse_journal(const vx::Text& bytes);

}  // namespace installation
