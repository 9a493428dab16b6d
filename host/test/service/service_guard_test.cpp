// Who may reach the loopback service, and what a refused request costs it: the browser's
// Sec-Fetch-* headers, the frame headers of the page, and requests refused before their body.
#include <sys/socket.h>
#include <unistd.h>

#include "service/service.h"
#include "service/service_screen.h"
#include "test/service_fixture.h"

namespace vq {
namespace {

using test::ServiceTest;

// A raw connection to the service, for requests a well-behaved client would not send.
struct RawConnection {
  // Runs before the constructor's body, which already uses the socket.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  explicit RawConnection(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A service that neither answers nor closes makes the read give up after 15 s, so the test
    // fails instead of hanging.
    timeval tv{15, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~RawConnection() { ::close(fd); }
  // A copy would close the same descriptor twice.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // The service may close before everything is written; without MSG_NOSIGNAL the write would then
  // raise SIGPIPE and end the whole test program.
  void send(const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
  // Everything the service writes until it closes the connection; closed tells whether it did
  // (rather than the read timing out).
  std::string readToEnd(bool* closed = nullptr) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, n);
    // recv gives 0 for an orderly close and -1 for a timeout or a reset, so those two do not count
    // as closed.
    if (closed) *closed = n == 0;
    return out;
  }
};

constexpr const char* kApiPaths[] = {"/api/c",   "/api/diag", "/api/poll", "/api/inbox",
                                     "/api/bye", "/api/show", "/api/quit"};

TEST_F(ServiceTest, RequestsMadeByAnotherSiteAreRefusedOnEveryPath) {
  // /favicon.ico has no handler and would be a 404, so a 403 for it shows that the check comes
  // before the path is looked up.
  std::vector<std::string> paths = {"/", "/icon.png", "/favicon.ico"};
  paths.insert(paths.end(), std::begin(kApiPaths), std::end(kApiPaths));
  for (const char* site : {"cross-site", "same-site"}) {
    for (const auto& path : paths) {
      // The headers carry the right token, so the refusal can come only from the Sec-Fetch-Site
      // value.
      httplib::Headers h = auth();
      h.emplace("Sec-Fetch-Site", site);
      h.emplace("Sec-Fetch-Dest", "document");
      auto res = client().Post(path, h, "{}", "application/json");
      ASSERT_TRUE(res) << site << " " << path;
      EXPECT_EQ(res->status, 403) << site << " " << path;
      EXPECT_EQ(res->body, "forbidden\n") << site << " " << path;
    }
  }
  // A quit takes effect a moment after its answer, so time has to pass before an unchanged count
  // proves anything.
  sched.advance(std::chrono::seconds(1));
  EXPECT_EQ(quitCalls, 0);
  // Other shell calls, such as a change of the tip, are allowed; only an opened window would show
  // that /api/show got through.
  for (const auto& call : shell.take()) EXPECT_FALSE(call.starts_with("OpenWindow")) << call;
}

TEST_F(ServiceTest, OnlyTheUsersOwnTopLevelNavigationGetsThePage) {
  struct Case {
    std::string what;
    httplib::Headers headers;
    int status;
  };
  // The page is given when both headers are missing, or when the site is "none" or "same-origin"
  // and the destination is "document". One header without the other is refused, as the last two
  // cases show.
  const Case cases[] = {
      {"a browser without Sec-Fetch headers", {}, 200},
      {"typed into the address bar", {{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Dest", "document"}}, 200},
      {"reloaded by the page", {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Dest", "document"}}, 200},
      {"a link on another site", {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "document"}}, 403},
      {"a link on a sibling site", {{"Sec-Fetch-Site", "same-site"}, {"Sec-Fetch-Dest", "document"}}, 403},
      {"a frame", {{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Dest", "iframe"}}, 403},
      {"a frame of the page itself", {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Dest", "iframe"}}, 403},
      {"a script's fetch", {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Dest", "empty"}}, 403},
      {"a site without a destination", {{"Sec-Fetch-Site", "none"}}, 403},
      {"a destination alone", {{"Sec-Fetch-Dest", "frame"}}, 403},
  };
  for (const auto& c : cases) {
    auto res = get("/", c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    // The headers below belong to the page itself, so a refused case ends here.
    if (c.status != 200) continue;
    EXPECT_NE(res->body.find("window.VQ_DESKTOP"), std::string::npos) << c.what;
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY") << c.what;
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'") << c.what;
    EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer") << c.what;
  }
}

TEST_F(ServiceTest, ThePagesOwnFetchesReachTheApi) {
  // The destination "empty" gets a 403 on "/" in the test above but is the normal one for the API,
  // so the rule depends on the path.
  httplib::Headers h = auth();
  h.emplace("Sec-Fetch-Site", "same-origin");
  h.emplace("Sec-Fetch-Dest", "empty");
  h.emplace("Sec-Fetch-Mode", "cors");
  auto res = client().Post("/api/poll", h, "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "{\"act\":\"\",\"seq\":0}\n");
}

TEST_F(ServiceTest, ThePageAskedForCompressionStillDecodesToThePage) {
  auto res = get("/", {{"Accept-Encoding", "br, gzip"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The client has undone any encoding by now, so this holds whether or not the service chose to
  // compress.
  EXPECT_TRUE(res->body.starts_with("<!doctype html><html><head><script>window.VQ_DESKTOP=")) << res->body;
}

// Each of these is answered from its head alone, and the connection is closed: the body its
// sender announced is never read.
TEST_F(ServiceTest, RefusedRequestsAreAnsweredBeforeTheirBodyAndClosed) {
  // The Host line names the address and the port exactly as the service expects them, so a case
  // that uses it is refused for its other fault.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(svc->port) + "\r\n";
  const std::string token = std::string("X-VQ-Token: ") + kToken + "\r\n";
  // 512 MiB are announced and never sent. A service that waited for them would not answer before
  // the read times out.
  const std::string huge = "Content-Length: 536870912\r\n";
  struct Case {
    std::string what, head, statusLine;
  };
  // The last size is kBodyMax + 1, the smallest one over the limit, so an error of one in the
  // comparison would show.
  const Case cases[] = {
      {"an unknown method", "PRI /api/poll HTTP/1.1\r\n" + host + token + huge, "HTTP/1.1 405"},
      {"a post without the token", "POST /api/poll HTTP/1.1\r\n" + host + huge, "HTTP/1.1 403"},
      {"a post under another host name", "POST /api/c HTTP/1.1\r\nHost: localhost\r\n" + token + huge,
       "HTTP/1.1 403"},
      {"a post from another site",
       "POST /api/c HTTP/1.1\r\n" + host + token + "Sec-Fetch-Site: cross-site\r\n" + huge, "HTTP/1.1 403"},
      {"a body longer than any command", "POST /api/c HTTP/1.1\r\n" + host + token + huge, "HTTP/1.1 413"},
      {"a body one byte too long",
       "POST /api/c HTTP/1.1\r\n" + host + token + "Content-Length: " + std::to_string(kBodyMax + 1) + "\r\n",
       "HTTP/1.1 413"},
      {"a waiting client without the token",
       "POST /api/c HTTP/1.1\r\n" + host + "Expect: 100-continue\r\n" + huge, "HTTP/1.1 403"},
  };
  for (const auto& c : cases) {
    RawConnection conn(svc->port);
    // The extra line break ends the head, and nothing follows it.
    conn.send(c.head + "\r\n");
    bool closed = false;
    const std::string reply = conn.readToEnd(&closed);
    EXPECT_TRUE(reply.starts_with(c.statusLine)) << c.what << ": " << reply;
    EXPECT_TRUE(closed) << c.what;
    // An interim 100 answer would invite the client to send the very body that is being refused.
    EXPECT_EQ(reply.find("100 Continue"), std::string::npos) << c.what;
  }
}

TEST_F(ServiceTest, ABodyOfTheLargestCommandIsTaken) {
  // A full piece of a saved file: 768 KiB as base64, in the command's JSON.
  const std::string body = R"({"c":"b","d":")" + std::string(1 << 20, 'A') + "\"}";
  auto res = post("/api/c", body, auth());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "ok");
}

TEST_F(ServiceTest, ABodyNoHandlerWantedDoesNotSpillIntoTheNextRequest) {
  // One kept-alive connection: paths that ignore their body, each followed by another request.
  httplib::Client c = client();
  // Both requests have to share a connection. Bytes of the first body left unread there would be
  // taken for the start of the next request line.
  c.set_keep_alive(true);
  for (const char* path : {"/api/inbox", "/api/diag", "/api/show", "/icon.png", "/api/poll"}) {
    auto first = c.Post(path, auth(), R"({"since":0})", "application/json");
    ASSERT_TRUE(first) << path;
    auto next = c.Post("/api/poll", auth(), "{}", "application/json");
    ASSERT_TRUE(next) << path;
    EXPECT_EQ(next->status, 200) << "after " << path;
  }
}

// ------------------------------------------------------------------ the screen alone

TEST(Screen, RefusalsInOrder) {
  // Port 8 is the one passed to screen below, so this host counts as the right one.
  const std::string host = "127.0.0.1:8", token = "tok";
  struct Case {
    std::string what;
    RequestHead head;
    int status;  // 0: goes on
  };
  // The first has 23 digits and does not fit in 64 bits. The second starts with a small number, so
  // a reader that stopped at the x would let it through.
  const std::string_view big = "99999999999999999999999", bad = "12x";
  // A head that breaks several rules shows their order: PRI with a foreign host and no token gives
  // 405, not 403. An unknown path goes on without a token when the host is right. The goodbye
  // without a token is answered with 200, yet one from another site gets 403 even with the token.
  const Case cases[] = {
      {"a poll", {"POST", "/api/poll", host, token, ""}, 0},
      {"the goodbye without the token answers quietly", {"POST", "/api/bye", host, "", ""}, 200},
      {"the goodbye from another site", {"POST", "/api/bye", host, token, "", "cross-site"}, 403},
      {"an unknown method comes first", {"PRI", "/api/poll", "elsewhere", "", ""}, 405},
      {"a method the library does not know", {"BREW", "/", host, "", ""}, 405},
      {"an unknown path under the right host", {"GET", "/api/nothing", host, "", ""}, 0},
      {"an unknown path under another host", {"GET", "/x", "localhost:8", "", ""}, 403},
      {"a length too large to count", {"POST", "/api/c", host, token, "", {}, {}, big}, 413},
      {"a length that is not a number", {"POST", "/api/c", host, token, "", {}, {}, bad}, 413},
      {"the page from a same-origin frame", {"GET", "/", host, "", "", "same-origin", "iframe"}, 403},
      {"the icon as an image of the page", {"GET", "/icon.png", host, "", "", "same-origin", "image"}, 0},
  };
  for (const auto& c : cases) {
    auto r = screen(c.head, 8, token, 100);
    // No value means the request goes on, written as 0 in the table.
    EXPECT_EQ(r ? r->status : 0, c.status) << c.what;
  }
}

}  // namespace
}  // namespace vq
