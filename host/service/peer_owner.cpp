/*
 * Turns the verdict of peerOwner into a yes or no for the service and words the log line for a
 * refusal.
 */
#include "service/peer_owner.h"

#include <array>
#include <atomic>
#include <string>

#include "core/log.h"

namespace vq {

std::string_view refusalText(PeerOwner owner) {
  switch (owner) {
    case PeerOwner::OtherUser:
      return "local service: refused a connection from another user's program";
    case PeerOwner::NotFound:
      return "local service: refused a connection whose owner could not be found";
    case PeerOwner::Unreadable:
      return "local service: refused a connection whose owner could not be checked";
    case PeerOwner::Same:
      break;
  }
  return {};
}

bool admitSameUser(socket_t sock) {
  const PeerOwner owner = peerOwner(sock);
  if (owner == PeerOwner::Same) return true;
  static std::array<std::atomic<bool>, 4> told{};
  // exchange returns the old flag, so of several threads refusing at once only one logs. The enum
  // value is the index, so a new kind needs a larger array.
  if (!told[static_cast<size_t>(owner)].exchange(true)) logLine(refusalText(owner));
  return false;
}

}  // namespace vq
