// Bytes handed to a thread of their own, which takes them in pieces, in order: the thread
// that gives them goes on while the piece before is taken (written to the disk, hashed).
// At most one piece waits besides the one being filled and the one being taken, so memory
// does not grow with what passes. Portable.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace updater {

class BackgroundPieces {
 public:
  // Takes one piece; false when it could not, and then no later piece is taken.
  using Take = std::function<bool(const std::uint8_t* data, std::size_t size)>;
  // Pieces of `piece_bytes` (the last may be shorter).
  BackgroundPieces(std::size_t piece_bytes, Take take);
  // Takes what is left, as finish() does.
  ~BackgroundPieces();
  BackgroundPieces(const BackgroundPieces&) = delete;
  BackgroundPieces& operator=(const BackgroundPieces&) = delete;

  // Adds bytes after those added before. False once a piece could not be taken (the failure
  // may be heard a piece late).
  bool add(const std::uint8_t* data, std::size_t size);
  // Waits until every byte added was taken, and ends the thread: nothing may be added after.
  // False when a piece could not be taken.
  bool finish();

 private:
  bool good();
  void hand_over();
  void take_pieces();

  const std::size_t piece_bytes_;
  const Take take_;
  std::vector<std::uint8_t> filling_;  // the giving thread's
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> full_;  // handed over, not yet taken
  bool has_full_ = false, finishing_ = false, good_ = true;
  std::thread taker_;  // last: started once everything it reads is set
};

}  // namespace updater
