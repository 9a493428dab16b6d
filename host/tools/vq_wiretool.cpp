// Seals and opens relay frames from the command line, for the cross test with the page.
//   vq_wiretool seal SECRET JSON [TRAILING_HEX]   prints the frame as hex
//   vq_wiretool seal-lines SECRET                 reads JSON objects, one per line, from
//                                                 standard input; prints each one's frame as hex
//   vq_wiretool topic SECRET                      prints the chat's relay topic
//   vq_wiretool open SECRET                       reads frames (hex, one per line) from
//                                                 standard input; prints each object's JSON
//                                                 and its trailing bytes as hex, tab-separated
#include <iostream>
#include <string>

#include "core/app.h"
#include "core/bytes.h"
#include "relay/wire.h"

using namespace vq;

namespace {
int usage() {
  std::cerr << "usage: vq_wiretool seal SECRET JSON [TRAILING_HEX] | seal-lines SECRET | topic SECRET | open "
               "SECRET\n";
  return 2;
}

Bytes sealFrame(const Room& room, const std::string& json, const Bytes& trailing) {
  Bytes body = sealBody(room.aead, crypto::randomArray<12>(), json, trailing);
  auto id = crypto::randomArray<8>();
  Bytes frame(id.begin(), id.end());
  putU16(frame, 0);
  putU16(frame, 1);
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  Chat chat{argv[2], "", 0, false};
  if (cmd == "seal" && argc >= 4) {
    Room room = newRoom(chat);
    Bytes trailing;
    if (argc >= 5) {
      auto t = fromHex(argv[4]);
      if (!t) return usage();
      trailing = *t;
    }
    std::cout << toHex(sealFrame(room, argv[3], trailing)) << "\n";
    return 0;
  }
  if (cmd == "seal-lines") {
    // Many objects in one run: a test's backlog of a thousand messages needs no thousand processes.
    Room room = newRoom(chat);
    std::string line;
    while (std::getline(std::cin, line))
      if (!line.empty()) std::cout << toHex(sealFrame(room, line, {})) << "\n";
    return 0;
  }
  if (cmd == "topic") {
    std::cout << roomTopic(chat.Secret) << "\n";
    return 0;
  }
  if (cmd == "open") {
    App app;
    app.cfg.Chats = std::vector<Chat>{chat};
    app.rebuildRoomsLocked();
    std::string topic = roomTopic(chat.Secret);
    std::string line;
    while (std::getline(std::cin, line)) {
      auto frame = fromHex(line);
      if (!frame) continue;
      if (auto got = app.onPublish(topic, *frame))
        std::cout << got->opened.head << "\t" << toHex(got->opened.bytes) << "\n";
    }
    return 0;
  }
  return usage();
}
