// A file system for tests that hands every call to another: a test overrides only the calls
// it changes (writes kept back, a power cut, a fault on purpose).
#pragma once

#include <memory>

#include "installation/file_system.h"

namespace extracttest {

class ForwardingFileSystem : public installation::FileSystem {
 public:
  explicit ForwardingFileSystem(installation::FileSystem& inner) : inner_(inner) {}

  char separator() const override { return inner_.separator(); }
  bool exists(const vx::Text& path) override { return inner_.exists(path); }
  bool is_directory(const vx::Text& path) override { return inner_.is_directory(path); }
  bool is_file(const vx::Text& path) override { return inner_.is_file(path); }
  bool is_link(const vx::Text& path) override { return inner_.is_link(path); }
  bool make_directory(const vx::Text& path) override { return inner_.make_directory(path); }
  void set_normal(const vx::Text& path) override { inner_.set_normal(path); }
  std::unique_ptr<installation::InputFile> open_for_reading(const vx::Text& path) override {
    return inner_.open_for_reading(path);
  }
  CreateResult create_new_file(const vx::Text& path, std::unique_ptr<installation::OutputFile>& file) override {
    return inner_.create_new_file(path, file);
  }
  bool replace_file(const vx::Text& source, const vx::Text& destination) override {
    return inner_.replace_file(source, destination);
  }
  bool remove_file(const vx::Text& path) override { return inner_.remove_file(path); }
  bool can_remove(const vx::Text& path) override { return inner_.can_remove(path); }
  void remove_directory(const vx::Text& path) override { inner_.remove_directory(path); }

 protected:
  installation::FileSystem& inner_;
};

}  // namespace extracttest
