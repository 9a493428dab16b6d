/*
 * Drives the loopback HTTP service with real requests and checks its answers, the state it leaves
 * in App and the calls it makes on the desktop shell. The Listen tests only bind a port and run no
 * server. The ServiceTest tests talk to a server thread started in SetUp, so App is shared between
 * two threads and is set up or inspected under app->mu. Shell calls and delayed work wait in a
 * fake scheduler until sched.run or sched.advance; pollWith and command run it after the answer,
 * while get and post leave that to the test.
 */
#include "service/service.h"

#include <filesystem>

#include "core/log.h"
#include "relay/alerts.h"
#include "service/icon_data.h"
#include "service/service_json.h"
#include "test/service_fixture.h"

namespace vq {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::BusyPort;
using test::ServiceTest;

// ------------------------------------------------------------------ binding the port

class Listen : public test::DataDirTest {
 protected:
  // The ports given here are the fallbacks; the configured port comes from app.cfg.Port and is
  // tried before them.
  ServiceOptions options(std::vector<int> ports) {
    ServiceOptions o;
    o.page = test::kTestPage;
    o.ports = std::move(ports);
    return o;
  }
  // Unlike the ServiceTest fixture, nothing is filled in here, so a test that wants a configured
  // port sets cfg.Port itself.
  App app;
};

// A fallback is offered too, so getting the configured port shows that it has priority and is not
// merely the last one left.
TEST_F(Listen, TakesTheConfiguredPortWhenFree) {
  int port = test::freePort();
  app.cfg.Port = port;
  Listening l = listen(app, options({test::freePort()}));
  ASSERT_TRUE(l.service) << l.error;
  EXPECT_EQ(l.service->port, port);
  EXPECT_FALSE(std::filesystem::exists(path("config.json"))) << "an unchanged port is not written";
}

TEST_F(Listen, FallsBackInOrderAndStoresThePortItGot) {
  // Both sockets keep listening until the test ends, so the first two candidates fail and only the
  // third can be bound.
  BusyPort configured, firstFallback;
  int free = test::freePort();
  app.cfg.Port = configured.port;
  Listening l = listen(app, options({firstFallback.port, free}));
  ASSERT_TRUE(l.service) << l.error;
  EXPECT_EQ(l.service->port, free);
  EXPECT_EQ(app.cfg.Port, free);
  EXPECT_EQ(loadConfig().Port, free) << "the port is written to config.json";
}

// cfg.Port keeps its default here, and the port found must still end up in the configuration.
TEST_F(Listen, AFreshConfigurationStartsWithTheFallbacks) {
  int free = test::freePort();
  Listening l = listen(app, options({free}));
  ASSERT_TRUE(l.service) << l.error;
  EXPECT_EQ(app.cfg.Port, free);
}

// Two candidates fail, and the error has to name b, the one tried last, together with the reason.
TEST_F(Listen, NoFreeCandidateGivesTheLastError) {
  BusyPort a, b;
  app.cfg.Port = a.port;
  Listening l = listen(app, options({b.port}));
  EXPECT_FALSE(l.service);
  EXPECT_NE(l.error.find("127.0.0.1:" + std::to_string(b.port)), std::string::npos) << l.error;
  EXPECT_NE(l.error.find("in use"), std::string::npos) << l.error;
}

TEST_F(Listen, ASecondServiceCannotShareTheBoundPort) {
  // The result must stay in scope, because it owns the service and with it the bound port the
  // second attempt runs into.
  Listening first = listen(app, options({test::freePort()}));
  ASSERT_TRUE(first.service);
  App other;
  other.cfg.Port = first.service->port;
  // With no fallbacks the second service cannot escape to another port, so a shared bind would
  // show up as success.
  Listening second = listen(other, options({}));
  EXPECT_FALSE(second.service) << "two processes on one port would split the page's requests";
}

// ------------------------------------------------------------------ the two guards

TEST_F(ServiceTest, HostAndTokenGuardEveryPath) {
  const std::string host = "127.0.0.1:" + std::to_string(svc->port);
  // This name normally leads to the same machine, yet the guard compares the Host text and accepts
  // only the numeric form.
  const std::string alias = "localhost:" + std::to_string(svc->port);
  struct Case {
    std::string what, path;
    httplib::Headers headers;
    int status;
  };
  // The page and the icon need the right Host but no token; the /api paths listed need both. A
  // non-empty token header decides alone, and the query parameter t counts only when the header is
  // missing or empty.
  const Case cases[] = {
      {"page", "/", {{"Host", host}}, 200},
      {"page under another host name", "/", {{"Host", alias}}, 403},
      {"page on another port", "/", {{"Host", "127.0.0.1:1"}}, 403},
      {"icon without a token", "/icon.png", {}, 200},
      {"icon under another host name", "/icon.png", {{"Host", alias}}, 403},
      {"poll without a token", "/api/poll", {}, 403},
      {"poll with the token", "/api/poll", {{"X-VQ-Token", kToken}}, 200},
      {"poll with the token in the query", "/api/poll?t=" + std::string(kToken), {}, 200},
      {"an empty header falls back to the query",
       "/api/poll?t=" + std::string(kToken),
       {{"X-VQ-Token", ""}},
       200},
      {"a wrong header beats a right query",
       "/api/poll?t=" + std::string(kToken),
       {{"X-VQ-Token", "x"}},
       403},
      {"a token one character short", "/api/poll", {{"X-VQ-Token", std::string(kToken).substr(1)}}, 403},
      {"the token under another host name", "/api/poll", {{"X-VQ-Token", kToken}, {"Host", alias}}, 403},
      {"inbox without a token", "/api/inbox", {}, 403},
      {"command without a token", "/api/c", {}, 403},
      {"log without a token", "/api/diag", {}, 403},
      {"show without a token", "/api/show", {}, 403},
      {"quit without a token", "/api/quit", {}, 403},
  };
  for (const auto& c : cases) {
    auto res = get(c.path, c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    // Both guards refuse with the same text, so the answer does not tell which of them objected.
    if (c.status == 403) EXPECT_EQ(res->body, "forbidden\n") << c.what;
  }
  // An accepted quit fires 200 ms later and an accepted show waits in the scheduler, so without
  // this step the two checks below would pass even if the refused requests had been acted on.
  sched.advance(seconds(1));
  EXPECT_EQ(quitCalls, 0) << "a refused quit does nothing";
  // The admitted polls may have made other shell calls, so only window openings are ruled out.
  for (const auto& call : shell.take()) EXPECT_FALSE(call.starts_with("OpenWindow")) << call;
}

// A plain comparison would find the empty header equal to the empty configured token, so the empty
// token needs its own refusal.
TEST_F(ServiceTest, AnEmptyConfiguredTokenAdmitsNobody) {
  {
    // The lock ends with this block: a handler waiting for app->mu on the server thread could not
    // answer while the test held it and waited for the reply.
    std::lock_guard lock(app->mu);
    app->cfg.Token.clear();
  }
  auto res = get("/api/poll", {{"X-VQ-Token", ""}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
}

TEST_F(ServiceTest, EveryMethodReachesTheSameHandlers) {
  auto c = client();
  std::vector<std::pair<std::string, httplib::Result>> answers;
  answers.emplace_back("PUT", c.Put("/api/poll", auth(), "{}", "application/json"));
  answers.emplace_back("PATCH", c.Patch("/api/poll", auth(), "{}", "application/json"));
  answers.emplace_back("DELETE", c.Delete("/api/poll", auth(), "{}", "application/json"));
  answers.emplace_back("OPTIONS", c.Options("/api/poll", auth()));
  // The path alone picks the handler, so each of these methods gets the answer a POST with an
  // empty object would get.
  for (const auto& [method, res] : answers) {
    ASSERT_TRUE(res) << method;
    EXPECT_EQ(res->status, 200) << method;
    EXPECT_EQ(res->body, "{\"act\":\"\",\"seq\":0}\n") << method;
  }
  // A HEAD answer has no body, so only the status can be compared.
  auto head = c.Head("/", {});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
}

// ------------------------------------------------------------------ the page and its icon

TEST_F(ServiceTest, PageCarriesTheDesktopRecordRightAfterTheFirstHead) {
  auto res = get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  const std::string record = std::string("<script>window.VQ_DESKTOP={token:\"") + kToken +
                             "\",version:\"v1\"};</script><link rel=\"icon\" href=\"/icon.png\">";
  // The test page has a second head tag inside its body; it must stay untouched, as a second
  // record would run the script twice.
  EXPECT_EQ(res->body, "<!doctype html><html><head>" + record +
                           "<title>Velquin</title></head><body><head></head></body></html>");
}

TEST_F(ServiceTest, TestInjectionFollowsTheRecordUnchanged) {
  // The service has been running since SetUp, so this passes only if the variable is read while
  // the page is being answered.
  setenv("VQ_TEST_INJECT", "<script>window.VQ_BROKERS=[\"ws://127.0.0.1:1\"]</script>", 1);
  auto res = get("/");
  // Cleared before the first assertion, because a failing ASSERT returns at once and would leave
  // the variable set for later tests.
  unsetenv("VQ_TEST_INJECT");
  ASSERT_TRUE(res);
  EXPECT_NE(
      res->body.find("href=\"/icon.png\"><script>window.VQ_BROKERS=[\"ws://127.0.0.1:1\"]</script><title>"),
      std::string::npos)
      << res->body;
}

TEST_F(ServiceTest, IconIsThePngBuiltIn) {
  auto res = get("/icon.png");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(res->body, std::string(iconPNG()));
  // These eight bytes are the signature that opens every PNG file.
  EXPECT_TRUE(res->body.starts_with("\x89PNG\r\n\x1a\n"));
  // Comparing with the asset on disk catches an image that was changed without regenerating the
  // built-in copy.
  EXPECT_EQ(std::string(iconPNG()), test::readSourceFile("assets/icon.png")) << "run scripts/make-icons.sh";
  EXPECT_EQ(std::string(iconICO()), test::readSourceFile("assets/Velquin.ico"))
      << "run scripts/make-icons.sh";
}

// The token is sent along so that a 404 comes from the path and not from the guard. A trailing
// slash or an extra segment already makes a known path unknown.
TEST_F(ServiceTest, EveryOtherPathIsNotFound) {
  for (std::string p :
       {"/favicon.ico", "/index.html", "/api/", "/api/unknown", "/api/poll/", "/icon.png/x"}) {
    auto res = get(p, auth());
    ASSERT_TRUE(res) << p;
    EXPECT_EQ(res->status, 404) << p;
    EXPECT_EQ(res->body, "404 page not found") << p;
  }
}

// ------------------------------------------------------------------ the poll

TEST_F(ServiceTest, QuietPollAnswersNothingQueuedAndCountsAsLooking) {
  auto res = post("/api/poll", R"({"visible":true})", auth());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->body, "{\"act\":\"\",\"seq\":0}\n");
  std::lock_guard lock(app->mu);
  // The fake clock stands still unless a test moves it, so the times can be compared exactly.
  EXPECT_EQ(app->lastPoll, clock.steady);
  EXPECT_TRUE(app->pageFocusedLocked());
}

// A hidden poll learns the sequence number but leaves the three unread messages counted; only the
// visible one resets them, which shows in the tray tip.
TEST_F(ServiceTest, PollReportsTheInboxSequenceAndClearsUnreadWhenVisible) {
  {
    std::lock_guard lock(app->mu);
    app->inboxSeq = 7;
    app->unread = 3;
  }
  EXPECT_EQ(pollWith(R"({"visible":false})"), "{\"act\":\"\",\"seq\":7}\n");
  // Taking the calls also empties the recorder, so the next check sees only what the second poll
  // caused.
  EXPECT_EQ(shell.take(), std::vector<std::string>{"SetTip|Velquin · 3 new"});
  pollWith(R"({"visible":true})");
  EXPECT_EQ(shell.take(), std::vector<std::string>{"SetTip|Velquin · online"});
}

TEST_F(ServiceTest, PollTakesTheProfileAndChatsOnlyWhenTheyChange) {
  const std::string body =
      R"({"visible":true,"meId":"me1","meName":"Ann","chats":[{"secret":"abcdefghijklmnop","name":"Team","mv":1,"legacy":false}]})";
  pollWith(body);
  long long gen;
  {
    std::lock_guard lock(app->mu);
    // The generation goes up when the rooms are rebuilt, so an equal value later means they were
    // left alone.
    gen = app->gen;
    ASSERT_TRUE(app->cfg.Chats);
    EXPECT_EQ(app->cfg.Chats->at(0).Name, "Team");
    EXPECT_EQ(app->rooms.size(), 1u);
  }
  // Removing the file proves that the first poll wrote it, and makes any write by the second poll
  // visible as a new file.
  ASSERT_TRUE(std::filesystem::remove(path("config.json")));
  pollWith(body);
  EXPECT_FALSE(std::filesystem::exists(path("config.json"))) << "the same report writes nothing";
  EXPECT_EQ(app->curGen(), gen);

  std::string newerSettings = body;
  // The six characters replaced are the whole "mv":1 pair, so the two reports differ in nothing
  // but that number.
  newerSettings.replace(newerSettings.find("\"mv\":1"), 6, "\"mv\":2");
  pollWith(newerSettings);
  EXPECT_EQ(app->curGen(), gen + 1) << "one chat's settings version rebuilds the rooms";
  EXPECT_EQ(loadConfig().Chats->at(0).Mv, 2);
}

// The report carries an empty chat list, which would wipe the stored one if it were applied
// without a meId.
TEST_F(ServiceTest, PollWithoutMemberIdLeavesProfileAndChatsAlone) {
  {
    std::lock_guard lock(app->mu);
    app->cfg.MeID = "me1";
    app->cfg.Chats = std::vector<Chat>{{"abcdefghijklmnop", "Team", 0, false}};
  }
  pollWith(R"({"meName":"Other","chats":[]})");
  std::lock_guard lock(app->mu);
  EXPECT_EQ(app->cfg.MeID, "me1");
  EXPECT_EQ(app->cfg.Chats->size(), 1u);
}

TEST_F(ServiceTest, PollProfileDetailsAreWrittenWithoutRebuild) {
  pollWith(R"({"meId":"me1","meName":"Ann"})");
  // Sampled after the first report, since that one introduces the member and may itself move the
  // generation.
  long long gen = app->curGen();
  pollWith(R"({"meId":"me1","meName":"Ann","meColor":"#ff0000","ek":"EK","ph":"photo1","hide":true})");
  EXPECT_EQ(app->curGen(), gen);
  Config saved = loadConfig();
  EXPECT_EQ(saved.MeColor, "#ff0000");
  EXPECT_EQ(saved.MeEK, "EK");
  EXPECT_EQ(saved.MePh, "photo1");
  EXPECT_TRUE(saved.Hide);
}

// Decoding is lenient field by field: the numeric name and the text in MV fall back to their
// defaults, while the good fields beside them are still taken.
TEST_F(ServiceTest, PollKeysIgnoreLetterCaseAndWrongTypesAreSkipped) {
  pollWith(
      R"({"VISIBLE":true,"MeId":"me1","mename":42,"CHATS":[{"SECRET":"abcdefghijklmnop","Name":"T","MV":"x"}]})");
  std::lock_guard lock(app->mu);
  EXPECT_TRUE(app->visible);
  EXPECT_EQ(app->cfg.MeID, "me1");
  EXPECT_EQ(app->cfg.MeName, "") << "a number is no name";
  ASSERT_TRUE(app->cfg.Chats);
  EXPECT_EQ(app->cfg.Chats->at(0), (Chat{"abcdefghijklmnop", "T", 0, false}));
}

TEST_F(ServiceTest, PollThatDoesNotDecodeStillCounts) {
  // Valid JSON that is too long: the filler alone fills the limit and the keys push it over. Its
  // meId must therefore not arrive.
  std::string oversized = R"({"visible":true,"meId":"me1","pad":")" + std::string(kPollBodyMax, 'x') + "\"}";
  for (const std::string& body : {std::string("not json"), std::string("[1,2]"), oversized}) {
    {
      std::lock_guard lock(app->mu);
      // Both fields are set to the opposite of what is expected, so each of the three bodies has
      // to prove its own effect.
      app->lastPoll.reset();
      app->visible = true;
    }
    // pollWith also expects status 200, so a bad poll is answered normally, unlike a bad command,
    // which gets 400 or 413.
    EXPECT_EQ(pollWith(body), "{\"act\":\"\",\"seq\":0}\n");
    std::lock_guard lock(app->mu);
    EXPECT_EQ(app->lastPoll, clock.steady);
    EXPECT_FALSE(app->visible) << "every key reads as missing";
    EXPECT_EQ(app->cfg.MeID, "");
  }
}

TEST_F(ServiceTest, PollDeliversQueuedActionsOnePerPollNewestTwenty) {
  {
    std::lock_guard lock(app->mu);
    // The queue keeps 20 actions, so pushing 25 drops a1 to a5.
    for (int i = 1; i <= 25; ++i) app->pushActionLocked("a" + std::to_string(i));
  }
  // The oldest survivor a6 comes first and a25 last, one per poll; the 21st poll finds the queue
  // empty.
  for (int i = 6; i <= 25; ++i)
    EXPECT_EQ(pollWith("{}"), "{\"act\":\"a" + std::to_string(i) + "\",\"seq\":0}\n");
  EXPECT_EQ(pollWith("{}"), "{\"act\":\"\",\"seq\":0}\n");
}

TEST_F(ServiceTest, PollActionTextsUseTheHouseEscapes) {
  {
    std::lock_guard lock(app->mu);
    app->pushActionLocked("<a>&\"");
  }
  EXPECT_EQ(pollWith("{}"), "{\"act\":\"\\u003ca\\u003e\\u0026\\\"\",\"seq\":0}\n");
}

TEST_F(ServiceTest, VisiblePollTakesOverTheHostsRing) {
  RingInfo ring{"abcdefghijklmnop", "cid1", "m2", "Bob", true, 1700000000000, "Team"};
  TimerHandle timer;
  {
    std::lock_guard lock(app->mu);
    app->ring = ring;
    // This value marks the ring as the host's own, the kind a visible page takes over.
    app->ringOwner = "native";
    // The second handle shares the cancelled flag with the one in App, so the test can still read
    // it after App has dropped its handle.
    app->ringTimer = timer = sched.after(seconds(45), [] {});
  }
  EXPECT_EQ(pollWith(R"({"visible":false})"), "{\"act\":\"\",\"seq\":0}\n")
      << "a hidden page leaves the ring";
  EXPECT_EQ(shell.take(), std::vector<std::string>{"SetTip|Velquin · online"});

  std::string reply = pollWith(R"({"visible":true})");
  // The ring object is turned into text, prefixed with ring: and then encoded again as a JSON
  // string, hence the doubled quoting.
  EXPECT_EQ(reply, "{\"act\":" + dumpJson("ring:" + ringJson(ring)) + ",\"seq\":0}\n");
  // The check above uses the same helpers as the service, so the literal text here catches a
  // change in the format itself.
  EXPECT_NE(
      reply.find(
          R"(ring:{\"secret\":\"abcdefghijklmnop\",\"cid\":\"cid1\",\"from\":\"m2\",\"name\":\"Bob\",\"video\":true,\"t\":1700000000000,\"chat\":\"Team\"})"),
      std::string::npos)
      << reply;
  auto calls = shell.take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "RingStop"), calls.end());
  std::lock_guard lock(app->mu);
  EXPECT_FALSE(app->ring);
  EXPECT_FALSE(app->ringTimer);
  EXPECT_TRUE(timer.cancelled->load()) << "no missed-call balloon later";
}

// Even a hidden page takes over alarms, whereas a ring waits for a visible one.
TEST_F(ServiceTest, AnyPollTakesOverEveryAlarmAndOpensTheNewestSosChat) {
  TimerHandle timer;
  {
    std::lock_guard lock(app->mu);
    SosAlarm& older = app->alarms["sos:older|ann"];
    older.secret = "older";
    older.at = clock.steady;
    SosAlarm& newer = app->alarms["sos:sossecret|bob"];
    newer.secret = "sossecret";
    // One second later than the other alarm, which makes this the chat the poll must name.
    newer.at = clock.steady + seconds(1);
    newer.sounding = true;
    newer.timer = timer = sched.after(seconds(180), [] {});
  }
  EXPECT_EQ(pollWith(R"({"visible":false})"), "{\"act\":\"sossecret\",\"seq\":0}\n");
  auto calls = shell.take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "RingStop"), calls.end());
  // Both alerts are closed, including the older one that is not sounding and whose chat is not
  // opened.
  for (const char* key : {"CloseAlert|sos:older|ann", "CloseAlert|sos:sossecret|bob"})
    EXPECT_NE(std::find(calls.begin(), calls.end(), key), calls.end()) << key;
  std::lock_guard lock(app->mu);
  EXPECT_TRUE(app->alarms.empty());
  EXPECT_TRUE(timer.cancelled->load());
}

// ------------------------------------------------------------------ the inbox

TEST_F(ServiceTest, InboxEmbedsTheKeptObjectsAndTheirBytes) {
  {
    // The first object has loose spacing and no bytes: it comes back compact, with its key order
    // kept and without a "b" key. The second has bytes, sent as padded base64: ff 00 41 gives /wBB
    // and fe gives /g==.
    std::lock_guard lock(app->mu);
    app->inbox.push_back({"s1", 1000, "{ \"t\": \"msg\", \"text\": \"a < b & c > d\", \"n\" : [1, 2] }", {}});
    app->inbox.push_back({"s<2>", 2000, R"({"t":"msg","att":{"kind":"img"}})", {0xff, 0x00, 0x41, 0xfe}});
  }
  auto res = get("/api/inbox?since=0", auth());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->body,
            "[{\"s\":\"s1\",\"t\":1000,\"o\":{\"t\":\"msg\",\"text\":\"a \\u003c b \\u0026 c \\u003e "
            "d\",\"n\":[1,2]}},"
            "{\"s\":\"s\\u003c2\\u003e\",\"t\":2000,\"o\":{\"t\":\"msg\",\"att\":{\"kind\":\"img\"}},\"b\":"
            "\"/wBB/g==\"}]\n");
  auto parsed = nlohmann::json::parse(res->body);
  EXPECT_EQ(parsed[0]["o"]["text"], "a < b & c > d") << "the escapes keep the meaning";
}

// The first text needs its explicit length, since a C string would end at the NUL: 11 characters
// of object, the NUL, 4 of junk and the literal's own terminator make 17. An entry that cannot be
// parsed stays in the list with a null object, so one bad message does not spoil the answer.
TEST_F(ServiceTest, InboxAnswerStaysJsonWhateverWasKept) {
  {
    std::lock_guard lock(app->mu);
    // The JSON reader stops at a NUL byte, so a peer's object can arrive with one and junk after.
    app->inbox.push_back({"s", 1, std::string("{\"t\":\"msg\"}\0junk", 17), {}});
    app->inbox.push_back({"s", 2, "not json", {}});
  }
  auto res = get("/api/inbox", auth());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "[{\"s\":\"s\",\"t\":1,\"o\":{\"t\":\"msg\"}},{\"s\":\"s\",\"t\":2,\"o\":null}]\n");
}

TEST_F(ServiceTest, InboxSinceSelectsByStoreTime) {
  {
    std::lock_guard lock(app->mu);
    for (std::int64_t t : {1000, 2000, 3000}) app->inbox.push_back({"s", t, "{}", {}});
  }
  auto times = [&](const std::string& query) {
    auto res = get("/api/inbox" + query, auth());
    std::vector<std::int64_t> out;
    for (const auto& item : nlohmann::json::parse(res->body)) out.push_back(item["t"]);
    return out;
  };
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(times("?since=2000"), (V{2000, 3000})) << "at or after";
  EXPECT_EQ(times("?since=abc"), (V{1000, 2000, 3000})) << "a non-number counts as 0";
  EXPECT_EQ(times(""), (V{1000, 2000, 3000}));
  // The number is too large for 64 bits and reads as 0, so it selects everything instead of
  // nothing.
  EXPECT_EQ(times("?since=99999999999999999999"), (V{1000, 2000, 3000})) << "out of range is malformed";
  EXPECT_EQ(times("?since=3001"), V{});
  // No match still gives an array, so the reader needs no special case for null.
  EXPECT_EQ(get("/api/inbox?since=3001", auth())->body, "[]\n");
}

// ------------------------------------------------------------------ goodbye, show, quit, log

TEST_F(ServiceTest, GoodbyeMakesThePageGoneAndPresenceSpeakSoon) {
  // The page must count as alive first, or the refused goodbye would have nothing to leave
  // unchanged.
  pollWith(R"({"visible":true})");
  {
    std::lock_guard lock(app->mu);
    app->helloAt["topic"] = clock.steady;
  }
  auto refused = post("/api/bye", "", {});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 200) << "a refused goodbye still answers 200";
  EXPECT_EQ(refused->body, "");
  {
    std::lock_guard lock(app->mu);
    EXPECT_TRUE(app->pageAliveLocked()) << "and changes nothing";
  }
  // The token travels in the query here, with no header at all.
  auto res = post("/api/bye?t=" + std::string(kToken), "{}", {});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "");
  std::lock_guard lock(app->mu);
  EXPECT_FALSE(app->lastPoll);
  EXPECT_FALSE(app->pageAliveLocked());
  // The stored time is moved to 22 seconds before now; the entry is not removed.
  EXPECT_EQ(app->helloAt["topic"], clock.steady - seconds(22));
}

TEST_F(ServiceTest, ShowOpensTheWindowOnAnotherTask) {
  // Drops calls recorded so far, so that the emptiness check below speaks only about this request.
  shell.take();
  auto res = get("/api/show", auth());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "ok");
  EXPECT_TRUE(shell.take().empty()) << "not on the request's own task";
  // get does not run the scheduler, so the queued window opening happens only here.
  sched.run();
  auto calls = shell.take();
  EXPECT_EQ(calls.back(), "OpenWindow|http://127.0.0.1:" + std::to_string(svc->port) + "/|" + kToken);
}

TEST_F(ServiceTest, QuitAnswersFirstAndStopsAFifthOfASecondLater) {
  auto res = get("/api/quit", auth());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "ok");
  // Runs only what is already due, so the delayed quit must stay pending.
  sched.run();
  EXPECT_EQ(quitCalls, 0);
  // 199 ms and then 1 ms pin the delay to exactly 200 ms from both sides.
  sched.advance(milliseconds(199));
  EXPECT_EQ(quitCalls, 0);
  sched.advance(milliseconds(1));
  EXPECT_EQ(quitCalls, 1);
}

TEST_F(ServiceTest, DiagGivesTheLogNewestFirst) {
  logLine("older line");
  logLine("newer line");
  auto res = get("/api/diag", auth());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  // The log may hold other lines too, so only the relative position of these two is compared.
  size_t newer = res->body.find("newer line"), older = res->body.find("older line");
  ASSERT_NE(newer, std::string::npos);
  ASSERT_NE(older, std::string::npos);
  EXPECT_LT(newer, older);
}

// ------------------------------------------------------------------ the command channel

TEST_F(ServiceTest, CommandBodiesThatDoNotDecodeAreBad) {
  for (const char* body :
       {"nope", R"({"c":1})", R"(["c","b"])", R"({"c":"b"} trailing)", R"({"c":"b","d":)"}) {
    auto res = post("/api/c", body, auth());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << body;
    EXPECT_EQ(res->body, "bad");
  }
  // The HTTP library parses multipart forms apart from plain bodies, so a form has to be refused
  // as well even though it has a field named c.
  auto multipart = client().Post("/api/c", auth(), httplib::MultipartFormDataItems{{"c", "b", "", ""}});
  ASSERT_TRUE(multipart);
  EXPECT_EQ(multipart->status, 400);
}

TEST_F(ServiceTest, CommandBodiesOverTheLimitAreRefused) {
  const std::string head = R"({"c":"b","d":")", tail = "\"}";
  // The filler takes what the fixed parts leave, so the whole body is exactly kBodyMax bytes long.
  std::string body = head + std::string(kBodyMax - head.size() - tail.size(), 'x') + tail;
  auto res = post("/api/c", body, auth());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << "exactly at the limit";
  EXPECT_EQ(res->body, "ok");
  // The extra character goes inside the string value, so the JSON stays valid and size is the only
  // reason to refuse it.
  body.insert(head.size(), "x");
  res = post("/api/c", body, auth());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413) << "one byte over";
}

TEST_F(ServiceTest, CommandKeysIgnoreLetterCaseAndUnknownCommandsAnswerNothing) {
  auto res = post("/api/c", R"({"C":"b","D":"x","other":5})", auth());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "ok");
  // command itself expects status 200, so an unknown command is an empty success and not an error.
  EXPECT_EQ(command("no-such-command"), "");
  EXPECT_EQ(command(""), "");
}

TEST_F(ServiceTest, ConnectionStaysUsableAfterAnOversizedBody) {
  auto c = client();
  // Keep-alive lets the requests share one connection. Body bytes the server left unread would
  // then be taken for the start of the next request.
  c.set_keep_alive(true);
  std::string body = R"({"visible":true,"pad":")" + std::string(kPollBodyMax + 10, 'x') + "\"}";
  for (int i = 0; i < 3; ++i) {
    auto res = c.Post("/api/poll", auth(), body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  // A normal poll after three oversized ones shows that the stream is still in step.
  auto small = c.Post("/api/poll", auth(), "{}", "application/json");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->body, "{\"act\":\"\",\"seq\":0}\n");
}

}  // namespace
}  // namespace vq
