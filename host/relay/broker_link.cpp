/*
 * Keeps the link to one MQTT broker up by running sessions one after another, with a delay after
 * each. brokerLoop hands a session the topic list and the generation it belongs to. The session
 * dials, sends CONNECT, subscribes once the CONNACK accepts it, and reads packets on the calling
 * thread while pingTask runs on a second one. The two share the connection and a SessionStop: the
 * ping task ends the session by closing the connection, and the session ends the ping task with
 * stop().
 */
#include "relay/broker_link.h"

#include <condition_variable>
#include <sstream>
#include <thread>

#include "core/log.h"
#include "relay/mqtt_packets.h"

namespace vq {

namespace {

using namespace std::chrono_literals;

// The session's end, shared with its ping task.
struct SessionStop {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  void stop() {
    // Set under the mutex, so the ping task cannot test the flag, miss the notification and still
    // go to sleep.
    std::lock_guard lock(mu);
    stopped = true;
    cv.notify_all();
  }
};

std::string refusedText(ByteView body) {
  std::ostringstream s;
  s << "connection refused ([";
  for (size_t i = 0; i < body.size(); ++i) s << (i ? " " : "") << static_cast<int>(body[i]);
  s << "])";
  return s.str();
}

// Every pingEvery: a changed room generation closes the link (to resubscribe), else PINGREQ.
// Quitting closes it too. Waits in short slices so that quit is seen promptly.
void pingTask(App& app, std::shared_ptr<wsConn> conn, long long gen, std::shared_ptr<SessionStop> stop,
              std::chrono::milliseconds every) {
  auto due = std::chrono::steady_clock::now() + every;
  for (;;) {
    {
      std::unique_lock lock(stop->mu);
      stop->cv.wait_for(lock, std::min<std::chrono::milliseconds>(every, 200ms),
                        [&] { return stop->stopped; });
      if (stop->stopped) return;
    }
    if (app.quit.isClosed()) {
      conn->close();
      return;
    }
    if (std::chrono::steady_clock::now() < due) continue;
    // Counted from the last due time, not from now, so late wake-ups do not add up.
    due += every;
    if (app.curGen() != gen) {
      conn->close();
      return;
    }
    if (conn->writeFrame(kWsBinary, mqPingReq())) {
      conn->close();
      return;
    }
  }
}

}  // namespace

net::Error session(App& app, const std::string& url, const std::vector<std::string>& topics, long long gen,
                   const BrokerLinkDeps& deps) {
  auto dialed = deps.dial ? deps.dial(url) : dialWS(url);
  if (!dialed.ok()) return dialed.err;
  std::shared_ptr<wsConn> conn = dialed.value;

  std::string token;
  {
    std::lock_guard lock(app.mu);
    token = app.cfg.Token;
  }
  if (auto err = conn->writeFrame(kWsBinary, mqConnect(mqClientId(token, url)))) {
    conn->close();
    return err;
  }
  Bytes subscribe = mqSubscribe(topics);

  auto stop = std::make_shared<SessionStop>();
  // From here on every way out must reach the join below: destroying a thread that is still
  // joinable ends the program.
  std::thread ping(pingTask, std::ref(app), conn, gen, stop, deps.pingEvery);

  mqReader reader;
  bool connected = false;
  net::Error end;
  // A packet begun in one message must be finished within one read time-out, however many other
  // messages (PINGRESPs) arrive meanwhile: a broker that never sends the rest is given up on.
  net::Deadline packetBy;
  for (;;) {
    auto msg = conn->readMsg(packetBy);
    if (!msg.ok()) {
      end = msg.err;
      break;
    }
    reader.feed(msg.value);
    while (auto p = reader.next()) {
      switch (p->first >> 4) {
        case 2:  // CONNACK
          // Byte 1 is the return code, 0 meaning accepted. The break inside leaves only the
          // switch; the tests of end further down leave the two loops.
          if (p->body.size() < 2 || p->body[1] != 0) {
            end = net::Error::other(refusedText(p->body));
            break;
          }
          if (auto err = conn->writeFrame(kWsBinary, subscribe)) {
            end = err;
            break;
          }
          connected = true;
          break;
        case 3: {  // PUBLISH
          if (!connected) break;
          auto pub = mqParsePublish(p->first, p->body);
          if (!pub) break;
          if (pub->qos == 1) conn->writeFrame(kWsBinary, mqAck(0x40, *pub->packetId));
          // At QoS 2 the payload is still handed on at once, without waiting for the PUBREL.
          if (pub->qos >= 2) conn->writeFrame(kWsBinary, mqAck(0x50, *pub->packetId));
          if (deps.deliver) deps.deliver(app, pub->topic, pub->payload);
          break;
        }
        case 6:  // PUBREL
          if (p->body.size() >= 2) conn->writeFrame(kWsBinary, mqAck(0x70, getU16(p->body.data())));
          break;
        case 9: {  // SUBACK: from now on this link carries our own publications
          std::lock_guard lock(app.mu);
          app.conns.insert(conn);
          break;
        }
        default:
          break;
      }
      if (end) break;
    }
    // next() gives nothing once tooLarge is set, so the inner loop ends without an error and the
    // flag is tested here.
    if (!end && reader.tooLarge) end = net::Error::other("packet too large");
    if (end) break;
    if (!reader.pending())
      packetBy.reset();
    else if (!packetBy)
      packetBy = conn->clock->now() + conn->timeouts.read;
  }
  {
    std::lock_guard lock(app.mu);
    app.conns.erase(conn);
  }
  // The join comes last: stop() wakes a waiting ping task, and closing the connection makes a
  // blocked ping write fail.
  stop->stop();
  conn->close();
  ping.join();
  if (app.curGen() != gen) return {};  // closed to pick up a new chat list: not worth a log line
  return end;
}

std::chrono::seconds RetryDelay::afterSession(std::chrono::steady_clock::duration lasted) {
  constexpr auto shortOutage = 300s;
  constexpr auto shortCap = 4s;
  if (lasted > 60s) {
    next = 1s;
    failing = 0s;
  }
  failing += std::chrono::duration_cast<std::chrono::seconds>(lasted);
  auto wait = failing < shortOutage ? std::min(next, shortCap) : next;
  // The wait counts as failing time before the next step is chosen. With sessions that fail at
  // once the waits are 1, 2, 4, 4 and so on; the 4 s wait that takes failing from 299 to 303 sets
  // next to 8, and 16, 32, 64 and 96 follow.
  failing += wait;
  if (failing < shortOutage) {
    if (next < shortCap) next *= 2;
  } else {
    next = std::min(std::max(next, shortCap) * 2, std::chrono::seconds{96});
  }
  return wait;
}

// deps is a copy, so the defaults filled in here stay local. The runSession default refers to that
// copy, which lives as long as the loop.
void brokerLoop(App& app, const std::string& url, BrokerLinkDeps deps) {
  if (!deps.wait) deps.wait = [&app](std::chrono::milliseconds d) { return app.quit.waitFor(d); };
  if (!deps.runSession)
    deps.runSession = [&app, &deps](const std::string& u, const std::vector<std::string>& t, long long g) {
      return session(app, u, t, g, deps);
    };
  RetryDelay delay;
  while (!app.quit.isClosed()) {
    // Taken together, so that the session compares against the generation its own topics came
    // from.
    auto [topics, gen] = app.topics();
    if (topics.empty()) {
      if (deps.wait(deps.noChatsWait)) return;
      continue;
    }
    auto started = std::chrono::steady_clock::now();
    if (auto err = deps.runSession(url, topics, gen)) logLine("relay " + url + ": " + err.text);
    if (deps.wait(delay.afterSession(std::chrono::steady_clock::now() - started))) return;
  }
}

}  // namespace vq
