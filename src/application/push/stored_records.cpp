/*
 * Totals the held counts, builds the JSON trees of the held and skip summaries, and reads a run's
 * pauses from JSON text.
 */
#include "application/push/stored_records.hpp"

namespace qx::app::push {
namespace {

Json count_map_value(const CountMap& counts) {
  Json out = Json::object();
  for (const auto& [name, n] : counts) out[name] = n;
  return out;
}

}  // namespace

std::uint64_t count_records(const HeldSummary& held) {
  // The sum is 64 bits wide because adding several 32-bit counts could overflow their own type.
  std::uint64_t total = 0;
  for (const CountMap* m : {&held.stock, &held.order, &held.unknown_type, &held.awaiting_number})
    for (const auto& [name, n] : *m) total += n;
  return total;
}

Json held_summary_to_value(const HeldSummary& held) {
  Json out = Json::object();
  out["awaiting_number"] = count_map_value(held.awaiting_number);
  out["order"] = count_map_value(held.order);
  out["stock"] = count_map_value(held.stock);
  out["unknown_type"] = count_map_value(held.unknown_type);
  return out;
}

Json skip_summary_to_value(const SkipSummary& skips) {
  Json out = Json::object();
  out["held"] = held_summary_to_value(skips.held);
  out["max_alterid"] = skips.max_alterid;
  out["no_ledger_lines"] = skips.no_ledger_lines;
  out["non_posting"] = skips.non_posting;
  out["optional"] = skips.optional;
  // Without a session the key is left out, not written as null.
  if (skips.session_id) out["session_id"] = *skips.session_id;
  return out;
}

bool read_pause_spans(qx::json::Cursor& c, std::vector<PauseSpan>& out) {
  using qx::json::TokenKind;
  if (c.peek().kind != TokenKind::BeginArray) return c.invalid_type("a sequence");
  c.next();
  // Drops earlier content, so the result holds just the pauses read here.
  out.clear();
  while (c.peek().kind != TokenKind::EndArray) {
    // Checked before the codec runs, so a pause written as an array is refused. On failure `out`
    // may already hold the pauses read before it.
    if (c.peek().kind != TokenKind::BeginObject) return c.invalid_type("struct PauseSpan");
    if (!qx::json::Codec<PauseSpan>::read(c, out.emplace_back())) return false;
  }
  c.next();
  return true;
}

}  // namespace qx::app::push
