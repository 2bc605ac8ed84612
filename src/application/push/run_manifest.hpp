// The run manifest: every push run's proof, in paise, of what Tally held when the run read
// it (live vouchers with their ledger legs and cost-centre shares, ledger balances, stock
// closing figures, cost centres), queued locally and later sent to the cloud in chunks.
//
//   auto built = push::build_run_manifest(vouchers, masters, today);
//   manifest.header.skip_summary = push::manifest_skip_summary(push::skip_summary_to_value(skips),
//                                                              built.counts);
//   manifest.header.chunks_expected = push::chunks_expected(vouchers, balances, stock);
//   ports::QueuedManifest row = push::serialize_run_manifest(manifest, company_id, now);
//
// Pure: the caller passes the run's today and the current time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/push/manifest_records.hpp"
#include "application/push/voucher_classes.hpp"
#include "application/push/voucher_records.hpp"
#include "ports/push_store.hpp"
#include "ports/recon_manifest.hpp"
#include "ports/tally_records.hpp"

namespace qx::app::push {

inline constexpr std::size_t kManifestChunk = 500;

// amount_to_paise: the magnitude of a Tally amount text in paise ("1,234.567" gives 123457:
// the third decimal rounds half up, later digits are ignored but must be digits). Blank, a
// lone sign or a lone comma read as 0; anything else that is not digits (with one ".") does
// not read, nor does a value past the signed 64-bit range.
std::optional<std::int64_t> amount_to_paise(std::string_view text);

// ManifestCounts: what became of the vouchers a manifest read.
struct ManifestCounts {
  std::uint32_t live = 0;
  std::uint32_t cancelled = 0;
  std::uint32_t optional = 0;
  std::uint32_t non_posting = 0;
  std::uint32_t no_ledger_lines = 0;
  std::uint32_t held = 0;

  bool operator==(const ManifestCounts&) const = default;
};

// AmountIssue: an amount text that did not read. A leg or cost share whose amount does not
// read is left out of the sums (a voucher whose own total does not read is listed with 0).
struct AmountIssue {
  std::string external_id;            // the voucher's GUID
  std::optional<std::string> number;  // its number, for the user to find it
  std::string where;                  // "ledger" or "cost_centre"
  std::string name;                   // the ledger or cost centre
  std::string amount;                 // the text that did not read

  bool operator==(const AmountIssue&) const = default;
};

struct ManifestBuild {
  std::vector<ports::ManifestVoucher> vouchers;
  ManifestCounts counts;
  std::vector<AmountIssue> issues;
};

// build_run_manifest: one entry per GUID (the highest alter id, the first on a tie, at its
// place in the read order); skipped, cancelled and held vouchers are counted, not listed.
// Rows must have been through attach_voucher_type.
ManifestBuild build_run_manifest(const std::vector<ports::TallyVoucher>& rows,
                                 const MasterIndex& masters, std::chrono::year_month_day today);

// manifest_skip_summary: the run's skip summary value without "held" and "session_id", with
// "in_read" holding the six counts; an empty object when the value is not one.
Json manifest_skip_summary(const Json& skip_summary, const ManifestCounts& counts);

// build_manifest_balances: one balance per row, in row order, with the parent group of the
// ledger (found by GUID, else by name) without control characters, trimmed.
std::vector<ports::ManifestBalance> build_manifest_balances(
    const std::vector<ports::LedgerBalance>& rows, const std::vector<ports::TallyLedger>& ledgers);

// drop_blank_names: the stock items whose name is not blank, as manifest items.
std::vector<ports::ManifestStockItem> drop_blank_names(
    const std::vector<ports::TallyStockItem>& items);

// narrow_record_list: the cost centres without their alter ids.
std::vector<ports::ManifestCostCentre> narrow_record_list(
    const std::vector<ports::TallyCostCentre>& centres);

// is_pinned: both counter pairs were read and are equal in both counters.
bool is_pinned(const std::optional<ports::AlterIdPair>& w0,
               const std::optional<ports::AlterIdPair>& w1);

// chunks_expected: the most chunks of 500 any list fills, at least 1, at most 4294967295.
std::uint32_t chunks_expected(std::size_t vouchers, std::size_t balances, std::size_t stock_items);

// serialize_run_manifest: the queued row: the manifest's JSON text, due now.
ports::QueuedManifest serialize_run_manifest(const RunManifest& manifest, std::int64_t company_id,
                                             ports::UtcTime now);

// serialize_run_manifest (voucher texts): the same row for a manifest whose vouchers are held
// as their JSON texts (`json::write` of each, in order) rather than in `manifest.vouchers`,
// which must be empty. The texts are let go as they are joined.
ports::QueuedManifest serialize_run_manifest(const RunManifest& manifest,
                                             std::vector<std::string>&& voucher_texts,
                                             std::int64_t company_id, ports::UtcTime now);
// serialize_run_manifest (joined texts): the same, the texts joined by commas in one buffer,
// which becomes the row's text.
ports::QueuedManifest serialize_run_manifest(const RunManifest& manifest,
                                             std::string&& voucher_texts, std::int64_t company_id,
                                             ports::UtcTime now);

// ManifestAround: the queued row of a manifest whose vouchers are stored apart, its text
// being the manifest's up to the voucher list's first entry; `tail` is the text after its
// last one. Joined around the list's entries (JSON texts with commas between), they make the
// manifest's text.
struct ManifestAround {
  ports::QueuedManifest row;
  std::string tail;
};

// serialize_manifest_around: that row for a manifest with no vouchers of its own; none when
// `manifest.vouchers` is not empty.
std::optional<ManifestAround> serialize_manifest_around(const RunManifest& manifest,
                                                        std::int64_t company_id,
                                                        ports::UtcTime now);

}  // namespace qx::app::push
