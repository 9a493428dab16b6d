// The parts of the stream interface that do not depend on the system.
#include "net/stream.h"

namespace vq::net {

namespace {
class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return SteadyClock::now(); }
};
}  // namespace

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace vq::net
