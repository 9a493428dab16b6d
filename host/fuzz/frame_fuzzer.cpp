// Random PUBLISH payloads through reassembly and opening. The input is cut into frames at
// 0xff 0x00 0xff markers so that several parts of one object can meet.
#include <cstdint>
#include <string_view>

#include "core/app.h"

using namespace vq;

namespace {
App& rig() {
  static App app;
  static bool ready = [] {
    app.cfg.Chats = std::vector<Chat>{{"abcdefghijklmnop", "fuzz", 0, false}};
    app.rebuildRoomsLocked();
    return true;
  }();
  (void)ready;
  return app;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static const std::string topic = roomTopic("abcdefghijklmnop");
  App& app = rig();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  while (true) {
    size_t cut = in.find("\xff\x00\xff", 0, 3);
    std::string_view frame = in.substr(0, cut);
    app.onPublish(topic, asBytes(frame));
    if (cut == std::string_view::npos) break;
    in.remove_prefix(cut + 3);
  }
  std::lock_guard lock(app.mu);
  if (app.done.size() > 10000) app.done.clear();
  return 0;
}
