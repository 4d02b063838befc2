#include "updater/extract.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "installation/entry_names.h"
#include "updater/entry_times.h"
#include "installation/transaction.h"

// After the standard headers: minizip's ioapi.h defines glibc's large-file macros.
#include "unzip.h"

namespace updater {

namespace {

constexpr std::size_t kSignatureBytes = 32;
constexpr unsigned char kLocalHeaderSignature[] = {0x50, 0x4B, 0x03, 0x04};
// Entries are inflated in pieces of this size.
constexpr unsigned kPieceBytes = 16384;
// minizip reads the headers one byte at a time and re-seeks before every piece of data, so
// the archive is read through buffers: one platform read for many of minizip's.
constexpr std::size_t kArchiveBufferBytes = 64 * 1024;
// A stored name is at most 65535 bytes, plus the terminating zero minizip adds.
constexpr std::size_t kNameBufferBytes = 65536;
constexpr int kStored = 0, kDeflated = 8;
// The fixed part of a central-directory record, before its name, extra field and comment.
constexpr ZPOS64_T kCentralRecordFixedBytes = 46;

// The archive as minizip reads it: buffered, over the file-system seam. The extraction reads
// in two places at once, the central directory at the end (each entry's record) and the
// entry's data, so two windows are kept: each place reads on through its own, instead of
// every entry reading both again.
class ArchiveReader {
 public:
  explicit ArchiveReader(std::unique_ptr<installation::InputFile> file) : file_(std::move(file)) {
    for (Window& window : windows_) window.bytes.resize(kArchiveBufferBytes);
  }

  std::size_t read(void* out, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < size) {
      if (const Window* window = window_holding(position_)) {
        const std::size_t offset = static_cast<std::size_t>(position_ - window->start);
        const std::size_t count = std::min(size - done, window->size - offset);
        std::copy_n(window->bytes.data() + offset, count, bytes + done);
        done += count;
        position_ += static_cast<std::int64_t>(count);
        continue;
      }
      // Damaged archives point past the end again and again, one byte at a time.
      if (file_size_ >= 0 && position_ >= file_size_) break;
      if (!fill_window_around(position_)) break;
    }
    return done;
  }

  bool seek(std::int64_t offset, int origin) {
    std::int64_t base = 0;
    switch (origin) {
      case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
      case ZLIB_FILEFUNC_SEEK_CUR: base = position_; break;
      case ZLIB_FILEFUNC_SEEK_END:
        if (file_size_ < 0) {
          if (!file_->seek(0, installation::InputFile::Origin::kEnd)) return false;
          file_size_ = file_position_ = file_->tell();
          if (file_size_ < 0) return false;
        }
        base = file_size_;
        break;
      default: return false;
    }
    if (offset < 0 && base + offset < 0) return false;
    position_ = base + offset;
    return true;
  }

  std::int64_t tell() const { return position_; }

 private:
  struct Window {
    std::vector<unsigned char> bytes;
    std::int64_t start = 0;
    std::size_t size = 0;
  };

  // The window that holds `position`, the one used last first; null when neither does.
  const Window* window_holding(std::int64_t position) {
    for (std::size_t pick : {last_used_, 1 - last_used_}) {
      const Window& window = windows_[pick];
      if (position >= window.start && position < window.start + static_cast<std::int64_t>(window.size)) {
        last_used_ = pick;
        return &window;
      }
    }
    return nullptr;
  }

  // Loads the window used less recently so that it holds `position`. minizip looks for the
  // end records by stepping backwards from the end a kilobyte at a time: a position just
  // before the window used last gets the stretch that ends where that window began.
  bool fill_window_around(std::int64_t position) {
    const Window& last = windows_[last_used_];
    std::int64_t start = position;
    const auto capacity = static_cast<std::int64_t>(kArchiveBufferBytes);
    if (last.size > 0 && position < last.start && position >= last.start - capacity) {
      start = std::max<std::int64_t>(0, last.start - capacity);
    }
    if (file_position_ != start) {
      if (!file_->seek(start, installation::InputFile::Origin::kBegin)) return false;
      file_position_ = start;
    }
    last_used_ = 1 - last_used_;
    Window& window = windows_[last_used_];
    const std::size_t got = file_->read(window.bytes.data(), window.bytes.size());
    file_position_ += static_cast<std::int64_t>(got);
    window.start = start;
    window.size = got;
    if (got < window.bytes.size()) file_size_ = start + static_cast<std::int64_t>(got);
    return position < start + static_cast<std::int64_t>(got);
  }

  std::unique_ptr<installation::InputFile> file_;
  Window windows_[2];
  std::size_t last_used_ = 0;
  std::int64_t position_ = 0;       // where minizip reads next
  std::int64_t file_position_ = 0;  // where the platform file stands
  std::int64_t file_size_ = -1;     // once known
};

voidpf ZCALLBACK open_archive(voidpf opaque, const void* path, int) {
  std::unique_ptr<installation::InputFile> file = static_cast<installation::FileSystem*>(opaque)->open_for_reading(static_cast<const char*>(path));
  return file ? new ArchiveReader(std::move(file)) : nullptr;
}

uLong ZCALLBACK read_archive(voidpf, voidpf stream, void* buffer, uLong size) {
  return static_cast<uLong>(static_cast<ArchiveReader*>(stream)->read(buffer, size));
}

uLong ZCALLBACK write_archive(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK tell_archive(voidpf, voidpf stream) {
  return static_cast<ZPOS64_T>(static_cast<ArchiveReader*>(stream)->tell());
}

long ZCALLBACK seek_archive(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  // Relative moves arrive as unsigned two's complement; back to a signed distance.
  return static_cast<ArchiveReader*>(stream)->seek(static_cast<std::int64_t>(offset), origin) ? 0 : -1;
}

int ZCALLBACK close_archive(voidpf, voidpf stream) {
  delete static_cast<ArchiveReader*>(stream);
  return 0;
}

int ZCALLBACK archive_error(voidpf, voidpf) { return 0; }

class Archive {
 public:
  Archive(installation::FileSystem& fs, const vx::Text& path) {
    zlib_filefunc64_def io{};
    io.zopen64_file = open_archive;
    io.zread_file = read_archive;
    io.zwrite_file = write_archive;
    io.ztell64_file = tell_archive;
    io.zseek64_file = seek_archive;
    io.zclose_file = close_archive;
    io.zerror_file = archive_error;
    io.opaque = &fs;
    handle_ = unzOpen2_64(path.c_str(), &io);
  }
  ~Archive() {
    if (handle_ != nullptr) unzClose(handle_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  unzFile get() const { return handle_; }

 private:
  unzFile handle_ = nullptr;
};

bool starts_with_local_header(installation::FileSystem& fs, const vx::Text& path) {
  std::unique_ptr<installation::InputFile> file = fs.open_for_reading(path);
  if (!file) return false;
  unsigned char head[kSignatureBytes];
  return file->read(head, sizeof head) == sizeof head && std::equal(std::begin(kLocalHeaderSignature),
                                                                    std::end(kLocalHeaderSignature), head);
}

struct Entry {
  unz_file_info64 info{};
  vx::Text name;
};

// The current entry's information; false when it cannot be read. The name is every stored
// byte: a zero byte among them is judged with the name, never taken for its end.
bool read_entry(unzFile zip, std::vector<char>& name_buffer, Entry& entry) {
  if (unzGetCurrentFileInfo64(zip, &entry.info, name_buffer.data(), static_cast<uLong>(name_buffer.size()), nullptr, 0,
                              nullptr, 0) != UNZ_OK) {
    return false;
  }
  entry.name.assign(name_buffer.data(), std::min<std::size_t>(entry.info.size_filename, name_buffer.size()));
  return true;
}

vx::Bytes local_extra_field(unzFile zip) {
  const int size = unzGetLocalExtrafield(zip, nullptr, 0);
  if (size <= 0) return {};
  vx::Bytes extra(static_cast<std::size_t>(size));
  const int got = unzGetLocalExtrafield(zip, extra.data(), static_cast<unsigned>(size));
  extra.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return extra;
}

// Stages the current entry for `destination`: written completely into a new file beside it,
// and recorded only when its size and CRC-32 are those of the entry. This is the one place
// the entry's data is read and checked: damaged data fails the staging, and the installation
// then removes every file it staged, before any installed file was touched.
bool extract_file(installation::Installation& installation, unzFile zip, const Entry& entry,
                  const vx::Text& destination,
                  std::vector<char>& piece) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  const installation::FileTimes times = entry_times(static_cast<std::uint32_t>(entry.info.dosDate),
                                                    local_extra_field(zip));

  std::unique_ptr<installation::OutputFile> file = installation.stage_file(destination);
  if (!file) {
    unzCloseCurrentFile(zip);
    return false;
  }
  bool complete = true;
  std::uint64_t written = 0;
  for (;;) {
    const int got = unzReadCurrentFile(zip, piece.data(), kPieceBytes);
    if (got <= 0) {
      complete = got == 0;
      break;
    }
    if (!file->write(piece.data(), static_cast<std::size_t>(got))) {
      complete = false;
      break;
    }
    written += static_cast<std::uint64_t>(got);
  }
  // minizip compares the CRC-32 only once every byte the entry announces was read: a short
  // entry passes its close, so the size is compared here first.
  complete = complete && written == entry.info.uncompressed_size;
  complete = unzCloseCurrentFile(zip) == UNZ_OK && complete;
  if (complete) {
    file->set_times(times);
    complete = file->close();
  }
  file.reset();
  // Left behind when incomplete: the installation removes it with everything else it made.
  return complete && installation.file_staged(written, static_cast<std::uint32_t>(entry.info.crc));
}

// An entry as the check found it: its record in the central directory, and its place on disk
// as entry_destination made and judged it. The writing uses exactly these.
struct PlannedEntry {
  unz64_file_pos position{};
  Entry entry;
  vx::Text destination;
  bool directory = false;
};

bool extract_entry(installation::FileSystem& fs, installation::Installation& installation, unzFile zip,
                   const PlannedEntry& planned,
                   std::vector<char>& piece) {
  if (planned.directory) return fs.is_directory(planned.destination) || installation.make_folder(planned.destination);
  return extract_file(installation, zip, planned.entry, planned.destination, piece);
}

// minizip ends its walk once it has read as many records as the end record counts, without
// looking further: a central record right behind the last one counted means the count is wrong.
bool central_record_follows(unzFile zip, const PlannedEntry& last) {
  unz64_file_pos next = last.position;
  next.pos_in_zip_directory += kCentralRecordFixedBytes + last.entry.info.size_filename +
                               last.entry.info.size_file_extra + last.entry.info.size_file_comment;
  next.num_of_file += 1;
  return unzGoToFilePos64(zip, &next) == UNZ_OK;
}

// Reads the central directory once before anything is written, into `plan`. A refused name
// or place, a link, an unsupported method, or a central directory that does not end where
// the end record says (an unreadable record, a different count) refuses the whole archive
// at once. The entries' data is not read here: it is checked as it is staged (extract_file),
// which leaves the installed program as untouched as a refusal here does, without inflating
// every entry twice.
bool plan_extraction(installation::FileSystem& fs, unzFile zip, const vx::Text& target_dir,
                     std::vector<char>& name_buffer,
                     std::vector<PlannedEntry>& plan) {
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return false;
  installation::EntryPlaces places(fs.separator());
  int walk = unzGoToFirstFile(zip);
  for (; walk == UNZ_OK; walk = unzGoToNextFile(zip)) {
    PlannedEntry planned;
    if (!read_entry(zip, name_buffer, planned.entry) || unzGetFilePos64(zip, &planned.position) != UNZ_OK) return false;
    const auto attributes = static_cast<std::uint32_t>(planned.entry.info.external_fa);
    if (installation::is_symbolic_link_entry(attributes)) return false;
    planned.directory = installation::is_directory_entry(attributes);
    std::optional<vx::Text> destination = installation::entry_destination(target_dir, planned.entry.name,
                                                                          planned.directory, fs.separator());
    if (!destination || !places.add(*destination, planned.directory)) return false;
    planned.destination = std::move(*destination);
    const auto method = planned.entry.info.compression_method;
    if (!planned.directory && method != kStored && method != kDeflated) return false;
    plan.push_back(std::move(planned));
  }
  return walk == UNZ_END_OF_LIST_OF_FILE && !plan.empty() && plan.size() == global.number_entry &&
         !central_record_follows(zip, plan.back());
}

}  // namespace

int progress_percent(unsigned long long i, unsigned long long n) {
  if (n == 0) return 100;
  return static_cast<int>(static_cast<double>(i) / static_cast<double>(n) * 100.0);
}

int extract_archive(installation::FileSystem& fs, const vx::Text& archive_path, const vx::Text& target_dir,
                    const std::function<void(int)>& progress, const std::optional<installation::Version>& release,
                    installation::Registration* registration, const ViewerCheck& viewer_check) {
  if (archive_path.empty() || target_dir.empty()) return kExtractBadArgument;
  const auto report = [&progress](int percent) {
    if (progress) progress(percent);
  };
  const auto finish = [&report](int result) {
    report(100);
    return result;
  };

  if (!fs.is_file(archive_path)) return finish(kExtractBadArgument);
  if (!fs.is_directory(target_dir) && !installation::create_directories(fs, target_dir)) return finish(kExtractFailed);
  if (!starts_with_local_header(fs, archive_path)) return finish(kExtractFailed);
  Archive archive(fs, archive_path);
  unzFile zip = archive.get();
  if (zip == nullptr) return finish(kExtractFailed);

  std::vector<char> name_buffer(kNameBufferBytes);
  std::vector<char> piece(kPieceBytes);
  std::vector<PlannedEntry> plan;
  if (!plan_extraction(fs, zip, target_dir, name_buffer, plan)) return finish(kExtractFailed);
  // Every entry is staged before any installed file is touched; a failure on the way, and the
  // swap's own, put the folder back as it was when `installation` ends. The writing goes to
  // the records the check read, not along a second walk.
  installation::Installation installation(fs, target_dir);
  if (!installation.begin()) return finish(kExtractFailed);
  if (release) installation.set_release(*release);
  if (release && registration) installation.register_with(*registration, false);
  if (viewer_check) {
    installation.check_staged(installation::with_separator(target_dir, fs.separator()) + kViewerName, viewer_check);
  }
  std::vector<vx::Text> files;
  for (const PlannedEntry& planned : plan) {
    installation.reserve(planned.destination);
    if (!planned.directory) files.push_back(planned.destination);
  }
  if (!installation.plan_staging(files)) return finish(kExtractFailed);
  for (std::size_t index = 0; index < plan.size(); ++index) {
    if (unzGoToFilePos64(zip, &plan[index].position) != UNZ_OK ||
        !extract_entry(fs, installation, zip, plan[index], piece)) {
      return finish(kExtractFailed);
    }
    report(progress_percent(index, plan.size()));
  }
  return finish(installation.commit() ? kExtractDone : kExtractFailed);
}

int extract_archive(const vx::Text& archive_path, const vx::Text& target_dir, const std::function<void(int)>& progress,
                    const std::optional<installation::Version>& release, installation::Registration* registration,
                    const ViewerCheck& viewer_check) {
  return extract_archive(installation::platform_file_system(), archive_path, target_dir, progress, release,
                         registration, viewer_check);
}

}  // namespace updater
