#include "installation/removal.h"

#include <algorithm>
#include <memory>
#include <set>

#include "shared/windows_names.h"
#include "installation/entry_names.h"
#include "installation/journal_format.h"

namespace installation {

namespace {

constexpr char kRemovalHeader[] = "VXU1\n";
// Record kinds of the uninstall's journal.
enum RemovalRecord : char {
  kOwned = 'R',    // a file the uninstall takes away
  kDecided = 'G',  // number of records before, CRC-32 of every byte before
};

// The names of a decided journal; nothing when it is not whole.
std::optional<std::vector<vx::Text>> decided_names(FileSystem& fs, const vx::Text& root) {
  vx::Text bytes;
  if (!read_whole(fs, root + kRemovalJournalName, bytes) ||
      bytes.compare(0, sizeof kRemovalHeader - 1, kRemovalHeader) != 0) {
    return std::nullopt;
  }
  RecordReader reader(bytes, sizeof kRemovalHeader - 1);
  std::vector<vx::Text> names;
  for (;;) {
    const std::size_t start = reader.position();
    char kind = 0;
    vx::Text name;
    if (!reader.kind(kind)) return std::nullopt;
    if (kind == kOwned && reader.name(name) && reader.end()) {
      names.push_back(name);
    } else if (kind == kDecided && reader.closes(names.size(), start)) {
      return names;
    } else {
      return std::nullopt;
    }
  }
}

// Whether a name of the folder leads out of it: the name itself, or a folder on its way below
// the folder, is a link. A folder found plain is not asked about again in this run: a record
// of thousands of files in one folder costs one look at it, not thousands.
class LinkCheck {
 public:
  LinkCheck(FileSystem& fs, const vx::Text& root) : fs_(fs), root_(root) {}

  bool passes_through_link(const vx::Text& name) {
    if (fs_.is_link(root_ + name)) return true;
    for (vx::Text level = parent_path(root_ + name, fs_.separator()); level.size() > root_.size();
         level = parent_path(level, fs_.separator())) {
      if (plain_folders_.count(level)) return false;
      if (fs_.is_link(level)) return true;
      plain_folders_.insert(level);
    }
    return false;
  }

 private:
  FileSystem& fs_;
  const vx::Text& root_;
  std::set<vx::Text> plain_folders_;
};

// Writes the decided journal and stores it on the disk; a journal left by a run killed while
// writing one (never decided: nothing had changed) is replaced.
bool write_decided_journal(FileSystem& fs, const vx::Text& root, const std::vector<vx::Text>& names) {
  const vx::Text path = root + kRemovalJournalName;
  fs.set_normal(path);
  fs.remove_file(path);
  vx::Text bytes = kRemovalHeader;
  for (const vx::Text& name : names) bytes += record(kOwned, {name});
  bytes += decided_record(kDecided, names.size(), bytes);
  std::unique_ptr<OutputFile> journal;
  if (fs.create_new_file(path, journal) != FileSystem::CreateResult::kCreated) return false;
  return journal->write(bytes.data(), bytes.size()) && journal->sync(true) && journal->close();
}

}  // namespace

bool removal_under_way(FileSystem& fs, const vx::Text& folder) {
  return decided_names(fs, with_separator(folder, fs.separator())).has_value();
}

void discard_undecided_removal(FileSystem& fs, const vx::Text& folder) {
  const vx::Text root = with_separator(folder, fs.separator());
  if (fs.exists(root + kRemovalJournalName) && !decided_names(fs, root)) delete_file(fs, root + kRemovalJournalName);
}

Removal remove_installation(FileSystem& fs, Registration& registration, const vx::Text& folder,
                            const std::vector<vx::Text>& owned, const vx::Text& own_file,
                            const std::vector<vx::Text>& parkings) {
  const vx::Text root = with_separator(folder, fs.separator());
  const vx::NameKey own_key = vx::windows_name_key(own_file);
  std::vector<vx::Text> names;
  LinkCheck links(fs, root);
  if (std::optional<std::vector<vx::Text>> under_way = decided_names(fs, root)) {
    names = std::move(*under_way);
  } else {
    for (const vx::Text& name : owned) {
      const vx::Text path = root + name;
      if (vx::windows_name_key(name) == vx::windows_name_key(kRemovalJournalName)) continue;
      if (links.passes_through_link(name) || !fs.is_file(path)) continue;
      if (!fs.can_remove(path)) return {Removal::Outcome::kUnchanged, name, {}};
      names.push_back(name);
    }
    if (!write_decided_journal(fs, root, names)) return {Removal::Outcome::kUnchanged, kRemovalJournalName, {}};
  }
  // Decided: from here on every run goes forward.
  std::vector<vx::Text> folders;
  vx::Text own, left;
  for (const vx::Text& name : names) {
    for (vx::Text level = parent_path(root + name, fs.separator()); level.size() > root.size();
         level = parent_path(level, fs.separator())) {
      folders.push_back(level);
    }
    const vx::Text path = root + name;
    if (!own_key.empty() && vx::windows_name_key(name) == own_key) {
      own = path;
    } else if (!links.passes_through_link(name) && !delete_file(fs, path) && left.empty()) {
      left = name;
    }
  }
  if (!left.empty()) return {Removal::Outcome::kUnfinished, left, {}};
  registration.remove(root.substr(0, root.size() - 1));
  vx::Text parked;
  if (!own.empty() && fs.exists(own)) {
    for (const vx::Text& parking : parkings) {
      fs.set_normal(own);
      if (fs.replace_file(own, parking)) {
        parked = parking;
        break;
      }
    }
    if (parked.empty()) return {Removal::Outcome::kUnfinished, own_file, {}};
  }
  delete_file(fs, root + kRemovalJournalName);
  // The deepest first: a folder goes only when nothing is left in it.
  std::sort(folders.begin(), folders.end(), [](const vx::Text& a, const vx::Text& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const vx::Text& level : folders) fs.remove_directory(level);
  fs.remove_directory(folder);
  return {Removal::Outcome::kDone, {}, parked};
}

}  // namespace installation
