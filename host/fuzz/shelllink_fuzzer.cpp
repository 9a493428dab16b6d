// Fuzz target: any four texts (valid UTF-8 or not) make a shortcut whose structure holds: the fixed
// header, flags that follow the arguments, LinkInfo numbers that agree with both path forms, counted
// strings that end exactly at the 4-byte terminal block.
//
// Input: target, arguments, icon and description, separated by "\n".
//
// Without libFuzzer (the CMake build) this file is linked with replay_main.cpp and replays the corpus in
// host/fuzz/corpus/shelllink_fuzzer/. With clang and libFuzzer (from /work/main, one command):
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -DVQ_LIBFUZZER -Ihost
//     host/fuzz/shelllink_fuzzer.cpp host/platform/shelllink.cpp host/files_posix.cpp host/bytes.cpp
//     -o shelllink_fuzzer
//   ./shelllink_fuzzer -max_total_time=300 new_corpus host/fuzz/corpus/shelllink_fuzzer
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shelllink.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::uint32_t le32(const vq::Bytes& b, size_t at) {
  check(at + 4 <= b.size());
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t le16(const vq::Bytes& b, size_t at) {
  check(at + 2 <= b.size());
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> part;
  size_t from = 0;
  for (size_t nl; part.size() < 3 && (nl = in.find('\n', from)) != std::string_view::npos; from = nl + 1)
    part.push_back(in.substr(from, nl - from));
  part.push_back(in.substr(from));
  part.resize(4);
  const std::string_view target = part[0], args = part[1], icon = part[2], desc = part[3];

  vq::Bytes b = vq::shellLink(target, args, icon, desc);
  check(b.size() >= vq::kLinkHeaderSize);
  static const std::uint8_t clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  check(le32(b, 0) == 0x4C && std::memcmp(&b[4], clsid, 16) == 0);
  check(le32(b, 20) == (args.empty() ? 0xD6u : 0xF6u));
  check(le32(b, 24) == 0x20 && le32(b, 60) == 1);

  // LinkInfo: the ANSI path is ASCII and as long in characters as the Unicode one.
  const size_t base = vq::kLinkHeaderSize;
  const std::uint32_t infoSize = le32(b, base), ansiAt = le32(b, base + 16);
  check(le32(b, base + 4) == 36 && le32(b, base + 8) == 1 && le32(b, base + 12) == 36 && ansiAt == 53);
  // A 0 inside the target stays a 0 byte (and unit), so lengths come from the offsets, not the 0s.
  check(le32(b, base + 24) > 53);
  const size_t a = le32(b, base + 24) - 53;
  check(base + 54 + a <= b.size() && b[base + 53 + a - 1] == 0 && b[base + 53 + a] == 0);
  for (size_t i = 0; i < a; ++i) check(b[base + 53 + i] < 0x80);
  vq::Bytes wide = vq::u16bytes(target, true);
  const size_t u = wide.size();
  check(infoSize == 56 + a + u && le32(b, base + 28) == 54 + a && le32(b, base + 32) == 54 + a + u);
  check(base + 56 + a + u <= b.size());
  check(std::memcmp(&b.at(base + 54 + a), wide.data(), u) == 0 && le16(b, base + 54 + a + u) == 0);
  size_t chars = 0;
  for (size_t i = 0; i + 2 < u; i += 2) chars += (le16(wide, i) & 0xFC00) != 0xDC00;
  check(chars == a - 1);

  // The strings, then exactly the terminal block.
  size_t at = base + infoSize;
  for (int i = 0, n = args.empty() ? 3 : 4; i < n; ++i) at += 2 + 2 * size_t{le16(b, at)};
  check(at + 4 == b.size() && le32(b, at) == 0);
  return 0;
}
