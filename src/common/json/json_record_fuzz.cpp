// Fuzz target of the text reader: arbitrary bytes must never crash, hang or break the invariants
// (a parsed value written and parsed again gives the same text; every failure has a text; a
// walk of the quick tape that ends well meets the exact tape's tokens, and a record read on it
// is the one read on the exact tape).
//
// A libFuzzer target, built with QX_BUILD_FUZZ (scripts/fuzz.sh):
//   json_record_fuzz -max_total_time=600 corpus/
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool same_token(const qx::json::Tape& qt, const qx::json::Token& q, const qx::json::Tape& et,
                const qx::json::Token& e) {
  using qx::json::TokenKind;
  if (q.kind != e.kind) return false;
  switch (e.kind) {
    case TokenKind::Bool:
      return q.boolean == e.boolean;
    case TokenKind::UInt:
    case TokenKind::NegInt:
    case TokenKind::Float:
      return std::memcmp(&q.u, &e.u, sizeof q.u) == 0;
    case TokenKind::String:
    case TokenKind::Key:
      return qt.text(q) == et.text(e);
    default:
      return true;
  }
}

void quick_as_exact(std::string_view text) {
  using qx::json::TokenKind;
  auto quick = qx::json::Tape::from_text_quick(text);
  if (!quick) return;
  std::vector<qx::json::Token> walked;
  qx::json::Cursor c(*quick);
  for (; c.peek().kind != TokenKind::End && c.peek().kind != TokenKind::Error; c.next())
    walked.push_back(c.peek());
  if (c.peek().kind == TokenKind::Error) return;
  walked.push_back(c.peek());
  auto exact = qx::json::Tape::from_text(text);
  check(walked.size() == exact->tokens.size(), "quick walk has the exact token count", text);
  for (std::size_t i = 0; i < walked.size(); ++i)
    check(same_token(*quick, walked[i], *exact, exact->tokens[i]), "quick token is exact", text);
}

// A record read on the quick tape (its readers' typed reads) is the one read on the exact tape.
void quick_record_as_exact(std::string_view text) {
  auto quick = qx::json::Tape::from_text_quick(text);
  if (!quick) return;
  qx::json::Cursor c(*quick);
  Outer from_quick{};
  if (!qx::json::Codec<Outer>::read(c, from_quick) || c.peek().kind != qx::json::TokenKind::End)
    return;
  auto exact = qx::json::Tape::from_text(text);
  qx::json::Cursor x(*exact);
  Outer from_exact{};
  check(qx::json::Codec<Outer>::read(x, from_exact) && x.peek().kind == qx::json::TokenKind::End,
        "a record read on the quick tape reads on the exact tape", text);
  check(qx::json::write(from_quick) == qx::json::write(from_exact),
        "a record read on the quick tape is the exact tape's", text);
}

void one_input(std::string_view text) {
  quick_as_exact(text);
  quick_record_as_exact(text);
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
