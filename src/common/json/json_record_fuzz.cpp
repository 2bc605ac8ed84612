// Fuzz target of the text reader: arbitrary bytes must never crash, hang or break the invariants
// (a parsed value written and parsed again gives the same text; every failure has a text).
//
// Built with QX_BUILD_FUZZ. Under libFuzzer the entry point is LLVMFuzzerTestOneInput; built
// with g++ (which has no libFuzzer) `main` runs a mutation loop of its own for a time budget:
//   json_record_fuzz [seconds=60] [seed]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/json/readers.hpp"
#include "common/json/record.hpp"

namespace {

struct Inner {
  std::uint32_t n = 0;
  std::optional<std::string> s;
};
inline auto json_record(const Inner*) {
  using namespace qx::json;
  return record<Inner>("Inner", field("n", &Inner::n).defaulted(), field("s", &Inner::s));
}

struct Outer {
  std::int64_t id = 0;
  std::string name;
  std::vector<Inner> items;
  std::optional<qx::Json> extra;
  qx::json::RawJson raw;
  std::optional<std::string> access;
  std::map<std::string, double> m;
};
inline auto json_record(const Outer*) {
  using namespace qx::json;
  return record<Outer>(
      "Outer", field("id", &Outer::id), field("name", &Outer::name).alias("n").defaulted(),
      field("items", &Outer::items).null_tolerant(), field("extra", &Outer::extra),
      field("raw", &Outer::raw).defaulted(),
      field("access", &Outer::access).read_with(qx::json::deserialize_lenient_string).defaulted(),
      field("m", &Outer::m).defaulted());
}

void check(bool ok, const char* what, std::string_view input) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\ninput (%zu bytes): %.*s\n", what, input.size(),
               static_cast<int>(input.size()), input.data());
  std::abort();
}

void one_input(std::string_view text) {
  auto rec = qx::json::read_text<Outer>(text);
  check(rec || !rec.error().message.empty(), "record failure without text", text);
  if (rec) {
    const std::string out = qx::json::write(*rec);
    check(qx::json::read_text<Outer>(out).has_value(), "written record reads back", text);
  }
  auto raws = qx::json::read_text<std::vector<qx::json::RawJson>>(text);
  if (raws)
    for (const auto& r : *raws) check(qx::json::parse(r.text()).has_value(), "raw is JSON", text);
  auto value = qx::json::parse(text);
  check(value || !value.error().message.empty(), "parse failure without text", text);
  if (value) {
    const std::string once = qx::json::write_compact(*value);
    auto again = qx::json::parse(once);
    check(again.has_value(), "written value parses", text);
    check(qx::json::write_compact(*again) == once, "value round trip", text);
    (void)qx::json::read_value<Outer>(*value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  one_input(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

#ifndef QX_LIBFUZZER
int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  const unsigned seed =
      argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : std::random_device{}();
  std::mt19937 rng(seed);
  const std::vector<std::string> seeds = {
      R"({"id":1,"name":"a","items":[{"n":2,"s":"x"},[3,null]],"extra":{"b":[1.5e3,-0,true]},"raw":{"k":"\u00e9\/"},"access":false,"m":{"a":1}})",
      R"([1,"n",null,null,[],"view"])",
      "{\"id\":-9223372036854775808,\"n\":\"\\ud83d\\ude00\",\"m\":{\"x\":1e-400}}",
      "[[[[[[[[[[]]]]]]]]]]",
      "\"\xe2\x82\xac\"",
  };
  const std::string alphabet = "{}[]:,\"\\ -+.eE0123456789truefalsnl\t\n\r\x01\xff\xc3\xa9u";
  auto mutate = [&](std::string s) {
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
      switch (rng() % 6) {
        case 0:  // insert a byte from the alphabet
          s.insert(s.begin() + static_cast<long>(pos), alphabet[rng() % alphabet.size()]);
          break;
        case 1:  // delete a run
          if (pos < s.size()) s.erase(pos, 1 + rng() % 4);
          break;
        case 2:  // flip a bit
          if (pos < s.size()) s[pos] = static_cast<char>(s[pos] ^ (1 << (rng() % 8)));
          break;
        case 3:  // a random byte
          if (pos < s.size()) s[pos] = static_cast<char>(rng() % 256);
          break;
        case 4: {  // duplicate a slice (repeated keys, deep nesting)
          if (s.empty()) break;
          const std::size_t a = rng() % s.size();
          const std::size_t n = 1 + rng() % std::min<std::size_t>(16, s.size() - a);
          s.insert(pos, s.substr(a, n));
          break;
        }
        default:  // truncate
          s.resize(pos);
      }
    }
    return s;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::string> pool = seeds;
  unsigned long runs = 0;
  while (std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 1000; ++i, ++runs) {
      std::string input = mutate(pool[rng() % pool.size()]);
      if (runs % 97 == 0)
        input = std::string(rng() % 300, static_cast<char>(rng() % 2 ? '[' : '{'));
      one_input(input);
      // Keep inputs that still parse as new starting points, so mutations go deeper.
      if (pool.size() < 4096 && input.size() < 4096 && qx::json::parse(input))
        pool.push_back(input);
    }
  }
  std::printf("json_record_fuzz: %lu inputs in %.0f s (seed %u), pool %zu, no failures\n", runs,
              seconds, seed, pool.size());
  return 0;
}
#endif
