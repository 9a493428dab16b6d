// One accepted connection of the loopback service as the HTTP library reads and writes it: reads
// are buffered, every wait is one blocking poll (no spinning), and the request head has a deadline
// of its own, so a client that drips bytes cannot hold a connection open forever.
#pragma once

#include <array>
#include <chrono>
#include <optional>

#include "service/http_lib.h"

namespace vq {

using SteadyTime = std::chrono::steady_clock::time_point;

// Waits until the socket can be read (or has closed), at most wait; false on time-out or error.
bool waitReadable(socket_t sock, std::chrono::milliseconds wait);

// Shuts both directions, which also wakes a thread waiting on the socket.
void shutdownSocket(socket_t sock);
void closeSocket(socket_t sock);

// After a refusal: ends the sending side and drops what the client still sends, at most max bytes
// or for wait, so that it reads the answer instead of a reset. Nothing of it is kept.
void lingerClose(socket_t sock, size_t max, std::chrono::milliseconds wait);

// Keeps the socket out of the programs the host starts later (browser, sound players).
void keepFromChildren(socket_t sock);

class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, std::chrono::milliseconds readWait, std::chrono::milliseconds writeWait)
      : sock_(sock), readWait_(readWait), writeWait_(writeWait) {}

  // The head of the next request must be complete by then; cleared once it is.
  std::optional<SteadyTime> headDeadline;
  // A read failed because the head deadline passed.
  bool headTimedOut = false;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  std::chrono::milliseconds readBudget() const;

  socket_t sock_;
  std::chrono::milliseconds readWait_, writeWait_;
  std::array<char, 4096> buf_{};
  size_t off_ = 0, len_ = 0;
};

}  // namespace vq
