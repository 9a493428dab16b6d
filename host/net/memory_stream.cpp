/*
 * Plays the peer of a connection from memory: fed bytes wait in one buffer until read, and written
 * bytes collect in another unless they are discarded. One mutex guards all the state, and one
 * condition variable wakes both blocked reads and stalled writes, which then check the state
 * again. Close is final and takes precedence over unread input and over an injected write error.
 */
#include "net/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace vq::net {

namespace {
// Keeps the history of deadlines bounded on long runs (the latest ones are what tests look at).
void remember(std::vector<Deadline>& list, Deadline d) {
  // Dropping half at once keeps the erase rare: at 8192 entries the oldest 4096 go, and the push
  // leaves 4097.
  if (list.size() >= 8192) list.erase(list.begin(), list.begin() + 4096);
  list.push_back(d);
}
}  // namespace

MemoryStream::MemoryStream(ByteView input) : in_(input.begin(), input.end()) {}

void MemoryStream::feed(ByteView data) {
  std::lock_guard lock(m_);
  // Drop what was consumed, so that a long-running test does not keep it all.
  if (pos_ > 0 && pos_ == in_.size()) {
    // The buffer and the read position must be reset together; partly read input stays, since
    // appending leaves the position valid.
    in_.clear();
    pos_ = 0;
  }
  in_.insert(in_.end(), data.begin(), data.end());
  cv_.notify_all();
}

void MemoryStream::endInput() {
  std::lock_guard lock(m_);
  ended_ = true;
  cv_.notify_all();
}

void MemoryStream::setMaxChunk(size_t n) {
  std::lock_guard lock(m_);
  // With 0, a read would return no bytes although input is waiting.
  maxChunk_ = std::max<size_t>(n, 1);
}

void MemoryStream::failWrites(Error e) {
  std::lock_guard lock(m_);
  writeError_ = std::move(e);
}

void MemoryStream::discardWrites(bool on) {
  std::lock_guard lock(m_);
  discard_ = on;
}

Bytes MemoryStream::written() const {
  std::lock_guard lock(m_);
  return out_;
}

std::vector<Deadline> MemoryStream::readDeadlines() const {
  std::lock_guard lock(m_);
  return readDeadlines_;
}

std::vector<Deadline> MemoryStream::writeDeadlines() const {
  std::lock_guard lock(m_);
  return writeDeadlines_;
}

size_t MemoryStream::writeCalls() const {
  std::lock_guard lock(m_);
  return writeCalls_;
}

bool MemoryStream::isClosed() const {
  std::lock_guard lock(m_);
  return closed_;
}

Result<size_t> MemoryStream::read(std::span<std::uint8_t> buf) {
  std::unique_lock lock(m_);
  if (buf.empty()) return size_t{0};
  for (;;) {
    if (closed_) return Error::make(ErrorKind::Closed, "read memory: use of closed network connection");
    if (pos_ < in_.size()) {
      // With 10 bytes left, a buffer of 4 and a chunk limit of 3, this read returns 3.
      size_t n = std::min({buf.size(), in_.size() - pos_, maxChunk_});
      std::memcpy(buf.data(), in_.data() + pos_, n);
      pos_ += n;
      return n;
    }
    // Checked only once the input is used up, so buffered bytes still arrive after the end is set
    // or the deadline has passed.
    if (ended_) return Error::make(ErrorKind::Eof, "EOF");
    if (readDeadline_) {
      if (SteadyClock::now() >= *readDeadline_) return Error::timeout("read memory: i/o timeout");
      cv_.wait_until(lock, *readDeadline_);
    } else {
      cv_.wait(lock);
    }
  }
}

Error MemoryStream::write(ByteView data) {
  std::unique_lock lock(m_);
  // Counted before any check, so failed and stalled writes count too.
  ++writeCalls_;
  while (stalled_ && !closed_) {
    if (!writeDeadline_) {
      cv_.wait(lock);
    } else if (cv_.wait_until(lock, *writeDeadline_) == std::cv_status::timeout && !closed_) {
      return Error::timeout("write memory: i/o timeout");
    }
  }
  if (closed_) return Error::make(ErrorKind::Closed, "write memory: use of closed network connection");
  if (writeError_) return writeError_;
  if (!discard_) out_.insert(out_.end(), data.begin(), data.end());
  return {};
}

void MemoryStream::setReadDeadline(Deadline d) {
  std::lock_guard lock(m_);
  readDeadline_ = d;
  remember(readDeadlines_, d);
  // Wakes a waiting read so that it goes on with the new deadline.
  cv_.notify_all();
}

void MemoryStream::setWriteDeadline(Deadline d) {
  std::lock_guard lock(m_);
  writeDeadline_ = d;
  remember(writeDeadlines_, d);
}

void MemoryStream::stallWrites() {
  std::lock_guard lock(m_);
  stalled_ = true;
}

void MemoryStream::close() {
  std::lock_guard lock(m_);
  closed_ = true;
  cv_.notify_all();
}

}  // namespace vq::net
