/*
 * Installs named files from a source folder into a target folder as one installation transaction.
 * put_in_place first settles a target that exists (tidying it and finishing an uninstall left
 * under way), makes the folder when needed, then has install_all stage each file through the
 * Installation with its size and CRC-32, and commit. On failure, `failed` names the file or
 * journal at fault, and a folder this call made is removed again.
 */
#include "installer/put_in_place.h"

#include <zlib.h>

#include <memory>

#include "installation/entry_names.h"
#include "installation/removal.h"
#include "installation/transaction.h"

namespace installer {

namespace {

constexpr std::size_t kCopyPiece = 65536;

// Copies the file at `source` into `file`; its size and CRC-32 when every byte went.
bool copy_into(installation::FileSystem& fs, const vx::Text& source, installation::OutputFile& file,
               std::uint64_t& size,
               std::uint32_t& crc) {
  std::unique_ptr<installation::InputFile> input = fs.open_for_reading(source);
  if (!input) return false;
  std::vector<char> piece(kCopyPiece);
  // crc32 with a null buffer gives the starting value; each piece then extends it, so the result
  // is the CRC of every byte written.
  uLong running = crc32(0L, Z_NULL, 0);
  size = 0;
  for (std::size_t got; (got = input->read(piece.data(), piece.size())) > 0;) {
    if (!file.write(piece.data(), got)) return false;
    running = crc32(running, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(got));
    size += got;
  }
  crc = static_cast<std::uint32_t>(running);
  // close decides the result, so buffered bytes that fail to reach the file count as a failed
  // copy.
  return file.close();
}

bool install_all(installation::FileSystem& fs, installation::Installation& installation, const vx::Text& source_root,
                 const vx::Text& target_root, const std::vector<vx::Text>& names, vx::Text& failed) {
  if (!installation.begin()) {
    failed = installation::kJournalName;  // a half-done installation that could not be recovered
    return false;
  }
  std::vector<vx::Text> destinations;
  for (const vx::Text& name : names) destinations.push_back(target_root + name);
  // All destinations are reserved and handed to plan_staging before any file is staged.
  for (const vx::Text& destination : destinations) installation.reserve(destination);
  if (!installation.plan_staging(destinations)) {
    failed = installation::kJournalName;
    return false;
  }
  for (const vx::Text& name : names) {
    // Set before each step, so any early return leaves the name of the file that failed.
    failed = name;
    const vx::Text destination = target_root + name;
    const vx::Text folder = installation::parent_path(destination, fs.separator());
    // For "x.exe" the parent is the target folder without its separator, one byte shorter than
    // target_root, so nothing is made; for "sk\\mb.ht" the parent "…\\sk" is longer and is made.
    if (folder.size() >= target_root.size() && !installation.make_folder(folder)) return false;
    std::unique_ptr<installation::OutputFile> file = installation.stage_file(destination);
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    if (!file || !copy_into(fs, source_root + name, *file, size, crc)) return false;
    // The staged file is released before file_staged records its size and CRC.
    file.reset();
    if (!installation.file_staged(size, crc)) return false;
  }
  failed.clear();
  if (installation.commit()) return true;
  // A failed commit names its own file through failed().
  failed = installation.failed();
  return false;
}

}  // namespace

bool put_in_place(installation::FileSystem& fs, installation::Registration& registration, const vx::Text& source_dir,
                  const std::vector<vx::Text>& names, const vx::Text& target_dir, const installation::Version& release,
                  vx::Text& failed) {
  const char separator = fs.separator();
  const vx::Text target_root = installation::with_separator(target_dir, separator);
  failed.clear();
  if (fs.is_directory(target_dir)) {
    // Tidied first, so a half-done earlier change is settled before the folder is judged.
    installation::tidy_run_directory(fs, registration, target_dir);
    // An uninstall a killed run left is finished before the folder takes anything new.
    if (installation::removal_under_way(fs, target_dir)) {
      const installation::Removal removal = installation::remove_installation(fs, registration, target_dir, {}, {}, {});
      // An uninstall that cannot finish stops the install, naming the file it stopped at.
      if (removal.outcome != installation::Removal::Outcome::kDone) {
        failed = removal.failed;
        return false;
      }
    }
  }
  // Checked again after any removal, so a folder no longer there is made anew.
  const bool had_folder = fs.is_directory(target_dir);
  if (!had_folder && !installation::create_directories(fs, target_dir)) return false;
  bool installed = false;
  {
    // Scoped so the Installation has ended before a folder made here is removed on failure.
    installation::Installation installation(fs, target_dir);
    installation.set_release(release);
    // true asks the registration for an install's record rather than an update's.
    installation.register_with(registration, true);
    installed = install_all(fs, installation, installation::with_separator(source_dir, separator), target_root, names,
                            failed);
  }
  // Only a folder this call created is removed; an existing one is kept even when nothing was
  // installed.
  if (!installed && !had_folder) fs.remove_directory(target_dir);
  return installed;
}

}  // namespace installer
