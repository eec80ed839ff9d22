// The driver of a fuzz target built without libFuzzer: runs every file of the
// folders (or the files) it is given through the target, and every prefix of
// each, so that the seed corpus and the findings replay in every build and a
// cut-short input is tried at every length.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "harness.h"

namespace {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void RunOne(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = ReadFile(path);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    // A copy of exactly n bytes, so that reading past the prefix is caught.
    std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    LLVMFuzzerTestOneInput(prefix.data(), prefix.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::filesystem::path> paths;
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
        if (entry.is_regular_file()) paths.push_back(entry.path());
      std::sort(paths.begin(), paths.end());
    } else if (std::filesystem::is_regular_file(argv[i])) {
      paths.push_back(argv[i]);
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
      return 2;
    }
    for (const auto& p : paths) RunOne(p);
    files += paths.size();
  }
  if (files == 0) {
    std::fprintf(stderr, "no input to replay\n");
    return 2;
  }
  std::printf("replayed %zu inputs and their prefixes\n", files);
  return 0;
}
