/*
 * Gives failed batches a second chance by refreshing their stored records from Tally and writing
 * them back as due. The entry point at the end picks the batches, passes the company gate, reads
 * the masters once for all of them and then handles one batch at a time. The two rebuild functions
 * do no reading of their own: they match records to the rows they are given by GUID and report the
 * highest alter id used. Nothing is sent from here; the store rows are the only output. Batches
 * are written one by one, so an error part way leaves the earlier ones already due.
 */
#include "application/push/batch_retry.hpp"

#include <algorithm>
#include <chrono>

#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/push/run_summary.hpp"
#include "application/push/voucher_classes.hpp"
#include "application/tally_link/gate.hpp"
#include "application/tally_link/push_run.hpp"
#include "application/tally_link/settings.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::push {
namespace {

// The pointer looks into `record` and is good only while that element lives unchanged. Null covers
// a non-object, a missing "guid" and one that is not text, which callers treat as "no match".
const std::string* guid_of(const Json& record) {
  if (!record.is_object()) return nullptr;
  auto it = record.find("guid");
  if (it == record.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// A value of another type counts as missing: "date": 20240401 as a number gives null. The pointer
// borrows from `object`.
const std::string* text_member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// A built record's text as a JSON element; the records are built by our own writers, so a text
// that does not read is a fault of ours and the old record is kept.
bool put_built(Json& slot, const std::string& text) {
  // The last argument turns parse exceptions off, so bad text comes back as a discarded value.
  // `slot` is assigned only after that check, which is how the old record survives a failure.
  auto parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return false;
  slot = std::move(parsed);
  return true;
}

// The invoice GUIDs a batch already carries: entry "ledger", allocation "name", "invoice_guid".
void add_carried_invoices(const Json& records, InvoiceGuids& out) {
  for (const auto& r : records) {
    // Reading a missing key with [] on a const JSON value is undefined, so `contains` has to come
    // first, here and for the allocations below.
    if (!r.is_object() || !r.contains("entries") || !r["entries"].is_array()) continue;
    for (const auto& entry : r["entries"]) {
      const std::string* ledger = text_member(entry, "ledger");
      if (!ledger || !entry.contains("bill_allocations") || !entry["bill_allocations"].is_array())
        continue;
      for (const auto& bill : entry["bill_allocations"]) {
        const std::string* name = text_member(bill, "name");
        const std::string* invoice = text_member(bill, "invoice_guid");
        // Ledger and bill name together form the key, since two ledgers can each have a bill of
        // the same name.
        if (name && invoice) out.insert_or_assign(*ledger, *name, *invoice);
      }
    }
  }
}

// Lets the retry skip Tally reads that none of its batches needs.
bool is_kind_of_resource(const std::vector<ports::PushBatch>& batches,
                         bool (*test)(std::string_view)) {
  return std::any_of(batches.begin(), batches.end(),
                     [&](const auto& b) { return test(b.resource_type); });
}

bool is_ledger_type(std::string_view rt) {
  return rt == "account" || rt == "client" || rt == "vendor";
}
// Defined by exclusion: a resource type that is not a master counts as a voucher type. The batch
// loop at the end splits on the same test, so the two must stay in step.
bool is_voucher_type(std::string_view rt) { return !is_master_resource_type(rt); }
bool is_number_series(std::string_view rt) { return rt == "number_series"; }

}  // namespace

std::optional<ports::Date> parse_iso_day(std::string_view t) {
  // Reads `n` digits from `at` without checking the length; the caller has to know they are there.
  auto digits = [&](std::size_t at, std::size_t n, int& v) {
    v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    return true;
  };
  int y = 0, m = 0, d = 0;
  // The order matters: the length is tested first, so no index below can pass the end. "2024-4-1"
  // stops at the length.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !digits(0, 4, y) || !digits(5, 2, m) ||
      !digits(8, 2, d))
    return std::nullopt;
  const ports::Date day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                        std::chrono::day{static_cast<unsigned>(d)}};
  // The digits alone can form a day that does not exist: "2024-02-30" has the right shape and is
  // turned away here.
  if (!day.ok()) return std::nullopt;
  return day;
}

std::optional<DateWindow> record_date_range(const Json& records) {
  std::optional<DateWindow> range;
  if (!records.is_array()) return range;
  for (const auto& r : records) {
    const std::string* date = text_member(r, "date");
    if (!date) continue;
    auto day = parse_iso_day(text::trim(*date));
    if (!day) continue;
    // The first readable date sets both ends and later ones only widen them: 5, 1 and 9 April give
    // 1 to 9 April.
    if (!range) {
      range = DateWindow{*day, *day};
    } else {
      if (std::chrono::sys_days{*day} < std::chrono::sys_days{range->from}) range->from = *day;
      if (std::chrono::sys_days{*day} > std::chrono::sys_days{range->to}) range->to = *day;
    }
  }
  return range;
}

Rebuilt rebuild_master_records(const Json& records, const MasterRowsByGuid& rows) {
  Rebuilt out;
  if (!records.is_array()) return out;
  for (const auto& r : records) {
    // Starts as a copy of the old record, so an unmatched or unbuildable element goes out as it
    // came in. The result therefore has as many elements as the input, in the same order.
    Json slot = r;
    if (const std::string* guid = guid_of(r)) {
      // The alter id is counted only when the new record was really put in place: with rows at 40
      // and 55 and a failed build for 55, the maximum stays 40.
      if (auto l = rows.ledgers.find(*guid); l != rows.ledgers.end()) {
        if (put_built(slot, ledger_to_record(l->second, rows.group_guids)))
          out.max_alterid = std::max(out.max_alterid, l->second.alter_id);
      } else if (auto g = rows.groups.find(*guid); g != rows.groups.end()) {
        if (put_built(slot, group_record(g->second, rows.group_guids)))
          out.max_alterid = std::max(out.max_alterid, g->second.alterid);
      } else if (auto t = rows.voucher_types.find(*guid); t != rows.voucher_types.end()) {
        const auto base = resolve_base_voucher_type(t->second.name, rows.type_index);
        if (put_built(slot, voucher_type_to_record(t->second, base)))
          out.max_alterid = std::max(out.max_alterid, t->second.alterid);
      }
    }
    out.records.push_back(std::move(slot));
  }
  return out;
}

Rebuilt rebuild_voucher_records(const Json& records, std::vector<ports::TallyVoucher> rows,
                                const MasterIndex& masters) {
  Rebuilt out;
  if (!records.is_array()) return out;
  InvoiceGuids invoices;
  // The batch's own allocations supply invoices that the re-read rows cannot: those rows cover
  // only the dates of the batch, while a receipt of 10 April may settle an invoice from March.
  add_carried_invoices(records, invoices);
  invoices.insert_all(build_invoice_guids(rows));
  TextMap<std::size_t> by_guid;
  // Stores positions, not copies, so the row found can be completed in place. If a GUID occurs
  // twice, the later row wins.
  for (std::size_t i = 0; i < rows.size(); ++i) by_guid.insert_or_assign(rows[i].guid, i);
  for (const auto& r : records) {
    const std::string* guid = guid_of(r);
    auto found = guid ? by_guid.find(*guid) : by_guid.end();
    if (found == by_guid.end()) {
      out.records.push_back(r);
      continue;
    }
    auto& v = rows[found->second];
    // Done before the classification and the record build, which both work from this same row.
    attach_voucher_type(masters.voucher_types, v);
    const VoucherClass c = classify_voucher(v, masters.voucher_types);
    if (c.skip_reason() == SkipReason::Optional) {
      // Made a draft in Tally since the run: the sync never sends drafts.
      ++out.dropped;
      continue;
    }
    std::optional<std::string_view> kind;
    if (const RecordKind* k = c.record(); k && k->resource_type == "stock_voucher") kind = k->kind;
    Json slot = r;
    if (put_built(slot, voucher_to_record(v, masters, invoices, kind)))
      out.max_alterid = std::max(out.max_alterid, v.alterid);
    out.records.push_back(std::move(slot));
  }
  return out;
}

Task<Result<std::monostate, AppError>> tally_push_retry_failed(
    const AppState& state, std::optional<std::string> batch_key) {
  auto& vault = *state.vault;
  auto& store = *state.push_store;
  if (!(co_await bound_integration_id(vault))) co_return Done{};
  if (!(co_await bound_company_id(vault))) co_return Done{};
  ports::PushScope scope;
  scope.tally_company_guid = (co_await read_company_setting(vault, "company_guid")).value_or("");
  scope.company_id = co_await active_company_id_text(vault);
  scope.api_origin = co_await read_api_origin(vault);

  // Two layers: the outer tells whether the store could be read, the inner whether this scope has
  // a run at all.
  auto latest = co_await store.latest_session(scope);
  if (!latest) co_return fail(push_store_error(std::move(latest).error()));
  if (!*latest) co_return Done{};
  auto read = co_await store.session_batches(**latest);
  if (!read) co_return fail(push_store_error(std::move(read).error()));
  std::vector<ports::PushBatch> kept;
  for (auto& b : *read)
    if (is_retryable_batch(b) && (!batch_key || b.batch_key == *batch_key))
      kept.push_back(std::move(b));
  // Leaves before the gate and the Tally reads, so a call with nothing to retry succeeds even
  // while Tally is closed. An unknown `batch_key` ends here too.
  if (kept.empty()) co_return Done{};

  QX_CO_TRY(Done gate, co_await check_company_gate(state));
  (void)gate;
  auto company_name = co_await read_company_setting(vault, "company_name");
  if (!company_name) co_return fail(not_bound_error());
  const std::string& company = *company_name;
  auto& tally = *state.tally;

  auto ledgers_read = co_await tally.pull_masters_since(company, std::nullopt);
  if (!ledgers_read) co_return fail(app_error_from_tally(std::move(ledgers_read).error()));
  std::vector<ports::TallyLedger> ledgers = std::move(*ledgers_read);
  // Has to run before the ledgers are copied into `masters` and passed to the voucher context, or
  // both would hold the openings from before the adjustment.
  if (is_kind_of_resource(kept, &is_ledger_type)) {
    const ports::Date today{
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    const DateWindow range = co_await voucher_read_range(tally, today);
    co_await apply_dated_ledger_openings(tally, company, range.from, range.to, ledgers);
  }
  auto groups_read = co_await tally.pull_groups(company);
  if (!groups_read) co_return fail(app_error_from_tally(std::move(groups_read).error()));
  MasterRowsByGuid masters;
  masters.group_guids = group_guid_map(*groups_read);
  // Copied, not moved: the ledgers and groups are needed again for the voucher context.
  for (const auto& l : ledgers) masters.ledgers.insert_or_assign(l.guid, l);
  for (const auto& g : *groups_read) masters.groups.insert_or_assign(g.guid, g);

  std::optional<MasterIndex> voucher_context;
  if (is_kind_of_resource(kept, &is_voucher_type)) {
    auto context = co_await load_push_context(tally, company, ledgers, *groups_read);
    if (!context) co_return fail(std::move(context).error());
    voucher_context = std::move(*context);
  }
  if (is_kind_of_resource(kept, &is_number_series)) {
    // Unlike the reads above, a failure here does not end the retry. The maps stay empty, and
    // records that only a voucher type could match keep their old content.
    if (auto types = co_await tally.pull_voucher_types(company)) {
      // The index is built before the loop below moves the types away; the other way round it
      // would read moved-from rows.
      masters.type_index = index_voucher_types(*types);
      for (auto& t : *types) masters.voucher_types.insert_or_assign(t.guid, std::move(t));
    }
  }

  for (const auto& b : kept) {
    auto records = Json::parse(b.records_json, nullptr, false);
    if (!records.is_array()) records = Json::array();
    Rebuilt rebuilt;
    if (!is_master_resource_type(b.resource_type) && voucher_context) {
      std::vector<ports::TallyVoucher> rows;
      // One read spans the batch's earliest to latest date. Without a readable date there are no
      // rows, so the records stay as they are; so does a voucher whose date has since moved out of
      // that span.
      if (auto range = record_date_range(records)) {
        auto vouchers = co_await tally.pull_vouchers_between(company, range->from, range->to);
        if (!vouchers) co_return fail(app_error_from_tally(std::move(vouchers).error()));
        rows = std::move(*vouchers);
      }
      rebuilt = rebuild_voucher_records(records, std::move(rows), *voucher_context);
    } else {
      rebuilt = rebuild_master_records(records, masters);
    }
    // Made due at once, and only while the row is still the failure this call read: a cancel
    // or an answer that reached it meanwhile stands.
    ports::BatchWrite w;
    w.while_in = {b.state};
    // The state alone is not enough: a batch read as Failed after 2 attempts may be sent and fail
    // again meanwhile. It is then Failed with 3, and this write must not touch it.
    w.while_attempts = b.attempts;
    w.records_json = rebuilt.records.dump();
    // A voucher left out (a draft now) leaves the batch with fewer records than it was cut with.
    w.total_records = static_cast<std::uint32_t>(rebuilt.records.size());
    // 0 means no Tally row was used, so the batch keeps the mark it was cut with.
    w.max_alterid = rebuilt.max_alterid >= 1 ? rebuilt.max_alterid : b.max_alterid;
    w.state = ports::BatchState::Failed;
    w.last_error = "manual retry";
    // The state stays Failed; the zero delay is what makes the batch due.
    w.retry_after_secs = 0;
    auto written = co_await store.write_batch_if(b.id, std::move(w));
    if (!written) co_return fail(push_store_error(std::move(written).error()));
  }
  co_return Done{};
}

}  // namespace qx::app::push
