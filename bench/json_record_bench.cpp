// Reading a 10 MB array of small records through the record kit (and the parsers under it),
// each against nlohmann's plain parse of the same bytes into its DOM, paired in one process
// (bench/paired.hpp): min and median of the candidate / nlohmann time ratio per pair.
//
// BM_KitVsSimdjsonOnDemand pairs the kit's read of the records with simdjson's on-demand
// reader filling the same records by hand (its padded copy of the text included, as the kit
// copies the text too): kit_x_simdjson_med, on a warm heap, is the goal's figure;
// kit_cold_x_simdjson_med beside it is the same with the allocator's defaults, and each
// side's minor page faults per run are printed too (see the bench itself).
#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/json/record.hpp"
#include "json_lines.hpp"
#include "paired.hpp"
#include "warm_heap.hpp"

namespace {

using qx::bench::Line;

const std::string& corpus() {
  static const std::string text = [] {
    std::string s = "[";
    for (int i = 0; s.size() < 10'000'000; ++i) {
      if (i) s += ',';
      s += R"({"id":)" + std::to_string(100000 + i) + R"(,"name":"Ledger )" + std::to_string(i) +
           R"(","note":)" + (i % 3 ? "null" : R"("paid in full \u2014 ok")") + R"(,"amount":)" +
           std::to_string(i % 1000) + "." + std::to_string(i % 100) + R"(,"active":)" +
           (i % 2 ? "true" : "false") + R"(,"tags":["a","bb"],"extra":{"x":1}})";
    }
    s += "]";
    return s;
  }();
  return text;
}

constexpr int kPairs = 7;

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// against_plain: `candidate` (one parse of the corpus) paired with nlohmann::json::parse.
template <class F>
void against_plain(benchmark::State& state, F candidate) {
  const std::string& text = corpus();
  qx::bench::PairFigures f;
  for (auto _ : state) {
    f = qx::bench::run_pairs(
        kPairs, [&] { return qx::bench::seconds_of([&] { candidate(text); }); },
        [&] {
          return qx::bench::seconds_of([&] {
            auto j = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(j);
          });
        });
  }
  qx::bench::report(state, "parse", f);
  state.counters["corpus_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_KitReadRecords(benchmark::State& state) {
  std::size_t n = 0;
  against_plain(state, [&](const std::string& text) {
    auto r = qx::json::read_text<std::vector<Line>>(text);
    if (!r) state.SkipWithError(r.error().message.c_str());
    n = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  });
  state.counters["records"] = static_cast<double>(n);
}
BENCHMARK(BM_KitReadRecords)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_KitParseToValue(benchmark::State& state) {
  against_plain(state, [](const std::string& text) {
    auto r = qx::json::parse(text);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_KitParseToValue)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_NlohmannOrderedParse(benchmark::State& state) {
  against_plain(state, [](const std::string& text) {
    auto j = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(j);
  });
}
BENCHMARK(BM_NlohmannOrderedParse)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The candidates under the kit, each with a handler that does nothing.
void BM_NlohmannSaxOnly(benchmark::State& state) {
  struct Null : nlohmann::json_sax<nlohmann::json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
      return false;
    }
  };
  against_plain(state, [](const std::string& text) {
    Null h;
    benchmark::DoNotOptimize(nlohmann::json::sax_parse(text, &h));
  });
}
BENCHMARK(BM_NlohmannSaxOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_RapidJsonInsituNumbersAsStrings(benchmark::State& state) {
  against_plain(state, [](const std::string& text) {
    std::string copy = text;
    rapidjson::InsituStringStream is(copy.data());
    rapidjson::BaseReaderHandler<> h;
    rapidjson::Reader reader;
    benchmark::DoNotOptimize(
        reader.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag |
                     rapidjson::kParseValidateEncodingFlag>(is, h));
  });
}
BENCHMARK(BM_RapidJsonInsituNumbersAsStrings)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Cold pairs first, with the allocator's defaults (large blocks mapped afresh and unmapped on
// each run, so each side pays for first touching what it allocates: 16-28 us a page on this
// machine); then, with the allocator told to keep and reuse its memory (no mapped blocks, no
// trimming) and one pair to warm it, the warm pairs: the headline. Registered after the nlohmann
// pairs, as the warm setting stays for the rest of the process.
void BM_KitVsSimdjsonOnDemand(benchmark::State& state) {
  if (!qx::bench::simdjson_lines_can_run()) {
    state.SkipWithError("simdjson's on-demand reader needs AVX2 here");
    return;
  }
  const std::string& text = corpus();
  std::size_t kit_n = 0, simd_n = 0;
  bool same = true;
  std::vector<double> kit_faults, simd_faults, cold_kit_faults, cold_simd_faults;
  auto kit = [&] {
    auto r = qx::json::read_text<std::vector<Line>>(text);
    kit_n = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  };
  auto simd = [&] {
    std::vector<Line> lines;
    same &= qx::bench::simdjson_lines(text, lines);
    simd_n = lines.size();
    benchmark::DoNotOptimize(lines);
  };
  auto timed_pairs = [&](std::vector<double>& kf, std::vector<double>& sf) {
    return qx::bench::run_pairs(
        kPairs,
        [&] {
          const long before = minor_faults();
          const double s = qx::bench::seconds_of(kit);
          kf.push_back(double(minor_faults() - before));
          return s;
        },
        [&] {
          const long before = minor_faults();
          const double s = qx::bench::seconds_of(simd);
          sf.push_back(double(minor_faults() - before));
          return s;
        });
  };
  qx::bench::PairFigures warm, cold;
  for (auto _ : state) {
    cold = timed_pairs(cold_kit_faults, cold_simd_faults);
    qx::bench::keep_freed_memory();
    kit();
    simd();
    warm = timed_pairs(kit_faults, simd_faults);
  }
  if (!same || kit_n == 0 || kit_n != simd_n) state.SkipWithError("the two reads disagree");
  state.SetLabel("kit_x_simdjson: warm heap (headline); kit_cold_x_simdjson: allocator defaults");
  state.counters["kit_x_simdjson_min"] = qx::bench::min_of(warm.ratios);
  state.counters["kit_x_simdjson_med"] = qx::bench::median_of(warm.ratios);
  state.counters["kit_ms_med"] = qx::bench::median_of(warm.side) * 1e3;
  state.counters["simdjson_ms_med"] = qx::bench::median_of(warm.baseline) * 1e3;
  state.counters["kit_cold_x_simdjson_min"] = qx::bench::min_of(cold.ratios);
  state.counters["kit_cold_x_simdjson_med"] = qx::bench::median_of(cold.ratios);
  state.counters["kit_cold_ms_med"] = qx::bench::median_of(cold.side) * 1e3;
  state.counters["simdjson_cold_ms_med"] = qx::bench::median_of(cold.baseline) * 1e3;
  state.counters["kit_faults_med"] = qx::bench::median_of(kit_faults);
  state.counters["simdjson_faults_med"] = qx::bench::median_of(simd_faults);
  state.counters["kit_cold_faults_med"] = qx::bench::median_of(cold_kit_faults);
  state.counters["simdjson_cold_faults_med"] = qx::bench::median_of(cold_simd_faults);
  state.counters["records"] = static_cast<double>(kit_n);
}
BENCHMARK(BM_KitVsSimdjsonOnDemand)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Where the kit's read of the corpus goes, on the warm heap the pairs above leave: simdjson's
// parse into its document (the quick tape), a bare walk of that tape's tokens (with the look
// for numbers the exact reader refuses, which ends it), that look alone, and the whole
// read_text into records (median of 15 runs each). Registered after the pairs, so that it
// runs on their warm heap.
void BM_KitTimeSplit(benchmark::State& state) {
  const std::string& text = corpus();
  constexpr int kRuns = 15;
  std::vector<double> tape_s, walk_s, check_s, read_s;
  std::size_t tokens = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      std::unique_ptr<qx::json::Tape> tape;
      tape_s.push_back(
          qx::bench::seconds_of([&] { tape = qx::json::Tape::from_text_quick(text); }));
      if (!tape) {
        state.SkipWithError("the quick tape refused the corpus");
        return;
      }
      walk_s.push_back(qx::bench::seconds_of([&] {
        qx::json::Cursor c(*tape);
        std::size_t n = 1;
        for (; c.peek().kind != qx::json::TokenKind::End; c.next()) ++n;
        tokens = n;
      }));
      check_s.push_back(
          qx::bench::seconds_of([&] { benchmark::DoNotOptimize(tape->quick_refused(true)); }));
      tape.reset();
      read_s.push_back(qx::bench::seconds_of([&] {
        auto r = qx::json::read_text<std::vector<Line>>(text);
        benchmark::DoNotOptimize(r);
      }));
    }
  }
  const double tape_ms = qx::bench::median_of(tape_s) * 1e3;
  const double read_ms = qx::bench::median_of(read_s) * 1e3;
  state.counters["quick_tape_ms_med"] = tape_ms;
  state.counters["walk_ms_med"] = qx::bench::median_of(walk_s) * 1e3;
  state.counters["number_check_ms_med"] = qx::bench::median_of(check_s) * 1e3;
  state.counters["read_text_ms_med"] = read_ms;
  state.counters["records_from_tape_ms"] = read_ms - tape_ms;
  state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_KitTimeSplit)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return qx::bench::run_benchmarks_reusing_freed_blocks(argc, argv);
}
