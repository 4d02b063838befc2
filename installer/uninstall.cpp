/*
 * Works out what an uninstall of a folder takes away, then hands that to the removal transaction.
 * A half-done run is settled first. Next the record of files is read and judged: a record that is
 * there but not whole stops the uninstall, unless a removal's journal is already under way.
 * Otherwise owned_files combines the record with the recorded set-aside files.
 */
#include "installer/uninstall.h"

#include <optional>

#include "installer/owned_files.h"
#include "installation/entry_names.h"
#include "installation/file_record.h"
#include "installation/journal_format.h"
#include "installation/transaction.h"

namespace installer {

Uninstall uninstall(installation::FileSystem& fs, installation::Registration& registration, const vx::Text& folder,
                    const vx::Text& own_file, const std::vector<vx::Text>& parkings) {
  const char separator = fs.separator();
  const vx::Text root = installation::with_separator(folder, separator);
  // This runs before the record is read, because finishing or undoing a half-done installation may
  // change that record.
  installation::tidy_run_directory(fs, registration, folder);
  std::optional<vx::Text> record;
  if (vx::Text bytes; installation::read_whole(fs, root + installation::kFilesRecordName, bytes)) record = bytes;
  // An uninstall under way goes by its journal: the record may be gone already.
  if (record && !is_whole_record(*record, separator) && !installation::removal_under_way(fs, folder)) {
    // The record's own name is reported as the failed file. record_damaged set to true lets the
    // caller tell this apart from an ordinary unchanged removal.
    return {{installation::Removal::Outcome::kUnchanged, installation::kFilesRecordName, {}}, true};
  }
  const std::vector<vx::Text> names =
      owned_files(record, installation::recorded_set_aside_files(fs, folder), separator);
  return {installation::remove_installation(fs, registration, folder, names, own_file, parkings), false};
}

}  // namespace installer
