/*
 * Names the vault entries of a linked company and settles the alter id a run starts from. Each
 * name is a fixed prefix joined to the shortened GUID, so code that writes an entry and code that
 * reads it must both take the name from here. The watermark functions hold no state: one parses
 * stored text, one picks the start from the local and server values, and one checks that start
 * against the highest id seen in Tally.
 */
#include "application/push/push_keys.hpp"

#include <algorithm>
#include <charconv>

#include "common/text/ascii.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"
#include "telemetry/log.hpp"

namespace qx::app::push {
namespace {

constexpr std::string_view kTarget = "qx_application::push";

// Adds nothing between the two parts, so a prefix has to end in its own dot.
std::string key_of(std::string_view prefix, std::string_view guid) {
  std::string out(prefix);
  out += guid8(guid);
  return out;
}

}  // namespace

std::string guid8(std::string_view guid) { return text::truncate_chars(guid, 8); }

// These words are part of the stored names made by local_watermark_key, so changing one loses
// sight of the watermarks already stored.
std::string_view to_text(WatermarkSide side) {
  return side == WatermarkSide::Master ? "master" : "voucher";
}

std::string local_watermark_key(std::string_view guid, WatermarkSide side) {
  std::string out = key_of("push.local_wm.", guid);
  out += '.';
  out += to_text(side);
  return out;
}

std::string skip_summary_key(std::string_view guid) { return key_of("push.skips.", guid); }
std::string numbering_notes_key(std::string_view guid) { return key_of("push.numbering.", guid); }
std::string held_vouchers_key(std::string_view guid) { return key_of("push.held.", guid); }
std::string number_series_seeded_key(std::string_view guid) {
  return key_of("push.number_series_seeded.", guid);
}
std::string recheck_marker_key(std::string_view guid) {
  return key_of("push.ledger_repost_v1.", guid);
}
std::string restore_session_key(std::string_view guid) {
  return key_of("push.restore_session.", guid);
}
std::string backfill_due_key(std::string_view guid) { return key_of("push.backfill_due.", guid); }
std::string unsupported_types_key(std::string_view guid) {
  return key_of("push.unsupported_rts.", guid);
}
std::string unsent_watermark_key(std::string_view guid) { return key_of("push.unsent_wm.", guid); }
// Run::run reads both recon entries: balances are due when balances_asked is present, or when
// balances_on does not hold today's date.
std::string balances_on_key(std::string_view guid) { return key_of("recon.balances_on.", guid); }
std::string balances_asked_key(std::string_view guid) {
  return key_of("recon.balances_asked.", guid);
}

// Leaves out the two recon entries too. A new key needs the array size raised here and in the
// header. Companies that share guid8 lose their entries together.
std::array<std::string, 10> cleared_push_keys(std::string_view guid) {
  return {local_watermark_key(guid, WatermarkSide::Master),
          local_watermark_key(guid, WatermarkSide::Voucher),
          unsupported_types_key(guid),
          backfill_due_key(guid),
          skip_summary_key(guid),
          held_vouchers_key(guid),
          restore_session_key(guid),
          number_series_seeded_key(guid),
          recheck_marker_key(guid),
          unsent_watermark_key(guid)};
}

std::optional<std::int64_t> read_watermark_text(std::string_view text) {
  std::string_view t = text::trim(text);
  // One optional sign: from_chars takes "-" itself, so a "+" is dropped first, and a
  // second sign after it does not read.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) return std::nullopt;
  }
  if (t.empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be a number that fits: "12x" stops before its end and 9223372036854775808
  // is out of range, so both give none.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::int64_t starting_watermark(std::optional<std::int64_t> local,
                                std::optional<std::int64_t> server) {
  const std::int64_t s = server.value_or(0);
  // With local 120 and server 100 the run starts at 100, so 101 to 120 are sent again rather than
  // missed. With no server value the start is at most 0, whatever the local one says.
  return std::min(local.value_or(s), s);
}

std::int64_t check_watermark(WatermarkSide side, std::int64_t stored, std::int64_t high) {
  // Stored 500 with high 300 gives 0, while 300 with 300 stays 300. A high of 0 means no id was
  // seen, so 500 stays. Run::run takes a changed result as a rewind.
  if (high > 0 && stored > high) {
    QX_WARN(kTarget, "watermark above everything in Tally (restored backup?) — resending all",
            {"kind", std::string(to_text(side))}, {"since", stored}, {"tally_max", high});
    return 0;
  }
  return stored;
}

}  // namespace qx::app::push
