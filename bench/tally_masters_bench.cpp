// Reading the ledger masters of a synthetic 20,000-ledger company from the fake Tally over
// loopback HTTP: the whole operation, and its parts (the HTTP exchange, the bare event walk
// of our reader, the walk with record building), against a bare pugixml parse of the same
// bytes. Prints medians, the split and the parse throughput.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdio>
#include <memory>
#include <pugixml.hpp>

#include "adapters/tally/master_readers.hpp"
#include "adapters/tally/tally_client.hpp"
#include "adapters/tally/xml_reader.hpp"
#include "testing/fake_tally.hpp"
#include "testing/synthetic_company.hpp"

namespace {

using namespace qx::adapters::tally;

// Drives one coroutine to its end on the calling thread, with an io_context of its own. run()
// returns once the task has finished, so get() finds its result ready and rethrows whatever the
// task threw. Calling get() before run() would wait forever, since no other thread drives the
// context.
template <class T>
T run_task(qx::Task<T> task) {
  boost::asio::io_context io;
  auto fut = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.run();
  return fut.get();
}

// One server, one client and one copy of the reply shared by the benchmarks. Members are destroyed
// in reverse order, so the client goes before the server it talks to.
struct Fixture {
  qx::testing::SyntheticCompany books{{.ledgers = 20000}};
  qx::testing::FakeTally tally;
  std::string reply;
  TallyClientPtr client;

  Fixture() {
    books.install(tally);
    tally.start();
    reply = books.ledgers_reply();
    // The port is asked for after start(), and the client is built for that port.
    auto config = TallyHostConfig::make("127.0.0.1", static_cast<std::uint16_t>(tally.port()));
    client = *TallyClient::create(*config);
  }
};

// Built on the first call and kept until exit, so repetitions reuse the same data and server.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PullMastersWhole(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto ledgers = run_task(f.client->pull_masters_since("Synthetic Traders & Co", std::nullopt));
    if (!ledgers || ledgers->size() != 20000) state.SkipWithError("wrong ledger count");
    benchmark::DoNotOptimize(ledgers);
  }
}

// The operation's own steps, timed one by one within each iteration: the HTTP exchange
// (send_envelope: transfer, UTF-8 check, reply check), reading the records, releasing them.
void BM_PullMastersSplit(benchmark::State& state) {
  auto& f = fixture();
  using clock = std::chrono::steady_clock;
  auto ms = [](clock::time_point a, clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  double http_ms = 0, read_ms = 0, free_ms = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    auto text = run_task(f.client->send_envelope(
        "<ENVELOPE><HEADER><ID>QXLedgers</ID></HEADER></ENVELOPE>", std::chrono::seconds(30)));
    auto t1 = clock::now();
    // Held by pointer so that reset() can destroy the records between t2 and t3. A plain local
    // would live to the end of the iteration, after t3, and its release would be missing from
    // free_ms.
    auto list = std::make_unique<ReadList<qx::ports::TallyLedger>>(read_ledgers(*text));
    auto t2 = clock::now();
    benchmark::DoNotOptimize(list);
    list.reset();
    text = {};
    auto t3 = clock::now();
    http_ms += ms(t0, t1);
    read_ms += ms(t1, t2);
    free_ms += ms(t2, t3);
  }
  const double n = static_cast<double>(state.iterations());
  // The sums become means per iteration: 10 iterations totalling 500 ms of exchange give 50.
  state.counters["http_ms"] = http_ms / n;
  state.counters["read_ms"] = read_ms / n;
  state.counters["free_ms"] = free_ms / n;
}

void BM_HttpOnly(benchmark::State& state) {
  auto& f = fixture();
  const std::string envelope = "<ENVELOPE><HEADER><ID>QXLedgers</ID></HEADER></ENVELOPE>";
  for (auto _ : state) {
    auto text = run_task(f.client->send_envelope(envelope, std::chrono::seconds(30)));
    if (!text) state.SkipWithError("request failed");
    benchmark::DoNotOptimize(text);
  }
  // Throughput counts the reply's text once per iteration, without HTTP headers or the request.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.reply.size()));
}

// Builds no records, so its time taken from that of BM_ReadLedgers estimates what building them
// costs.
void BM_ReaderWalkOnly(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    XmlReader r(f.reply);
    std::size_t events = 0;
    // The last event ends the loop before the increment: two events and then the last give 2.
    for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) ++events;
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.reply.size()));
}

void BM_ReadLedgers(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto list = read_ledgers(f.reply);
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.reply.size()));
}

void BM_PugixmlParse(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    pugi::xml_document doc;
    // load_buffer parses a private copy, so the shared reply stays intact for the next iteration.
    // That copy, and the document's release at the end of the scope, are part of the time.
    auto result = doc.load_buffer(f.reply.data(), f.reply.size());
    if (!result) state.SkipWithError("pugixml failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.reply.size()));
}

// Nine repetitions are reported only as aggregates, the median among them, which one slow
// repetition barely moves.
#define QX_BENCH(fn) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)
QX_BENCH(BM_PullMastersWhole);
QX_BENCH(BM_PullMastersSplit);
QX_BENCH(BM_HttpOnly);
QX_BENCH(BM_ReaderWalkOnly);
QX_BENCH(BM_ReadLedgers);
QX_BENCH(BM_PugixmlParse);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // This first use of fixture() generates the company and starts the server before any benchmark
  // runs, which keeps that cost out of the first one's time.
  std::printf("reply size: %zu bytes, 20000 ledgers\n", fixture().reply.size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
