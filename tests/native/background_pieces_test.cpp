// Bytes taken in pieces on a thread of their own: every byte once, in order, in pieces of
// the size asked; a piece that could not be taken stops the rest; finish waits for them all.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <numeric>
#include <thread>
#include <vector>

#include "updater/background_pieces.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes counting_bytes(std::size_t size) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  for (std::size_t i = 0; i < size; i += 251) bytes[i] = static_cast<std::uint8_t>(i / 251);  // no period of 256
  return bytes;
}

TEST(BackgroundPieces, EveryByteOnceInOrderInPiecesOfTheSizeAsked) {
  const Bytes given = counting_bytes(100000);
  for (const std::size_t add_size : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{4096}, std::size_t{100000}}) {
    Bytes taken;
    std::vector<std::size_t> pieces;
    updater::BackgroundPieces background(4096, [&](const std::uint8_t* data, std::size_t size) {
      taken.insert(taken.end(), data, data + size);
      pieces.push_back(size);
      return true;
    });
    for (std::size_t at = 0; at < given.size(); at += add_size)
      ASSERT_TRUE(background.add(given.data() + at, std::min(add_size, given.size() - at))) << add_size;
    EXPECT_TRUE(background.finish()) << add_size;
    EXPECT_TRUE(taken == given) << "adds of " << add_size;
    ASSERT_EQ(pieces.size(), 25u) << add_size;  // 24 whole pieces and the rest
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], 4096u) << add_size;
    EXPECT_EQ(pieces.back(), 100000u % 4096) << add_size;
  }
}

// The scheduler's state of a thread of this process ('R' running, 'S' waiting, ...), read
// from /proc; 0 once the thread has ended.
char thread_state(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const std::size_t after_name = line.rfind(')');
  return after_name == std::string::npos || after_name + 2 >= line.size() ? 0 : line[after_name + 2];
}

// The giver goes on while a piece is taken, but never more than a piece ahead of it: what
// waits does not grow with what passes. Judged when the giver has stopped by itself (it
// waits, as the scheduler says, having given two pieces) or has given everything, however
// busy the machine: a giver that never waits gives all five while the first is still being
// taken.
TEST(BackgroundPieces, TheGiverWaitsOnceAPieceIsAlreadyWaiting) {
  std::atomic<bool> release{false};
  std::atomic<int> taken{0};
  updater::BackgroundPieces background(10, [&](const std::uint8_t*, std::size_t) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // holds the piece until released
    ++taken;
    return true;
  });
  const Bytes piece = counting_bytes(10);
  std::atomic<int> given{0};
  std::atomic<pid_t> giver_thread{0};
  std::atomic<bool> giver_done{false};
  std::thread giver([&] {
    giver_thread = static_cast<pid_t>(syscall(SYS_gettid));
    for (int i = 0; i < 5; ++i) {
      background.add(piece.data(), piece.size());
      ++given;
    }
    giver_done = true;
  });
  // The giver's adds take no lock the holder of the first piece holds: it sleeps only when
  // the hand-over makes it wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!giver_done && !(given == 2 && giver_thread != 0 && thread_state(giver_thread) == 'S') &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  // One piece being taken, one waiting, one filled and held by the giver's hand-over.
  EXPECT_FALSE(giver_done.load()) << "every piece was given while the first was still being taken";
  EXPECT_EQ(given.load(), 2) << "pieces given while the first is still being taken";
  release = true;
  giver.join();
  EXPECT_TRUE(background.finish());
  EXPECT_EQ(taken.load(), 5);
}

TEST(BackgroundPieces, APieceThatCouldNotBeTakenStopsTheRest) {
  const Bytes given = counting_bytes(50000);
  std::vector<std::size_t> pieces;
  updater::BackgroundPieces background(1000, [&](const std::uint8_t*, std::size_t size) {
    pieces.push_back(size);
    return pieces.size() < 3;  // the third piece fails, as a full disk does
  });
  bool added = true;
  for (std::size_t at = 0; at < given.size() && added; at += 500) added = background.add(given.data() + at, 500);
  EXPECT_FALSE(added) << "the giver hears of it";
  EXPECT_FALSE(background.finish());
  EXPECT_EQ(pieces.size(), 3u) << "nothing is taken after the failure";
}

TEST(BackgroundPieces, EndingTakesWhatIsLeft) {
  Bytes taken;
  {
    updater::BackgroundPieces background(1 << 20, [&](const std::uint8_t* data, std::size_t size) {
      taken.insert(taken.end(), data, data + size);
      return true;
    });
    const Bytes given = counting_bytes(3000);
    background.add(given.data(), given.size());
  }
  EXPECT_EQ(taken, counting_bytes(3000));
}

}  // namespace
