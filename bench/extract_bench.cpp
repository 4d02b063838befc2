// Driver of bench/extract_bench.sh.
//   extract_bench tree <folder> <files> <bytes>  writes a fixed tree of about <bytes> in
//       <files> files of mixed sizes and kinds in nested folders (same seed, same tree);
//   extract_bench extract <archive> <folder>     extracts with the updater's extraction and
//       exits 0 only when it reports success.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "updater/extract.h"

namespace {

constexpr int kTopFolders = 16, kSubFolders = 6;

// Text-like data deflates about four to one, random data not at all: the tree holds both,
// so both the inflating and the stored paths are timed.
std::string file_data(std::mt19937_64& random, std::size_t size, bool text) {
  static const char* const kWords[] = {"updater", "archive", "entry ",  "folder\n", "progress", "12345 ",
                                       "vexora ", "deflate", "stored ", "time ",    "\xd6\xd0\xce\xc4 "};
  std::string data;
  data.reserve(size + 16);
  while (data.size() < size) {
    if (text) {
      data += kWords[random() % (sizeof kWords / sizeof kWords[0])];
      if (random() % 4 == 0) data += std::to_string(random() % 100000);
    } else {
      const std::uint64_t value = random();
      data.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
  }
  data.resize(size);
  return data;
}

int write_tree(const std::string& root, int files, std::uint64_t bytes) {
  std::mt19937_64 random(20240611);
  ::mkdir(root.c_str(), 0777);
  // Sizes: mostly small files, some medium, a few large ones, scaled to the total asked for.
  std::vector<double> weights(static_cast<std::size_t>(files));
  double total_weight = 0;
  for (double& weight : weights) {
    const unsigned kind = random() % 100;
    weight = kind < 70 ? 1 + random() % 16 : kind < 97 ? 16 + random() % 256 : 1024 + random() % 3072;
    total_weight += weight;
  }
  for (int i = 0; i < files; ++i) {
    const int top = i % kTopFolders, sub = (i / kTopFolders) % kSubFolders;
    std::string folder = root + "/d" + std::to_string(top);
    ::mkdir(folder.c_str(), 0777);
    if (sub != 0) {
      folder += "/s" + std::to_string(sub);
      ::mkdir(folder.c_str(), 0777);
    }
    const auto size = static_cast<std::size_t>(weights[static_cast<std::size_t>(i)] / total_weight * bytes);
    const std::string path = folder + "/f" + std::to_string(i) + (i % 2 == 0 ? ".bin" : ".txt");
    const std::string data = file_data(random, size, i % 2 != 0);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data.data(), 1, data.size(), file) != data.size()) return 1;
    std::fclose(file);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "tree" && argc == 5) return write_tree(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10));
  if (mode == "extract" && argc == 4) {
    return updater::extract_archive(argv[2], argv[3], nullptr) == updater::kExtractDone ? 0 : 1;
  }
  std::fprintf(stderr, "usage: %s tree <folder> <files> <bytes> | extract <archive> <folder>\n", argv[0]);
  return 2;
}
