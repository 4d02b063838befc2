// Mutated archives, many of them: the extraction must end every run (no crash, no hang), with
// a sound result and events, never write outside its target, and leave nothing when it fails.
#include <algorithm>
#include <filesystem>
#include <random>

#include "tests/native/extract_test_support.h"

namespace {

constexpr int kIterations = 20000;
constexpr unsigned kSeed = 20240611;

// The seeds: every kind of entry the extraction handles, names that mutations can turn into
// "..", absolute or device names, other methods, bad sizes and other flags.
std::vector<std::string> seed_archives() {
  ziptest::Entry timed = ziptest::file("d/t.txt", ziptest::sample_text(700, 2));
  timed.local_extra = ziptest::extended_timestamp(3, {1600000000, 1500000000});
  timed.central_extra = ziptest::extended_timestamp(1, {1600000000});
  return {
      ziptest::build({ziptest::directory("d/"), ziptest::file("d/a.txt", ziptest::sample_text(3000, 1)),
                      ziptest::file("b.bin", ziptest::sample_text(300, 3), 0), timed,
                      ziptest::file("d/c.txt", "c")}),
      ziptest::build({ziptest::directory("x/", ziptest::kUnixDirectory), ziptest::directory("x/y/"),
                      ziptest::file("x/y/z.txt", ziptest::sample_text(2000, 4)), ziptest::file("x/w", "w", 0),
                      ziptest::file("\xCA\xFD\xBE\xDD.txt", ziptest::sample_text(100, 5))}),
      ziptest::build({ziptest::file("only.txt", ziptest::sample_text(20000, 6))}),
  };
}

// Where the headers are: most mutations land there, where the parsing happens.
std::vector<std::size_t> header_offsets(const std::string& archive) {
  std::vector<std::size_t> offsets;
  for (std::size_t at = archive.find("PK"); at != std::string::npos; at = archive.find("PK", at + 1)) {
    const char kind = at + 2 < archive.size() ? archive[at + 2] : 0;
    if (kind == 1 || kind == 3 || kind == 5) offsets.push_back(at);
  }
  return offsets;
}

std::string mutate(std::string archive, const std::vector<std::size_t>& headers, std::mt19937& random) {
  const int mutations = 1 + static_cast<int>(random() % 4);
  for (int m = 0; m < mutations && !archive.empty(); ++m) {
    std::size_t at = random() % archive.size();
    if (random() % 4 != 0 && !headers.empty()) at = std::min(archive.size() - 1, headers[random() % headers.size()] + random() % 50);
    switch (random() % 7) {
      case 0: archive[at] = static_cast<char>(archive[at] ^ (1 << (random() % 8))); break;
      case 1: archive[at] = static_cast<char>(random()); break;
      case 2: archive.insert(at, std::string(1 + random() % 8, static_cast<char>(random()))); break;
      case 3: archive.erase(at, 1 + random() % 16); break;
      case 4: {  // an extreme 16- or 32-bit field
        static const std::uint32_t kValues[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000};
        const std::uint32_t value = kValues[random() % (sizeof kValues / sizeof kValues[0])];
        for (std::size_t b = 0; b < (random() % 2 ? 2u : 4u) && at + b < archive.size(); ++b) {
          archive[at + b] = static_cast<char>(value >> (8 * b));
        }
        break;
      }
      case 5: archive[at] = "./\\:\x10\0"[random() % 6]; break;  // the bytes names and flags turn on
      default: archive.resize(at); break;                       // cut
    }
  }
  return archive;
}

class ExtractFuzz : public extracttest::ScratchTest {};

TEST_F(ExtractFuzz, MutatedArchivesEndSoundlyAndNeverWriteOutsideTheTarget) {
  // The target four levels down, so a name that climbs out lands where it is seen.
  const std::string target = sandbox_ + "/l1/l2/l3/target";
  std::filesystem::create_directories(sandbox_ + "/l1/l2/l3");
  for (const char* level : {"/l1", "/l1/l2", "/l1/l2/l3"}) extracttest::write_file(sandbox_ + level + "/canary", level);
  const auto outside = [&] {
    std::map<std::string, std::string> entries = extracttest::snapshot(root_);
    entries.erase("sandbox/archive.zip");
    for (auto item = entries.begin(); item != entries.end();) {
      item = item->first.rfind("sandbox/l1/l2/l3/target", 0) == 0 ? entries.erase(item) : std::next(item);
    }
    return entries;
  };
  const std::map<std::string, std::string> outside_before = outside();

  const std::vector<std::string> seeds = seed_archives();
  std::vector<std::vector<std::size_t>> headers;
  for (const std::string& seed : seeds) headers.push_back(header_offsets(seed));
  std::mt19937 random(kSeed);
  int done = 0, failed = 0, failed_after_staging = 0;
  for (int i = 0; i < kIterations; ++i) {
    const std::size_t pick = random() % seeds.size();
    const std::string archive = mutate(seeds[pick], headers[pick], random);
    extracttest::write_file(archive_, archive);
    std::filesystem::remove_all(target);

    const extracttest::Outcome outcome = extracttest::run_extract(archive_, target);
    (outcome.result == updater::kExtractDone ? done : failed) += 1;
    ASSERT_TRUE(outcome.result == updater::kExtractDone || outcome.result == updater::kExtractFailed)
        << "iteration " << i << ": " << outcome.result;
    ASSERT_FALSE(outcome.events.empty()) << "iteration " << i;
    ASSERT_EQ(outcome.events.back(), 100) << "iteration " << i;
    for (std::size_t e = 1; e < outcome.events.size(); ++e) {
      ASSERT_LE(outcome.events[e - 1], outcome.events[e]) << "iteration " << i;
      ASSERT_GE(outcome.events[e - 1], 0) << "iteration " << i;
    }
    ASSERT_EQ(outside(), outside_before) << "iteration " << i << " wrote outside the target";
    // All or nothing: a refused archive, damaged data found while staging included, leaves
    // the target as it found it (made, and empty).
    if (outcome.result == updater::kExtractFailed && extracttest::exists(target)) {
      ASSERT_EQ(extracttest::snapshot(target), (std::map<std::string, std::string>{})) << "iteration " << i;
      failed_after_staging += outcome.events.size() > 1;
    }
  }
  // Both outcomes are exercised, or the mutations prove little.
  EXPECT_GT(done, kIterations / 20);
  EXPECT_GT(failed, kIterations / 20);
  // Some fail only after entries were staged: those have something to take back.
  EXPECT_GT(failed_after_staging, kIterations / 100);
}

}  // namespace
