/*
 * Stamps messages with local time and passes each to a bounded in-memory ring, then to standard
 * error. One mutex guards the ring's writes and reads, so text() never sees a half-added line.
 */
#include "core/log.h"

#include <cstdio>
#include <ctime>

namespace vq {

size_t RingLog::Write(std::string_view bytes) {
  std::string_view line = bytes;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::lock_guard lock(mu);
  // Added before trimming: the 401st line pushes out the oldest.
  lines.emplace_back(line);
  while (lines.size() > kMaxLines) lines.pop_front();
  // Counts the stripped line breaks too, so the caller sees its whole input taken.
  return bytes.size();
}

std::string RingLog::text() {
  std::lock_guard lock(mu);
  std::string out;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it != lines.rbegin()) out += '\n';
    out += *it;
  }
  return out;
}

RingLog& diagLog() {
  static RingLog ring;
  return ring;
}

std::string logPrefix() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}

void logLine(std::string_view message) {
  std::string line = logPrefix();
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  diagLog().Write(line);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace vq
