// The JSON bodies the page sends to the loopback service. Keys are matched without regard to
// letter case; when a key occurs twice the later one counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"

namespace vq {

// What the page reports on every poll.
struct PollRequest {
  bool visible = false;  // shown and focused
  std::string meId;
  std::string meName;
  std::string meColor;
  std::string ek;
  std::string ph;
  bool hide = false;  // balloons must not show message content
  std::optional<std::vector<Chat>> chats;
};

// Never fails: a body that is not JSON reads as a request with every key missing, and a value
// of the wrong type is skipped.
PollRequest decodePoll(std::string_view body);

struct CommandRequest {
  std::string c;  // the command
  std::string d;  // its data
};

// Nothing when the body is not a JSON object (or null) or "c" or "d" is not a text.
std::optional<CommandRequest> decodeCommand(std::string_view body);

// The same lists in the same order (no list counts as an empty one).
bool sameChats(const std::optional<std::vector<Chat>>& a, const std::optional<std::vector<Chat>>& b);

}  // namespace vq
