// Any text read as the kernel's TCP table gives an owner or none without a crash; a header line
// in front changes nothing, and a well-formed row for a connection appended to the text is found.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "service/proc_net_tcp.h"

namespace {

// The connections the corpus rows describe: 127.0.0.1:40000 and ::1:40000 to port 47821 (as a
// little-endian kernel prints them).
vq::TcpEndpoint ep(bool six, std::uint16_t port) {
  std::uint8_t a[16] = {};
  if (six) {
    a[15] = 1;
    return vq::v6Endpoint(a, port);
  }
  a[0] = 127, a[3] = 1;
  return vq::v4Endpoint(a, port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
  for (bool six : {false, true}) {
    const vq::TcpEndpoint client = ep(six, 40000), service = ep(six, 47821);
    auto owner = vq::ownerUidOf(text, client, service);
    if (vq::ownerUidOf(header + text, client, service) != owner) std::abort();
    // Both ends' words as the kernel prints them on this machine.
    std::string local, remote;
    char word[9];
    for (size_t w = six ? 0 : 3; w < 4; ++w) {
      std::uint32_t lw, rw;
      std::memcpy(&lw, client.addr.data() + w * 4, 4);
      std::memcpy(&rw, service.addr.data() + w * 4, 4);
      std::snprintf(word, sizeof word, "%08X", lw);
      local += word;
      std::snprintf(word, sizeof word, "%08X", rw);
      remote += word;
    }
    const std::string row =
        "\n   7: " + local + ":9C40 " + remote +
        ":BACD 01 00000000:00000000 00:00000000 00000000  4321        0 777 1 0 20 4 30 10 -1\n";
    if (!vq::ownerUidOf(text + row, client, service)) std::abort();
  }
  return 0;
}
