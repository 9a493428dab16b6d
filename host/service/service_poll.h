// What the page reports and collects through the loopback service: the 1.5-second poll, the
// inbox replay and the goodbye when its window goes away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "service/service_requests.h"

namespace vq {

// Takes the page's report into the state (profile, chats, visibility), silences the SOS alarm
// and hands a ring the host holds to a visible page; gives the reply with the oldest queued
// action and the inbox sequence.
std::string poll(App& app, const PollRequest& r);

// The "since" query value: a decimal 64-bit integer, 0 when missing or malformed.
std::int64_t parseSince(std::string_view text);

// The inbox items stored at or after since (ms), oldest first, as the reply text.
// What a page asks of the inbox: everything after sequence `after` of run `run` (another run:
// everything), or, without `after`, everything stored at `since` (ms) or later.
struct InboxRead {
  std::optional<std::int64_t> after;
  std::string run;
  std::int64_t since = 0;
};
std::string inboxReply(App& app, const InboxRead& read);

// The page's window is going away: it counts as gone at once.
void bye(App& app);

}  // namespace vq
