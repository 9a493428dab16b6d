// Who may talk to the loopback service: the reader of the kernel's TCP table on rows as the kernel
// prints them, and the owner check on real loopback connections, this user's and another's.
#include "service/peer_owner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "core/log.h"
#include "service/proc_net_tcp.h"

namespace vq {
namespace {

// ---------------------------------------------------------------- the table reader

TcpEndpoint v4(const char* text, std::uint16_t port) {
  in_addr a{};
  // The result is not checked, so the text has to be a valid dotted address.
  inet_pton(AF_INET, text, &a);
  return v4Endpoint(&a, port);
}

TcpEndpoint v6(const char* text, std::uint16_t port) {
  in6_addr a{};
  inet_pton(AF_INET6, text, &a);
  return v6Endpoint(&a, port);
}

// The header is kept in the tables because the reader has to pass over it without taking it for a
// row.
constexpr const char* kHeader4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
constexpr const char* kHeader6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr "
    "tm->when retrnsmt   uid  timeout inode\n";
// The service listening on 127.0.0.1:47821 (0xBACD), its side of a connection from port 40000
// (0x9C40), and the client's side of it, created by uid 1000.
constexpr const char* kListenRow =
    "   0: 0100007F:BACD 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 51001 1 "
    "0000000000000000 100 0 0 10 0\n";
constexpr const char* kServerSideRow =
    "   1: 0100007F:BACD 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 51002 1 "
    "0000000000000000 20 4 30 10 -1\n";
// This is the row the tests look for: its local end is the client's port, so its uid is that of
// the program that connected.
constexpr const char* kClientSideRow =
    "   2: 0100007F:9C40 0100007F:BACD 01 00000000:00000000 00:00000000 00000000  1000        0 51003 1 "
    "0000000000000000 20 4 30 10 -1\n";

// The ends are named as the wanted row prints them: local is the client's end and remote the
// service's. An empty uid means that no owner may be reported.
struct TableCase {
  const char* name;
  std::string table;
  TcpEndpoint local, remote;
  std::optional<std::uint32_t> uid;
};

TEST(ProcNetTcp, FindsTheOwnerOfTheRowWithThesePeerAndServiceEnds) {
  if constexpr (std::endian::native != std::endian::little) {
    GTEST_SKIP() << "the rows below are as a little-endian kernel prints them";
  }
  const TcpEndpoint client = v4("127.0.0.1", 40000), service = v4("127.0.0.1", 47821);
  const TcpEndpoint client6 = v6("::1", 40000), service6 = v6("::1", 47821);
  // Builds a row in state 01, an established connection. The uid and inode are passed as text so
  // that a case can put in something that is not a number.
  auto row = [](const char* local, const char* remote, const char* uid, const char* inode) {
    return std::string("   3: ") + local + " " + remote + " 01 00000000:00000000 00:00000000 00000000  " +
           uid + "        0 " + inode + " 1 0000000000000000 20 4 30 10 -1\n";
  };
  // size() - 1 is the place of the final line feed, so the carriage return lands just before it.
  auto crlf = [](std::string r) { return r.insert(r.size() - 1, "\r"); };
  auto noBreak = [](std::string r) { return r.substr(0, r.size() - 1); };
  // This is ::1 as four words: the last bytes 00 00 00 01 are printed as 01000000.
  const std::string loop6 = "00000000000000000000000001000000";
  const std::string mapped = "0000000000000000FFFF00000100007F";
  const std::string all = std::string(kHeader4) + kListenRow + kServerSideRow + kClientSideRow;

  // Swapping the two ends finds the server's row and its uid 0, so the order of the arguments
  // matters. A malformed row is passed over and does not end the search: the last case still finds
  // uid 1000 behind a garbled line. 4294967296 is 2^32, one more than a 32-bit uid can hold.
  const TableCase cases[] = {
      {"v4 client among listener and server side", all, client, service, 1000},
      {"the server's own side is not the client's", all, service, client, 0},
      {"no row for another port", all, v4("127.0.0.1", 40001), service, std::nullopt},
      {"no row for another address", all, v4("127.0.0.2", 40000), service, std::nullopt},
      {"the server side alone names no client", std::string(kHeader4) + kServerSideRow, client, service,
       std::nullopt},
      {"v6 client", kHeader6 + row((loop6 + ":9C40").c_str(), (loop6 + ":BACD").c_str(), "1001", "61001"),
       client6, service6, 1001},
      {"v6 row is not a v4 connection",
       kHeader6 + row((loop6 + ":9C40").c_str(), (loop6 + ":BACD").c_str(), "1001", "61001"), client, service,
       std::nullopt},
      {"dual-stack client with v4-mapped addresses",
       kHeader6 + row((mapped + ":9C40").c_str(), (mapped + ":BACD").c_str(), "1002", "61002"), client,
       service, 1002},
      {"lower-case hex and CRLF line ends", crlf(row("0100007f:9c40", "0100007f:bacd", "1003", "61003")),
       client, service, 1003},
      {"last line without a line break", noBreak(row("0100007F:9C40", "0100007F:BACD", "1004", "61004")),
       client, service, 1004},
      {"a socket its program let go of (inode 0) names no owner",
       row("0100007F:9C40", "0100007F:BACD", "0", "0"), client, service, std::nullopt},
      {"header only", kHeader4, client, service, std::nullopt},
      {"empty", "", client, service, std::nullopt},
      {"cut before the inode",
       "   2: 0100007F:9C40 0100007F:BACD 01 00000000:00000000 00:00000000 00000000  1000", client, service,
       std::nullopt},
      {"slot without its colon", std::string(kClientSideRow).replace(3, 2, "2 "), client, service,
       std::nullopt},
      {"address of seven digits", row("100007F:9C40", "0100007F:BACD", "1000", "7"), client, service,
       std::nullopt},
      {"address not hex", row("0100007G:9C40", "0100007F:BACD", "1000", "7"), client, service, std::nullopt},
      {"port of five digits", row("0100007F:09C40", "0100007F:BACD", "1000", "7"), client, service,
       std::nullopt},
      {"signed port", row("0100007F:+C40", "0100007F:BACD", "1000", "7"), client, service, std::nullopt},
      {"uid not a number", row("0100007F:9C40", "0100007F:BACD", "-1", "7"), client, service, std::nullopt},
      {"uid past 32 bits", row("0100007F:9C40", "0100007F:BACD", "4294967296", "7"), client, service,
       std::nullopt},
      {"inode not a number", row("0100007F:9C40", "0100007F:BACD", "1000", "x7"), client, service,
       std::nullopt},
      {"garbled line before a good one", std::string("   9: \xff\xfe:9C40 ::::\n") + kClientSideRow, client,
       service, 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ownerUidOf(c.table, c.local, c.remote), c.uid) << c.name;
  }
}

// ---------------------------------------------------------------- real connections

struct Fd {
  // A negative value means nothing is owned, and the destructor then closes nothing.
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // The source is set to -1 so that a single object closes the descriptor.
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  // The swap hands the old descriptor to the source, whose destructor closes it. For a temporary
  // that is at the end of the statement.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  Fd(const Fd&) = delete;
};

// A listener on a loopback address of the family given, on a free port; fd -1 when the machine
// has no such address.
struct Listener {
  Fd sock;
  // After the constructor this holds the address with the port the kernel chose, ready to be
  // passed to connect.
  sockaddr_storage addr{};
  socklen_t len = 0;

  // The port stays 0 in both branches, which makes bind pick a free one; getsockname then writes
  // the real port back into addr.
  explicit Listener(int family) : sock(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (family == AF_INET) {
      auto& a = reinterpret_cast<sockaddr_in&>(addr);
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof a;
    } else {
      auto& a = reinterpret_cast<sockaddr_in6&>(addr);
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      len = sizeof a;
    }
    if (::bind(sock.fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(sock.fd, 8) != 0 ||
        ::getsockname(sock.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(sock.fd);
      // Cleared so that Fd does not close the number a second time, when another open file may
      // already have it.
      sock.fd = -1;
    }
  }
  Fd accept() const { return Fd(::accept4(sock.fd, nullptr, nullptr, SOCK_CLOEXEC)); }
};

Fd connectTo(const Listener& l) {
  Fd c(::socket(l.addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The kernel completes the handshake through the listen backlog, so connect returns before
  // anyone accepts. That lets one thread connect first and accept afterwards.
  EXPECT_EQ(::connect(c.fd, reinterpret_cast<const sockaddr*>(&l.addr), l.len), 0);
  return c;
}

TEST(PeerOwner, ThisUsersOwnConnectionsAreTheSameUser) {
  Listener v4l(AF_INET);
  ASSERT_GE(v4l.sock.fd, 0);
  {
    // The client has to stay open during the check, since the owner is looked up by the client's
    // own row in the kernel's table.
    Fd client = connectTo(v4l);
    Fd served = v4l.accept();
    EXPECT_EQ(peerOwner(served.fd), PeerOwner::Same) << "v4 client";
    EXPECT_TRUE(admitSameUser(served.fd));
  }
  {
    // A dual-stack client reaches the v4 listener through a v4-mapped address (the tcp6 table).
    Fd client(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    // sin_port is already in network order and is copied without conversion.
    to.sin6_port = reinterpret_cast<const sockaddr_in&>(v4l.addr).sin_port;
    inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr);
    ASSERT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    Fd served = v4l.accept();
    EXPECT_EQ(peerOwner(served.fd), PeerOwner::Same) << "dual-stack client";
  }
  Listener v6l(AF_INET6);
  if (v6l.sock.fd < 0) {
    std::printf("no ::1 on this machine: the IPv6 pair is left out\n");
    return;
  }
  Fd client = connectTo(v6l);
  Fd served = v6l.accept();
  EXPECT_EQ(peerOwner(served.fd), PeerOwner::Same) << "v6 client";
}

TEST(PeerOwner, APeerThatAlreadyLetGoOfItsSocketHasNoOwner) {
  // A closed socket lingers in the table under root's uid; it must not pass for root's program.
  Listener l(AF_INET);
  ASSERT_GE(l.sock.fd, 0);
  // Declared outside the block so that it outlives the client, which is closed at the inner brace.
  Fd served;
  {
    Fd client = connectTo(l);
    served = l.accept();
  }
  // The served end is still open, so the client's side is only half closed and has not simply gone
  // from the table.
  EXPECT_EQ(peerOwner(served.fd), PeerOwner::NotFound);
}

size_t countOf(const std::string& hay, std::string_view needle) {
  size_t n = 0;
  // The search goes on one character after the last hit, so overlapping hits count too: "aa" is
  // found twice in "aaa".
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// A process of another uid holding a connection to l open until released.
struct StrangerConnection {
  // Stays -1 when the pipe cannot be made, and the test checks for a positive pid before it goes
  // on.
  pid_t pid = -1;
  // The child waits on the read end, and closing the parent's write end releases it. No byte is
  // ever sent.
  int release[2] = {-1, -1};

  StrangerConnection(const Listener& l, uid_t uid) {
    if (::pipe2(release, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      // Only system calls from here on: the test process has threads.
      ::close(release[1]);
      // The groups go first and the uid last, because a process that has given up root may no
      // longer change its groups. Exit status 2 marks a failure here and 3 a failed connect.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
          ::setresuid(uid, uid, uid) != 0) {
        ::_exit(2);
      }
      int s = ::socket(l.addr.ss_family, SOCK_STREAM, 0);
      if (::connect(s, reinterpret_cast<const sockaddr*>(&l.addr), l.len) != 0) ::_exit(3);
      char c;
      // read returns 0 once no write end is left open. The child closed its own copy above, or it
      // would wait for itself forever.
      while (::read(release[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(release[0]);
    release[0] = -1;
  }
  // The child's exit status once released.
  int finish() {
    ::close(release[1]);
    // Marks the child as collected, so the destructor does not wait for it again.
    release[1] = -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, which differs from the statuses
    // 0, 2 and 3 it can choose.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~StrangerConnection() {
    // Releases and collects the child also when a failed assertion leaves the test early.
    if (release[1] >= 0) finish();
  }
};

TEST(PeerOwner, AnotherUsersProgramIsRefusedAndLoggedOncePerKind) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  constexpr uid_t kStranger = 65534;
  Listener l(AF_INET);
  ASSERT_GE(l.sock.fd, 0);
  const std::string line(refusalText(PeerOwner::OtherUser));
  // Two rounds with a new connection each: both are refused, but the log may hold the line once.
  for (int i = 0; i < 2; ++i) {
    StrangerConnection stranger(l, kStranger);
    ASSERT_GT(stranger.pid, 0);
    Fd served = l.accept();
    ASSERT_GE(served.fd, 0);
    EXPECT_EQ(peerOwner(served.fd), PeerOwner::OtherUser);
    EXPECT_FALSE(admitSameUser(served.fd));
    // The stranger is released after the checks, so its socket has an owner while they run. Status
    // 0 also shows that it did change its uid and connect.
    EXPECT_EQ(stranger.finish(), 0);
  }
  EXPECT_EQ(countOf(diagLog().text(), line), 1u) << diagLog().text();
}

}  // namespace
}  // namespace vq
