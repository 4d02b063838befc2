/*
 * Passes bytes to a taker thread in fixed-size pieces through a single slot. add fills a local
 * piece, hand_over waits for the slot to empty and swaps the piece in, and take_pieces swaps it
 * out and calls take without the lock. After a failed take, add stops and later pieces are dropped
 * untaken.
 */
#include "updater/background_pieces.h"

#include <utility>

namespace updater {

BackgroundPieces::BackgroundPieces(std::size_t piece_bytes, Take take)
    : piece_bytes_(piece_bytes), take_(std::move(take)), taker_(&BackgroundPieces::take_pieces, this) {
  filling_.reserve(piece_bytes_);
}

BackgroundPieces::~BackgroundPieces() { finish(); }

bool BackgroundPieces::add(const std::uint8_t* data, std::size_t size) {
  while (size > 0 && good()) {
    const std::size_t n = std::min(size, piece_bytes_ - filling_.size());
    filling_.insert(filling_.end(), data, data + n);
    data += n;
    size -= n;
    // With 4-byte pieces, adding 10 bytes hands over two pieces and leaves 2 in filling_ for
    // finish.
    if (filling_.size() == piece_bytes_) hand_over();
  }
  return good();
}

bool BackgroundPieces::finish() {
  // A second call, such as the destructor after an explicit finish, neither hands over nor joins
  // again.
  if (taker_.joinable()) {
    hand_over();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finishing_ = true;
    }
    changed_.notify_all();
    taker_.join();
  }
  return good_;
}

bool BackgroundPieces::good() {
  std::lock_guard<std::mutex> lock(mutex_);
  return good_;
}

// Gives the filled piece to the taker once it has taken the one before.
void BackgroundPieces::hand_over() {
  if (filling_.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !has_full_; });
  full_.swap(filling_);
  has_full_ = true;
  filling_.clear();
  changed_.notify_all();
}

void BackgroundPieces::take_pieces() {
  std::vector<std::uint8_t> piece;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return has_full_ || finishing_; });
    // A piece still waiting is always taken before finishing_ ends the thread.
    if (!has_full_) return;
    piece.swap(full_);
    has_full_ = false;
    changed_.notify_all();
    const bool take = good_;
    lock.unlock();
    const bool taken = !take || take_(piece.data(), piece.size());
    piece.clear();
    lock.lock();
    if (!taken) good_ = false;
  }
}

}  // namespace updater
