// The owner check of the loopback service on Windows: a connection this process makes to itself
// is found in the system's connection table and belongs to the same user.
#include <gtest/gtest.h>
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include "service/peer_owner.h"

namespace vq {
namespace {

struct Sock {
  SOCKET s = INVALID_SOCKET;
  explicit Sock(SOCKET v) : s(v) {}
  ~Sock() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
  Sock(const Sock&) = delete;
  Sock& operator=(const Sock&) = delete;
};

struct Winsock {
  Winsock() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { WSACleanup(); }
};

TEST(PeerOwnerWindows, ThisUsersOwnConnectionIsTheSameUser) {
  Winsock ws;
  Sock listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  ASSERT_EQ(bind(listener.s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener.s, 4), 0);
  ASSERT_EQ(getsockname(listener.s, reinterpret_cast<sockaddr*>(&a), &len), 0);

  Sock client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  ASSERT_EQ(connect(client.s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  Sock served(accept(listener.s, nullptr, nullptr));
  ASSERT_NE(served.s, INVALID_SOCKET);
  EXPECT_EQ(peerOwner(served.s), PeerOwner::Same);
  EXPECT_TRUE(admitSameUser(served.s));
}

}  // namespace
}  // namespace vq
