// Any config.json text decodes without a crash, and what it decodes to survives a write and
// a read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  vq::Config c = vq::decodeConfig(text);
  std::string once = vq::encodeConfig(c);
  std::string twice = vq::encodeConfig(vq::decodeConfig(once));
  if (once != twice) std::abort();
  return 0;
}
