// The process logger: "YYYY/MM/DD HH:MM:SS " lines to the in-memory ring and standard error.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace vq {

struct RingLog {
  static constexpr size_t kMaxLines = 400;
  std::mutex mu;
  std::deque<std::string> lines;  // oldest first

  // Adds one line without its trailing line breaks; always takes the whole input.
  size_t Write(std::string_view bytes);
  // The kept lines, newest first, joined with "\n".
  std::string text();
};

// The one process-wide ring, fetched by the page for diagnosis.
RingLog& diagLog();

// Local date and time as the logger's prefix, e.g. "2026/12/15 04:08:16 ".
std::string logPrefix();

// Writes one prefixed line to diagLog() and then to standard error.
void logLine(std::string_view message);

}  // namespace vq
