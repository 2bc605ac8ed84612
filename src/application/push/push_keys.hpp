// The push engine's vault entry names and the alter-id watermark rules.
//
// Every "push." entry of a linked Tally company ends in guid8, the first 8 characters of its
// GUID (so two companies whose GUIDs share them share the entries):
//
//   push::local_watermark_key(guid, push::WatermarkSide::Voucher)  //
//   "push.local_wm.1a2b3c4d.voucher" push::starting_watermark(local, server) // the lower of the
//   two push::check_watermark(WatermarkSide::Voucher, stored, high)     // 0 when stored > high > 0
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx::app::push {

// guid8: the first 8 characters (code points) of the GUID; a shorter GUID whole.
std::string guid8(std::string_view tally_company_guid);

enum class WatermarkSide { Master, Voucher };
std::string_view to_text(WatermarkSide side);  // "master", "voucher"

std::string local_watermark_key(std::string_view guid, WatermarkSide side);
std::string skip_summary_key(std::string_view guid);          // push.skips.
std::string numbering_notes_key(std::string_view guid);       // push.numbering.
std::string held_vouchers_key(std::string_view guid);         // push.held.
std::string number_series_seeded_key(std::string_view guid);  // push.number_series_seeded.
std::string recheck_marker_key(std::string_view guid);        // push.ledger_repost_v1.
std::string restore_session_key(std::string_view guid);       // push.restore_session.
std::string backfill_due_key(std::string_view guid);          // push.backfill_due.
std::string unsupported_types_key(std::string_view guid);     // push.unsupported_rts.
std::string unsent_watermark_key(std::string_view guid);      // push.unsent_wm.
std::string balances_on_key(std::string_view guid);           // recon.balances_on.
std::string balances_asked_key(std::string_view guid);        // recon.balances_asked.

// cleared_push_keys: the entries dropped with a company's link, every "push." entry but the
// numbering notes.
std::array<std::string, 10> cleared_push_keys(std::string_view guid);

// read_watermark_text: a stored watermark, trimmed and read as a signed 64-bit decimal
// (an optional sign); none when it does not read.
std::optional<std::int64_t> read_watermark_text(std::string_view text);

// starting_watermark: the lower of the local watermark (the server's when absent) and the
// server's (0 when the configuration has none).
std::int64_t starting_watermark(std::optional<std::int64_t> local,
                                std::optional<std::int64_t> server);

// check_watermark: 0 (with the warning "watermark above everything in Tally (restored
// backup?) — resending all") when the high mark is above 0 and the stored watermark above it;
// otherwise the stored watermark.
std::int64_t check_watermark(WatermarkSide side, std::int64_t stored, std::int64_t high);

}  // namespace qx::app::push
