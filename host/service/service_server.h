// The HTTP library's server with the connection handling the host needs: a bounded number of
// connections, each on its own thread; a check of the peer before any byte is read; a deadline for
// every request head; idle connections that sleep in one blocking wait; and answers that are never
// compressed (on loopback sending costs less than compressing).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <set>

#include "service/http_lib.h"

namespace vq {

class LoopbackServer final : public httplib::Server {
 public:
  LoopbackServer(std::chrono::milliseconds headWait, size_t maxConnections);

  // Decides from the bare socket whether the peer may talk to the service at all; none admits all.
  std::function<bool(socket_t)> admit;

  // Stops accepting and ends the open connections, idle ones included.
  void stopAll();

 private:
  bool process_and_close_socket(socket_t sock) override;
  void serveConnection(socket_t sock);
  bool waitForRequest(socket_t sock, std::chrono::milliseconds wait);
  bool isStopping();
  bool enter(socket_t sock);
  void leave(socket_t sock);

  std::chrono::milliseconds headWait_;
  std::mutex mu_;
  std::set<socket_t> open_;
  bool stopping_ = false;
};

// Closes the current connection after the answer being prepared on this thread: a refused
// request's body is never read, so the connection cannot go on to a next request.
void closeAfterThisAnswer();

}  // namespace vq
