// Reading a 10 MB array of small records through the record kit, against nlohmann's plain parse
// of the same bytes into its DOM. Prints the medians and the kit / plain ratio.
#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/json/record.hpp"

namespace {

struct Line {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> note;
  double amount = 0;
  bool active = false;
  std::vector<std::string> tags;
};
inline auto json_record(const Line*) {
  using namespace qx::json;
  return record<Line>("Line", field("id", &Line::id), field("name", &Line::name),
                      field("note", &Line::note), field("amount", &Line::amount),
                      field("active", &Line::active).defaulted(),
                      field("tags", &Line::tags).defaulted());
}

const std::string& corpus() {
  static const std::string text = [] {
    std::string s = "[";
    for (int i = 0; s.size() < 10'000'000; ++i) {
      if (i) s += ',';
      s += R"({"id":)" + std::to_string(100000 + i) + R"(,"name":"Ledger )" + std::to_string(i) +
           R"(","note":)" + (i % 3 ? "null" : R"("paid in full \u2014 ok")") +
           R"(,"amount":)" + std::to_string(i % 1000) + "." + std::to_string(i % 100) +
           R"(,"active":)" + (i % 2 ? "true" : "false") + R"(,"tags":["a","bb"],"extra":{"x":1}})";
    }
    s += "]";
    return s;
  }();
  return text;
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_NlohmannOrderedParse(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    auto j = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannOrderedParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// The candidates under the kit, each with a handler that does nothing.
void BM_NlohmannSaxOnly(benchmark::State& state) {
  const std::string& text = corpus();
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
  for (auto _ : state) {
    Null h;
    benchmark::DoNotOptimize(nlohmann::json::sax_parse(text, &h));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannSaxOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_RapidJsonInsituNumbersAsStrings(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    std::string copy = text;
    rapidjson::InsituStringStream is(copy.data());
    rapidjson::BaseReaderHandler<> h;
    rapidjson::Reader reader;
    benchmark::DoNotOptimize(
        reader.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag |
                     rapidjson::kParseValidateEncodingFlag>(is, h));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RapidJsonInsituNumbersAsStrings)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_KitReadRecords(benchmark::State& state) {
  const std::string& text = corpus();
  std::size_t n = 0;
  for (auto _ : state) {
    auto r = qx::json::read_text<std::vector<Line>>(text);
    if (!r) state.SkipWithError(r.error().message.c_str());
    n = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["records"] = static_cast<double>(n);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_KitReadRecords)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_KitParseToValue(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    auto r = qx::json::parse(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_KitParseToValue)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// Keeps the medians so that the ratio can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.aggregate_name == "median") medians_[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto get = [&](const char* n) { return medians_.count(n) ? medians_[n] : 0.0; };
    const double plain = get("BM_NlohmannParse");
    if (plain > 0) {
      std::printf("\nmedian ratios against nlohmann::json::parse (%.1f ms, %.1f MB):\n", plain,
                  static_cast<double>(corpus().size()) / 1e6);
      for (const auto& [name, t] : medians_) std::printf("  %-40s %.2fx\n", name.c_str(), t / plain);
    }
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
