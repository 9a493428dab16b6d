// The JSON bodies the page sends to the loopback service (poll and command requests), and the
// kept objects the inbox reply embeds. Any bytes decode without a crash; an embedded object
// always leaves the reply valid JSON with the object's meaning unchanged.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "service/service_json.h"
#include "service/service_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using nlohmann::json;
  std::string text(reinterpret_cast<const char*>(data), size);

  vq::PollRequest poll = vq::decodePoll(text);
  if (!vq::sameChats(poll.chats, poll.chats)) std::abort();
  auto command = vq::decodeCommand(text);
  if (command && !json::accept(text)) std::abort();  // only JSON names a command

  std::string compact = vq::compactJson(text);
  if (!json::accept(compact)) std::abort();
  if (json::accept(text) && json::parse(compact) != json::parse(text)) std::abort();
  if (compact.find('\0') != std::string::npos) std::abort();
  if (compact.find_first_of("<>&") != std::string::npos) std::abort();

  std::string reply = vq::inboxJson({vq::InboxItem{text, 1, text, vq::Bytes(data, data + size)}});
  if (!json::accept(reply)) std::abort();
  return 0;
}
