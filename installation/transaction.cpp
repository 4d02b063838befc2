#include "installation/transaction.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "shared/paths.h"
#include "shared/windows_names.h"
#include "installation/entry_names.h"
#include "installation/file_record.h"
#include "installation/journal_format.h"
#include "installation/removal.h"

namespace installation {

namespace {

// The new data of a file goes to "<destination>.vxnew" (".vxnew1", ... when that name is
// taken by a file the installation did not make).
constexpr char kNewFileSuffix[] = ".vxnew";
constexpr int kFreeNameAttempts = 100;
constexpr char kJournalHeader[] = "VXJ1\n";
constexpr char kRecordHeader[] = "VXA1\n";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kReadPiece = 65536;

// Record kinds of the journal (journal_format.h).
enum RecordKind : char {
  kFolder = 'D',    // folder
  kStaging = 'N',   // staged
  kComplete = 'F',  // staged, destination, backup, replaces, size, crc
  kDecided = 'G',   // number of records before, CRC-32 of every byte before
  kSetAside = 'A',  // set-aside file
  kAbandoned = 'X',  // a staged name planned and not used: another program took it first
  kRegistration = 'E',  // the release the entry names afterwards, "1" when the installer makes the entry
};

// The file holds exactly `size` bytes of CRC-32 `crc`. Read piece by piece: a staged file
// may be as large as the update, and the recovery's memory must not grow with it.
bool holds(FileSystem& fs, const vx::Text& path, std::uint64_t size, std::uint32_t crc) {
  std::unique_ptr<InputFile> file = fs.open_for_reading(path);
  if (!file) return false;
  std::vector<unsigned char> piece(kReadPiece);
  std::uint64_t read = 0;
  uLong sum = crc32(0L, Z_NULL, 0);
  for (std::size_t got; (got = file->read(piece.data(), piece.size())) > 0;) {
    read += got;
    if (read > size) return false;
    sum = crc32(sum, piece.data(), static_cast<uInt>(got));
  }
  return read == size && static_cast<std::uint32_t>(sum) == crc;
}

// Writes a small file whole under a temporary name, to the disk, and then puts it in place
// in one step: a reader finds the old content or the new, never a part.
bool write_replacing(FileSystem& fs, const vx::Text& path, const vx::Text& content) {
  const vx::Text temporary = path + kTemporarySuffix;
  fs.set_normal(temporary);
  fs.remove_file(temporary);
  std::unique_ptr<OutputFile> file;
  if (fs.create_new_file(temporary, file) != FileSystem::CreateResult::kCreated) return false;
  const bool written = file->write(content.data(), content.size()) && file->sync(true) && file->close();
  file.reset();
  if (written && fs.replace_file(temporary, path)) return true;
  fs.remove_file(temporary);
  return false;
}

// The path without the separators it ends in.
// The steps on the files, shared by the running installation and the recovery. Every step
// reads the state from the names on disk, so it can be taken again after a kill.
class Swapper {
 public:
  Swapper(FileSystem& fs, const vx::Text& root) : fs_(fs), root_(root) {}

  vx::Text path(const vx::Text& relative) const { return root_ + relative; }

  // The staged file takes the destination's place, the installed one waiting as the backup.
  bool swap_in(const InstallRecord::File& file) {
    const vx::Text staged = path(file.staged), destination = path(file.destination), backup = path(file.backup);
    if (!fs_.exists(staged)) return true;  // already in
    if (file.replaces && !fs_.exists(backup)) {
      if (!fs_.is_file(destination) || !fs_.replace_file(destination, backup)) return false;
    }
    return fs_.replace_file(staged, destination);
  }

  // Puts the installed file back and removes the new one.
  bool undo(const InstallRecord::File& file) {
    const vx::Text staged = path(file.staged), destination = path(file.destination), backup = path(file.backup);
    const bool staged_waits = fs_.exists(staged);
    if (file.replaces && fs_.exists(backup)) {
      // One step: the destination never lacks a file, and a running new file is still replaced.
      if (!fs_.replace_file(backup, destination)) return false;
    } else if (!file.replaces && !staged_waits && !fs_.remove_file(destination)) {
      return false;
    }
    return remove(staged);
  }

  bool remove(const vx::Text& relative) {
    return fs_.remove_file(path(relative));
  }

  bool undo_all(const InstallRecord& record) {
    bool undone = true;
    for (auto file = record.files.rbegin(); file != record.files.rend(); ++file) undone = undo(*file) && undone;
    for (const vx::Text& staged : record.staging) undone = remove(staged) && undone;
    for (auto folder = record.folders.rbegin(); folder != record.folders.rend(); ++folder) {
      fs_.remove_directory(path(*folder));
    }
    return undone;
  }

 private:
  FileSystem& fs_;
  vx::Text root_;
};

std::vector<vx::Text> read_set_aside_record(FileSystem& fs, const vx::Text& path) {
  std::vector<vx::Text> names;
  vx::Text bytes;
  if (!read_whole(fs, path, bytes) || bytes.compare(0, sizeof kRecordHeader - 1, kRecordHeader) != 0) return names;
  RecordReader reader(bytes, sizeof kRecordHeader - 1);
  char kind = 0;
  vx::Text name;
  while (reader.kind(kind) && kind == kSetAside && reader.name(name) && reader.end()) names.push_back(name);
  return names;
}

bool write_set_aside_record(FileSystem& fs, const vx::Text& path, const std::vector<vx::Text>& names) {
  if (names.empty()) return fs.remove_file(path);
  vx::Text bytes = kRecordHeader;
  for (const vx::Text& name : names) bytes += record(kSetAside, {name});
  return write_replacing(fs, path, bytes);
}

// Adds names to the record of set-aside files, each once.
bool record_set_aside(FileSystem& fs, const vx::Text& root, const std::vector<vx::Text>& added) {
  if (added.empty()) return true;
  const vx::Text path = root + kSetAsideRecordName;
  std::vector<vx::Text> names = read_set_aside_record(fs, path);
  for (const vx::Text& name : added) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return write_set_aside_record(fs, path, names);
}

// After every file is in, the old files go: all are recorded as set aside first (until then
// the swap can still be undone), then deleted as the next start would delete them. The
// journal goes last, so that a kill before its end repeats only this.
bool finish(FileSystem& fs, const vx::Text& root, const InstallRecord& record) {
  std::vector<vx::Text> backups;
  for (const InstallRecord::File& file : record.files) {
    if (file.replaces && fs.exists(root + file.backup)) backups.push_back(file.backup);
  }
  if (!record_set_aside(fs, root, backups)) return false;
  remove_set_aside_files(fs, root);
  fs.remove_file(root + kJournalName);
  return true;
}

// The folder as the entry names it: without the separator with_separator added.
vx::Text folder_of(const vx::Text& root) { return root.substr(0, root.size() - 1); }

}  // namespace

InstallRecord parse_journal(const vx::Text& bytes) {
  InstallRecord parsed;
  if (bytes.compare(0, sizeof kJournalHeader - 1, kJournalHeader) != 0) return parsed;
  RecordReader reader(bytes, sizeof kJournalHeader - 1);
  std::size_t records = 0;
  for (;; ++records) {
    const std::size_t start = reader.position();
    char kind = 0;
    if (!reader.kind(kind)) break;
    vx::Text name;
    InstallRecord::File file;
    std::uint64_t replaces = 0, crc = 0;
    vx::Text version, makes_entry;
    if (kind == kFolder && reader.name(name) && reader.end()) {
      parsed.folders.push_back(name);
    } else if (kind == kStaging && reader.name(name) && reader.end()) {
      parsed.staging.push_back(name);
    } else if (kind == kAbandoned && reader.name(name) && reader.end()) {
      parsed.staging.erase(std::remove(parsed.staging.begin(), parsed.staging.end(), name), parsed.staging.end());
    } else if (kind == kComplete && reader.name(file.staged) && reader.name(file.destination) &&
               reader.name(file.backup) && reader.number(replaces) && replaces <= 1 && reader.number(file.size) &&
               reader.number(crc) && crc <= 0xFFFFFFFFu && reader.end()) {
      file.replaces = replaces == 1;
      file.crc = static_cast<std::uint32_t>(crc);
      parsed.files.push_back(file);
    } else if (kind == kRegistration && reader.field(version) && reader.field(makes_entry) && reader.end() &&
               parse_version(version) && (makes_entry == "0" || makes_entry == "1")) {
      parsed.registered = parse_version(version);
      parsed.makes_entry = makes_entry == "1";
    } else if (kind == kDecided) {
      parsed.decided = reader.closes(records, start);
      break;
    } else {
      break;
    }
  }
  return parsed;
}

Installation::Installation(FileSystem& fs, const vx::Text& target_dir)
    : fs_(fs), root_(with_separator(target_dir, fs.separator())) {
  for (const vx::Text& name : {vx::Text(kJournalName), vx::Text(kSetAsideRecordName),
                               vx::Text(kSetAsideRecordName) + kTemporarySuffix, vx::Text(kFilesRecordName),
                               vx::Text(kVersionFileName), vx::Text(kRemovalJournalName)}) {
    claim(name);
  }
}

Installation::~Installation() {
  if (open_) roll_back();
}

// Names are claimed as Windows finds them: an entry "UPDATE.VXJOURNAL" is the journal.
void Installation::claim(const vx::Text& name) { claimed_.insert(vx::windows_name_key(name)); }
bool Installation::claimed(const vx::Text& name) const { return claimed_.count(vx::windows_name_key(name)) != 0; }

void Installation::reserve(const vx::Text& destination) {
  const vx::NameKey key = vx::windows_name_key(relative(destination));
  if (key.empty()) return;
  for (vx::NameKey& level : vx::folder_keys(key)) reserved_.insert(std::move(level));
  reserved_.insert(key);
}

vx::Text Installation::relative(const vx::Text& path) const {
  return path.compare(0, root_.size(), root_) == 0 ? path.substr(root_.size()) : vx::Text();
}

namespace {

}  // namespace

// A staged file is on the disk before the closing record: that record, stored on the disk
// after it, must never announce data that a power cut could still take (the system writes a
// closed file's data back when it likes). Its close hands it to the installation open, which
// stores a batch of files on the disk at once (the platform flushes them side by side) and
// the rest before the closing record.
class Installation::DurableFile : public OutputFile {
 public:
  DurableFile(std::unique_ptr<OutputFile> inner, Installation& owner) : inner_(std::move(inner)), owner_(owner) {}
  bool write(const void* data, std::size_t size) override { return inner_->write(data, size); }
  bool set_times(const FileTimes& times) override { return inner_->set_times(times); }
  bool sync(bool to_disk) override { return inner_->sync(to_disk); }
  bool close() override { return owner_.keep_unsynced(std::move(inner_)); }

 private:
  std::unique_ptr<OutputFile> inner_;
  Installation& owner_;
};

bool Installation::write_record(const vx::Text& bytes, Reach reach) {
  if (!journal_->write(bytes.data(), bytes.size())) return false;
  if (reach == Reach::kDisk && !journal_->sync(true)) return false;
  journal_bytes_ += bytes;
  ++journal_records_;
  return true;
}

bool Installation::begin() {
  if (fs_.create_new_file(root_ + kJournalName, journal_) != FileSystem::CreateResult::kCreated) return false;
  open_ = true;
  if (!journal_->write(kJournalHeader, sizeof kJournalHeader - 1) || !journal_->sync(true)) return false;
  journal_bytes_ = kJournalHeader;
  return true;
}

bool Installation::make_folder(const vx::Text& path) {
  // Each missing level is written to the journal before it is made, so that an undo finds it.
  for (const vx::Text& level : missing_directories(fs_, path)) {
    const vx::Text name = relative(level);
    if (name.empty() || fs_.exists(level)) return false;
    if (!write_record(record(kFolder, {name}), Reach::kDisk)) return false;
    record_.folders.push_back(name);
    if (!fs_.make_directory(level)) return false;
  }
  return true;
}

vx::Text Installation::free_name(const vx::Text& base, const char* suffix) {
  for (int attempt = 0; attempt < kFreeNameAttempts; ++attempt) {
    const vx::Text name = base + suffix + (attempt == 0 ? vx::Text() : vx::int_text(attempt));
    const vx::NameKey key = vx::windows_name_key(name);
    if (!claimed_.count(key) && !destinations_.count(key) && !reserved_.count(key) && !fs_.exists(root_ + name)) {
      return name;
    }
  }
  return {};
}

std::unique_ptr<OutputFile> Installation::stage_file(const vx::Text& destination) {
  const vx::Text name = relative(destination);
  failed_ = name;
  if (name.empty() || claimed(name) || fs_.is_directory(destination)) return nullptr;
  std::unique_ptr<OutputFile> file = stage(name);
  if (file) failed_.clear();
  return file;
}

bool Installation::plan_staging(const std::vector<vx::Text>& destinations) {
  for (const vx::Text& destination : destinations) {
    const vx::Text name = relative(destination);
    if (name.empty()) continue;
    const vx::Text staged = free_name(name, kNewFileSuffix);
    if (staged.empty() || !write_record(record(kStaging, {staged}), Reach::kHeld)) return false;
    record_.staging.push_back(staged);
    claim(staged);
    planned_[vx::windows_name_key(name)] = staged;
  }
  return journal_->sync(true);
}

std::unique_ptr<OutputFile> Installation::stage(const vx::Text& name) {
  const auto planned = planned_.find(vx::windows_name_key(name));
  vx::Text staged;
  if (planned != planned_.end()) {
    staged = planned->second;
    planned_.erase(planned);
  } else {
    staged = free_name(name, kNewFileSuffix);
    if (staged.empty() || !write_record(record(kStaging, {staged}), Reach::kDisk)) return nullptr;
    record_.staging.push_back(staged);
    claim(staged);
  }
  staged_ = staged;
  staged_destination_ = name;
  std::unique_ptr<OutputFile> file;
  if (fs_.create_new_file(root_ + staged, file) != FileSystem::CreateResult::kCreated) {
    // Another program took the name since it was found free: not ours to remove, now or by
    // a recovery.
    record_.staging.erase(std::remove(record_.staging.begin(), record_.staging.end(), staged), record_.staging.end());
    write_record(record(kAbandoned, {staged}), Reach::kDisk);
    return nullptr;
  }
  return std::make_unique<DurableFile>(std::move(file), *this);
}

bool Installation::keep_unsynced(std::unique_ptr<OutputFile> file) {
  unsynced_.push_back(std::move(file));
  return unsynced_.size() < kUnsyncedFilesAtMost || sync_staged();
}

bool Installation::sync_staged() {
  const bool synced = fs_.sync_and_close(unsynced_);
  unsynced_.clear();
  return synced;
}

bool Installation::file_staged(std::uint64_t size, std::uint32_t crc) {
  InstallRecord::File file;
  file.staged = staged_;
  file.destination = staged_destination_;
  // A destination an earlier entry fills is replaced too, its first new file set aside.
  const vx::NameKey destination_key = vx::windows_name_key(file.destination);
  file.replaces = destinations_.count(destination_key) != 0 || fs_.exists(root_ + file.destination);
  if (file.replaces) {
    file.backup = free_name(file.destination, vx::kSetAsideSuffix);
    if (file.backup.empty()) return false;
  } else {
    file.backup = file.destination + vx::kSetAsideSuffix;  // never used
  }
  file.size = size;
  file.crc = crc;
  // Held back until the next record, which the next step waits for anyway (a staging, a
  // folder, or the closing record on the disk): a kill before then finds the file staged and
  // not complete, and removes it, as it would a moment earlier. One system call per file less.
  if (!write_record(record(kComplete, {file.staged, file.destination, file.backup, file.replaces ? "1" : "0",
                                       std::to_string(size), std::to_string(crc)}),
                    Reach::kHeld)) {
    return false;
  }
  destinations_.insert(destination_key);
  if (file.replaces) claim(file.backup);
  record_.files.push_back(file);
  return true;
}

// A file of the installation's own, `name`, staged to hold `content` and swapped in with the
// release's files.
bool Installation::stage_content(const vx::Text& name, const vx::Text& content) {
  std::unique_ptr<OutputFile> file = stage(name);
  if (!file) return false;
  const bool written = file->write(content.data(), content.size()) && file->close();
  file.reset();
  return written && file_staged(content.size(), crc_of(content));
}

// The record of the installation's files gains what this update installs, staged and swapped
// in with the files themselves: the uninstaller then knows all of them, or the update is not
// there at all.
bool Installation::stage_files_record() {
  const vx::Text path = root_ + kFilesRecordName;
  vx::Text listed;
  if (fs_.exists(path) && !read_whole(fs_, path, listed)) return false;
  std::vector<vx::Text> installed;
  for (const InstallRecord::File& file : record_.files) installed.push_back(file.destination);
  const vx::Text updated = with_installed_files(listed, installed, fs_.separator());
  return updated == listed || stage_content(kFilesRecordName, updated);
}

// The version file names the release, staged and swapped in with the files: the folder holds
// the release's files and its version, or neither.
bool Installation::stage_version_file() {
  return !release_ || stage_content(kVersionFileName, version_text(*release_) + "\r\n");
}

bool Installation::staged_files_pass_checks() {
  for (const auto& [destination, check] : checks_) {
    const vx::NameKey key = vx::windows_name_key(destination);
    for (auto file = record_.files.rbegin(); file != record_.files.rend(); ++file) {
      if (vx::windows_name_key(file->destination) != key) continue;
      if (!check(root_ + file->staged)) {
        failed_ = destination;
        return false;
      }
      break;  // the last file staged for a destination is the one installed
    }
  }
  return true;
}

bool Installation::commit() {
  if (!open_ || !stage_files_record() || !stage_version_file() || !sync_staged() || !staged_files_pass_checks()) {
    return false;
  }
  if (registration_ && release_) {
    if (!write_record(record(kRegistration, {version_text(*release_), makes_entry_ ? "1" : "0"}), Reach::kHeld)) {
      return false;
    }
    record_.registered = release_;
    record_.makes_entry = makes_entry_;
  }
  // The closing record goes to the disk: from here on a recovery completes the swap.
  if (!write_record(decided_record(kDecided, journal_records_, journal_bytes_), Reach::kDisk)) return false;
  record_.decided = true;
  Swapper swapper(fs_, root_);
  for (const InstallRecord::File& file : record_.files) {
    if (!swapper.swap_in(file)) {
      failed_ = file.destination;
      return false;
    }
  }
  journal_->close();
  journal_.reset();
  if (record_.registered) registration_->record(folder_of(root_), *record_.registered, record_.makes_entry);
  if (!finish(fs_, root_, record_)) return false;
  open_ = false;
  return true;
}

void Installation::roll_back() {
  unsynced_.clear();  // closed, so that they can be removed
  Swapper swapper(fs_, root_);
  const bool undone = swapper.undo_all(record_);
  if (journal_) journal_->close();
  journal_.reset();
  // Left in place when something could not be put back: the next start tries again.
  if (undone) fs_.remove_file(root_ + kJournalName);
  open_ = false;
}

Recovery recover_interrupted_install(FileSystem& fs, Registration& registration, const vx::Text& target_dir) {
  const vx::Text root = with_separator(target_dir, fs.separator());
  const vx::Text journal = root + kJournalName;
  if (!fs.exists(journal)) return Recovery::kNothing;
  vx::Text bytes;
  if (!read_whole(fs, journal, bytes)) return Recovery::kLeft;
  const InstallRecord record = parse_journal(bytes);
  Swapper swapper(fs, root);
  if (record.decided) {
    // The new data is checked where it lies now: staged, or in place when no later entry
    // took the same destination. A power cut may have lost what the system had not stored.
    std::map<vx::Text, std::size_t> last;
    for (std::size_t i = 0; i < record.files.size(); ++i) last[record.files[i].destination] = i;
    bool whole = true;
    for (std::size_t i = 0; i < record.files.size() && whole; ++i) {
      const InstallRecord::File& file = record.files[i];
      const bool staged = fs.exists(swapper.path(file.staged));
      if (staged || last[file.destination] == i) {
        whole = holds(fs, swapper.path(staged ? file.staged : file.destination), file.size, file.crc);
      }
    }
    bool swapped = whole;
    for (const InstallRecord::File& file : record.files) swapped = swapped && swapper.swap_in(file);
    if (swapped) {
      if (record.registered) registration.record(folder_of(root), *record.registered, record.makes_entry);
      return finish(fs, root, record) ? Recovery::kFinished : Recovery::kLeft;
    }
  }
  if (!swapper.undo_all(record)) return Recovery::kLeft;
  fs.remove_file(journal);
  return Recovery::kUndone;
}

void remove_set_aside_files(FileSystem& fs, const vx::Text& target_dir) {
  const vx::Text root = with_separator(target_dir, fs.separator());
  const vx::Text path = root + kSetAsideRecordName;
  if (!fs.exists(path)) return;
  std::vector<vx::Text> still_there;
  for (const vx::Text& name : read_set_aside_record(fs, path)) {
    // One still running (the updater that set it aside may not have ended yet) stays.
    if (!delete_file(fs, root + name)) still_there.push_back(name);
  }
  write_set_aside_record(fs, path, still_there);
}

std::vector<vx::Text> recorded_set_aside_files(FileSystem& fs, const vx::Text& target_dir) {
  return read_set_aside_record(fs, with_separator(target_dir, fs.separator()) + kSetAsideRecordName);
}

void tidy_run_directory(FileSystem& fs, Registration& registration, const vx::Text& run_directory) {
  recover_interrupted_install(fs, registration, run_directory);
  remove_set_aside_files(fs, run_directory);
  discard_undecided_removal(fs, run_directory);
}

}  // namespace installation
