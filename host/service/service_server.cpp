#include "service/service_server.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "service/service_stream.h"

namespace vq {

namespace {

using std::chrono::milliseconds;

// One thread per connection, so a slow request never waits behind another; at most max at once.
// Past that the accept loop waits, and further clients wait in the listen queue.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(size_t max) : max_(max) {}
  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock lock(mu_);
      done_.wait(lock, [this] { return running_ < max_; });
      ++running_;
    }
    std::thread([this, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(mu_);
      --running_;
      done_.notify_all();
    }).detach();
  }
  void shutdown() override {
    std::unique_lock lock(mu_);
    done_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  size_t max_;
  std::mutex mu_;
  std::condition_variable done_;
  size_t running_ = 0;
};

// What a refused client may still send before the close, so that it reads the refusal.
constexpr size_t kLingerBytes = 2 << 20;
constexpr milliseconds kLingerWait{1000};

milliseconds toMs(time_t sec, time_t usec) { return milliseconds(sec * 1000 + usec / 1000); }

struct ConnectionFlags {
  bool closeAfter = false;
};
thread_local ConnectionFlags* current = nullptr;

}  // namespace

void closeAfterThisAnswer() {
  if (current) current->closeAfter = true;
}

LoopbackServer::LoopbackServer(milliseconds headWait, size_t maxConnections) : headWait_(headWait) {
  new_task_queue = [maxConnections] { return new ThreadPerConnection(maxConnections); };
}

bool LoopbackServer::enter(socket_t sock) {
  std::lock_guard lock(mu_);
  if (stopping_) return false;
  open_.insert(sock);
  return true;
}

void LoopbackServer::leave(socket_t sock) {
  std::lock_guard lock(mu_);
  open_.erase(sock);
}

bool LoopbackServer::isStopping() {
  std::lock_guard lock(mu_);
  return stopping_;
}

bool LoopbackServer::waitForRequest(socket_t sock, milliseconds wait) {
#ifdef _WIN32
  // Shutting a socket down does not always wake a poll on it there (wine, some stacks), so an idle
  // connection waits in slices and looks whether the service is stopping in between: two wakes a
  // second, against none on Linux, where the shutdown in stopAll ends the wait.
  constexpr milliseconds kSlice{500};
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (isStopping()) return false;
    const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= milliseconds::zero()) return false;
    if (waitReadable(sock, std::min(left, kSlice))) return !isStopping();
  }
#else
  return waitReadable(sock, wait);
#endif
}

void LoopbackServer::stopAll() {
  stop();
  std::lock_guard lock(mu_);
  stopping_ = true;
  for (socket_t s : open_) shutdownSocket(s);
}

bool LoopbackServer::process_and_close_socket(socket_t sock) {
  keepFromChildren(sock);
  if (enter(sock)) {
    if (!admit || admit(sock)) serveConnection(sock);
    leave(sock);
  }
  shutdownSocket(sock);
  closeSocket(sock);
  return true;
}

void LoopbackServer::serveConnection(socket_t sock) {
  ConnectionStream strm(sock, toMs(read_timeout_sec_, read_timeout_usec_),
                        toMs(write_timeout_sec_, write_timeout_usec_));
  ConnectionFlags flags;
  current = &flags;
  const milliseconds idle = toMs(keep_alive_timeout_sec_, 0);
  auto headRead = [&strm](httplib::Request& req) {
    strm.headDeadline.reset();
    req.headers.erase("Accept-Encoding");
  };
  // A new connection must bring its first request head within headWait; between requests a
  // connection may stay idle for the keep-alive time, asleep in one wait.
  const SteadyTime accepted = std::chrono::steady_clock::now();
  bool first = true;
  while (svr_sock_ != INVALID_SOCKET && waitForRequest(sock, first ? headWait_ : idle)) {
    strm.headDeadline = (first ? accepted : std::chrono::steady_clock::now()) + headWait_;
    first = false;
    bool closed = false;
    const bool ok = process_request(strm, false, closed, headRead);
    if (!ok || closed || flags.closeAfter || strm.headTimedOut) break;
  }
  current = nullptr;
  if (flags.closeAfter) lingerClose(sock, kLingerBytes, kLingerWait);
}

}  // namespace vq
