// A Stream held in memory, for tests and fuzz targets: the bytes to be read are fed in (by the test, also
// from another thread while a reader waits), the bytes written are kept. Deadlines are recorded so that a
// test can check them, and they are honoured in steady time while a read waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "net/stream.h"

namespace vq::net {

class MemoryStream final : public Stream {
 public:
  explicit MemoryStream(ByteView input = {});

  // Appends bytes for the reader.
  void feed(ByteView data);
  // After the fed bytes, the reader gets "EOF".
  void endInput();
  // Each read returns at most this many bytes (at least 1), to exercise readers with short reads.
  void setMaxChunk(size_t n);
  // Makes every later write fail with this error.
  void failWrites(Error e);
  // Makes every later write wait, as on a peer that reads nothing, until its deadline or a close.
  void stallWrites();
  // Drops written bytes instead of keeping them (fuzzing).
  void discardWrites(bool on);

  Bytes written() const;
  // Every deadline set so far, in order (setDeadline sets both).
  std::vector<Deadline> readDeadlines() const;
  std::vector<Deadline> writeDeadlines() const;
  size_t writeCalls() const;
  bool isClosed() const;

  Result<size_t> read(std::span<std::uint8_t> buf) override;
  Error write(ByteView data) override;
  void setReadDeadline(Deadline d) override;
  void setWriteDeadline(Deadline d) override;
  void close() override;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  Bytes in_;
  size_t pos_ = 0;
  bool ended_ = false;
  bool closed_ = false;
  size_t maxChunk_ = SIZE_MAX;
  Error writeError_;
  bool discard_ = false;
  bool stalled_ = false;
  Bytes out_;
  size_t writeCalls_ = 0;
  Deadline readDeadline_, writeDeadline_;
  std::vector<Deadline> readDeadlines_, writeDeadlines_;
};

}  // namespace vq::net
