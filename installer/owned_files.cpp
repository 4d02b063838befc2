/*
 * Judges whether a record of files is whole and builds the list of names an uninstall takes away.
 * NameList keeps names in the order first added, dropping any whose Windows comparison key was
 * already seen; reserve marks the uninstaller and the record beforehand, so owned_files appends
 * them last itself.
 */
#include "installer/owned_files.h"

#include <algorithm>
#include <set>

#include "shared/windows_names.h"
#include "installation/entry_names.h"
#include "installation/file_record.h"
#include "installation/transaction.h"

namespace installer {

namespace {

// Collects names once each, as Windows compares them.
class NameList {
 public:
  explicit NameList(char separator) : separator_(separator) {}
  void add(std::string_view line) {
    std::optional<vx::Text> name = installation::recorded_name(line, separator_);
    // Only a name with a new key is kept, so its first spelling and position win.
    if (name && listed_.insert(vx::windows_name_key(*name)).second) names_.push_back(std::move(*name));
  }
  void add_lines(std::string_view record) {
    installation::for_each_record_line(record, [this](std::string_view line) { add(line); });
  }
  // The name is never added, and comes last when pushed.
  void reserve(std::string_view name) { listed_.insert(vx::windows_name_key(name)); }
  std::vector<vx::Text>& names() { return names_; }

 private:
  char separator_;
  std::set<vx::NameKey> listed_;
  std::vector<vx::Text> names_;
};

}  // namespace


bool is_whole_record(std::string_view record, char separator) {
  // An empty record, or one whose last line lacks CRLF, counts as cut short.
  if (record.size() < 2 || record.substr(record.size() - 2) != "\r\n") return false;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(record[i]);
    const bool line_end = (c == '\r' && i + 1 < record.size() && record[i + 1] == '\n') ||
                          (c == '\n' && i > 0 && record[i - 1] == '\r');
    // A CR without a following LF, or an LF without a preceding CR, counts as a control byte:
    // "a\nb\r\n" fails at the lone LF.
    if (c < 0x20 && !line_end) return false;
  }
  std::set<vx::NameKey> listed;
  for (const vx::Text& name : installation::recorded_files(record, separator)) {
    listed.insert(vx::windows_name_key(name));
  }
  for (vx::Text shipped : kShippedFiles) {
    // The shipped names use a backslash; with '/' as the separator, "sk\\mb.ht" is looked up as
    // "sk/mb.ht", the record's own spelling.
    if (separator != '\\') std::replace(shipped.begin(), shipped.end(), '\\', separator);
    if (!listed.count(vx::windows_name_key(shipped))) return false;
  }
  return true;
}

std::vector<vx::Text> owned_files(const std::optional<vx::Text>& record, const std::vector<vx::Text>& set_aside,
                                  char separator) {
  NameList list(separator);
  // The uninstaller and the record come last, whatever the record lists.
  list.reserve(kUninstallerName);
  list.reserve(installation::kFilesRecordName);
  if (record) {
    list.add_lines(*record);
  } else {
    // Without a record, the list starts from the shipped files.
    for (const char* shipped : kShippedFiles) list.add(shipped);
  }
  for (const vx::Text& name : set_aside) list.add(name);
  for (const char* made : kMadeByPrograms) list.add(made);
  std::vector<vx::Text> names = std::move(list.names());
  // Pushed directly, since reserve kept add from ever taking these two.
  names.push_back(kUninstallerName);
  names.push_back(installation::kFilesRecordName);
  return names;
}

}  // namespace installer
