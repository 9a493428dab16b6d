// The JSON answers of the loopback service, in the house style: "<", ">" and "&" inside texts
// written as \u003c, \u003e and \u0026.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"

namespace vq {

// {"act":…,"seq":…} and a line break.
std::string pollReplyJson(const std::string& act, std::int64_t seq);

// The items as a JSON array and a line break: each {"s","t","o","b"}, with "o" the kept object
// itself (not a text) and "b", standard base64, only when the item has bytes.
std::string inboxJson(const std::vector<InboxItem>& items);

// A JSON text without the white space between its tokens and with the house escapes, same
// meaning; "null" for text that is not JSON, so the answer around it stays valid.
std::string compactJson(std::string_view text);

}  // namespace vq
