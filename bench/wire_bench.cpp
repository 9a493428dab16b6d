// Host relay path: sealing a presence frame, and taking in frames from several brokers.
#include <benchmark/benchmark.h>

#include "core/app.h"

using namespace vq;

namespace {

const std::string kSecret = "Qm8ssj66fbPyDPVoXF3frd";

void BM_EncFrameHello(benchmark::State& state) {
  Room room = newRoom({kSecret, "chat", 0, false});
  ojson hello = {{"t", "hello"}, {"id", "bWVtYmVy"}, {"name", "Ann"}, {"re", false}, {"mv", 0}};
  for (auto _ : state) benchmark::DoNotOptimize(encFrame(room, hello));
}
BENCHMARK(BM_EncFrameHello);

// One object of the given body size, cut into 40000-byte parts, delivered by three brokers.
void BM_OnPublishThreeCopies(benchmark::State& state) {
  // Built directly rather than through newApp, so no config.json is read and the chat below is the
  // only one.
  App app;
  app.cfg.Chats = std::vector<Chat>{{kSecret, "chat", 0, false}};
  app.rebuildRoomsLocked();
  Room room = app.rooms.begin()->second;
  Bytes body = sealBody(room.aead, crypto::randomArray<12>(), R"({"t":"msg","text":"x"})",
                        Bytes(static_cast<size_t>(state.range(0)), 1));
  // Rounds up so that a short last part counts: a 100000-byte tail plus the sealing overhead needs
  // three parts of 40000.
  size_t count = (body.size() + kChunk - 1) / kChunk;
  std::uint64_t n = 0;
  for (auto _ : state) {
    std::vector<Bytes> frames;
    ++n;
    for (size_t i = 0; i < count; ++i) {
      Bytes f(8);
      // The pass number goes in low byte first, so 258 starts 2, 1, 0. It must differ on each
      // pass, because onPublish drops ids already in done.
      for (int b = 0; b < 8; ++b) f[b] = static_cast<std::uint8_t>(n >> (8 * b));
      putU16(f, static_cast<std::uint16_t>(i));
      putU16(f, static_cast<std::uint16_t>(count));
      size_t from = i * kChunk, to = std::min(body.size(), from + kChunk);
      f.insert(f.end(), body.begin() + from, body.begin() + to);
      frames.push_back(std::move(f));
    }
    int got = 0;
    // The first copy completes at its last part; the other two find the id in done and give
    // nothing, so the sum is one.
    for (int copy = 0; copy < 3; ++copy)
      for (auto& f : frames) got += app.onPublish(room.Topic, f).has_value();
    if (got != 1) state.SkipWithError("not delivered exactly once");
    // No sweep runs here, so the map would otherwise grow by one key per pass.
    if (app.done.size() > 100000) app.done.clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_OnPublishThreeCopies)->Arg(200)->Arg(100000)->Arg(900 * 1024);

}  // namespace
