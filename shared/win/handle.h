// The one owner of the platform's handles: a handle is closed by the object that holds it,
// once, on every path. One template, one closing rule per kind of handle.
#pragma once

#include <windows.h>
#include <bcrypt.h>
#include <wininet.h>

#include <utility>

namespace vx::win {

template <typename Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Handle get() const { return handle_; }
  bool valid() const { return handle_ != Traits::invalid(); }
  explicit operator bool() const { return valid(); }
  // Gives the handle up without closing it.
  Handle release() { return std::exchange(handle_, Traits::invalid()); }
  // Closes the handle held, if any, and holds `handle`.
  void reset(Handle handle = Traits::invalid()) {
    if (valid()) Traits::close(handle_);
    handle_ = handle;
  }
  // Closes the handle held now; false when the platform reported the close failed (a file's
  // last writes, for one). Holds nothing afterwards.
  bool close() { return !valid() || Traits::close(release()); }
  // Where a call that makes a handle writes it: the handle held is closed first.
  Handle* put() {
    reset();
    return &handle_;
  }

 private:
  Handle handle_ = Traits::invalid();
};

// Kernel objects that are null when absent: threads, processes, events, mutexes, mappings.
struct KernelTraits {
  using Handle = HANDLE;
  static Handle invalid() { return nullptr; }
  static bool close(Handle handle) { return CloseHandle(handle) != FALSE; }
};
// Files, which CreateFile gives as INVALID_HANDLE_VALUE when absent.
struct FileTraits {
  using Handle = HANDLE;
  static Handle invalid() { return INVALID_HANDLE_VALUE; }
  static bool close(Handle handle) { return CloseHandle(handle) != FALSE; }
};
// A search of a folder.
struct FindTraits {
  using Handle = HANDLE;
  static Handle invalid() { return INVALID_HANDLE_VALUE; }
  static bool close(Handle handle) { return FindClose(handle) != FALSE; }
};

// WinINet's sessions, connections and requests.
struct InternetTraits {
  using Handle = HINTERNET;
  static Handle invalid() { return nullptr; }
  static bool close(Handle handle) { return InternetCloseHandle(handle) != FALSE; }
};
// BCrypt's algorithm providers and keys.
struct AlgorithmTraits {
  using Handle = BCRYPT_ALG_HANDLE;
  static Handle invalid() { return nullptr; }
  static bool close(Handle handle) { return BCRYPT_SUCCESS(BCryptCloseAlgorithmProvider(handle, 0)); }
};
struct KeyTraits {
  using Handle = BCRYPT_KEY_HANDLE;
  static Handle invalid() { return nullptr; }
  static bool close(Handle handle) { return BCRYPT_SUCCESS(BCryptDestroyKey(handle)); }
};

using KernelHandle = UniqueHandle<KernelTraits>;
using FileHandle = UniqueHandle<FileTraits>;
using FindHandle = UniqueHandle<FindTraits>;
using InternetHandle = UniqueHandle<InternetTraits>;
using AlgorithmHandle = UniqueHandle<AlgorithmTraits>;
using KeyHandle = UniqueHandle<KeyTraits>;

}  // namespace vx::win
