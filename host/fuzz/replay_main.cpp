// The main of a fuzz target when it is not built with libFuzzer: runs every file of the directories (or
// the files) named on the command line through LLVMFuzzerTestOneInput, so that the corpus and the saved
// crash inputs stay regression tests (ctest runs it as replay_NAME). With no input at all (a missing or
// empty directory) it runs one empty input. Exits 0; a failing input aborts.
//
// Built with libFuzzer, define VQ_LIBFUZZER so that libFuzzer's own main is used.
#ifndef VQ_LIBFUZZER

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    fs::path p(argv[i]);
    if (fs::is_directory(p, ec)) {
      for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        if (it->is_regular_file(ec)) files.push_back(it->path());
      }
    } else if (fs::is_regular_file(p, ec)) {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    static const std::uint8_t none = 0;
    LLVMFuzzerTestOneInput(&none, 0);
    std::printf("replay: no inputs, ran one empty input\n");
    return 0;
  }
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::uint8_t none = 0;
    LLVMFuzzerTestOneInput(data.empty() ? &none : data.data(), data.size());
  }
  std::printf("replay: %zu inputs ran\n", files.size());
  return 0;
}

#endif  // VQ_LIBFUZZER
