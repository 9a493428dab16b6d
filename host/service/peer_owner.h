// Who is on the other end of a connection to the loopback service. Loopback is shared by every
// account on the machine, so the service talks only to programs of the user running the host.
#pragma once

#include <string_view>

#include "service/http_lib.h"

namespace vq {

enum class PeerOwner {
  Same,        // a program of the user running the host
  OtherUser,   // a program of another account
  NotFound,    // the system names no live owner for the peer's side of the connection
  Unreadable,  // the connection table or the owning program could not be looked at
};

// Looks the peer's side of an accepted loopback connection up in the system's connection table
// and compares its owner with the user running the host. Reads nothing from the socket.
PeerOwner peerOwner(socket_t sock);

// The log line for a refusal of this kind.
std::string_view refusalText(PeerOwner owner);

// The service's admission check: true only for the same user. The first refusal of each kind is
// logged; later ones are not, so a busy stranger cannot fill the log.
bool admitSameUser(socket_t sock);

}  // namespace vq
