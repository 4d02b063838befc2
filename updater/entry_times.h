// The times an archive entry gives its file: the DOS date and time of the entry, replaced by
// the Unix times of an extended-timestamp block ("UT", 0x5455) in its local extra data.
#pragma once

#include <cstdint>
#include <optional>

#include "shared/text.h"
#include "installation/file_system.h"

namespace updater {

// The DOS date (high 16 bits) and time (low 16 bits) as Unix seconds, the fields read as
// they stand, with no time-zone conversion: the file's time fields equal the DOS fields in
// UTC. Empty when the fields are no valid date and time (month 0, 30 February, hour 24...).
std::optional<std::int64_t> dos_time_to_unix(std::uint32_t dos_date_time);

// The times the first extended-timestamp block of an extra field announces: flag bit 0
// modification, bit 1 access, bit 2 creation, each a signed 32-bit little-endian count of
// Unix seconds following the flags byte in that order, present only for its set bit. A time
// cut off by the end of the block is absent. Malformed blocks end the search; never reads
// outside `extra`.
installation::FileTimes extended_timestamp(const vx::Bytes& extra);

// The entry's times: all three from the DOS fields (none when they are invalid), each one
// the extended-timestamp block carries replacing its DOS counterpart.
installation::FileTimes entry_times(std::uint32_t dos_date_time, const vx::Bytes& local_extra);

}  // namespace updater
