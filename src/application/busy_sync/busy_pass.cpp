// The read-and-send pass of a Busy sync: the masters read (twice over Master1, with the
// addresses and opening balances of each page), the voucher list read from Tran1 and its
// classification, the deleted-masters check, then the master steps and the voucher classes.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "application/busy_sync/busy_sync_context.hpp"
#include "application/busy_sync/busy_vouchers.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

// Has to equal the "top 500" written in the queries. A page with fewer rows is taken as the last
// one, so a larger value here would end every walk after its first page.
constexpr std::size_t kPage = 500;
constexpr const char* kMastersStep = "Reading accounts and items from Busy";

// Appends the number at the very end of the text, so the head must stop right before it and the
// caller adds the ordering.
std::string page_query(std::string_view format_head, std::int64_t a) {
  return std::string(format_head) + std::to_string(a);
}

// Gives the failure the same wording as an unreadable reply from Busy.
BusyStop unreadable(std::string_view what) {
  return BusyStop::failed(
      busy_sync_stop_text(ports::BusyError::unreadable(std::string(what) + " could not be read")));
}

// read_master_range: the rows of (low, high] of a MasterCode table, paged.
Task<BusyStep<std::vector<ports::BusyRow>>> read_master_range(BusySyncRunState& c,
                                                              const std::string& head,
                                                              std::int64_t low, std::int64_t high) {
  std::vector<ports::BusyRow> out;
  for (;;) {
    auto rows = co_await query_busy_with_waits(
        c, "select top 500 " + head + " where MasterCode > " + std::to_string(low) +
               " and MasterCode <= " + std::to_string(high) + " order by MasterCode");
    if (!rows) co_return std::unexpected(rows.error());
    // A short page is the end of the range, so no master's rows can have been cut off and all are
    // kept.
    if (rows->size() < kPage) {
      for (auto& r : *rows) out.push_back(std::move(r));
      co_return out;
    }
    // One master can have several rows, and a full page may stop in the middle of them. The rows
    // of the highest code are therefore dropped and read again. If a page ends with 40, 40, 41,
    // the 41 is left out, `next` becomes 40 and the next page starts with all rows of 41.
    std::int64_t m = low;
    for (const auto& r : *rows) m = std::max(m, busy_column_int(r, "MasterCode").value_or(low));
    std::int64_t next = low;
    for (auto& r : *rows) {
      auto code = busy_column_int(r, "MasterCode");
      if (!code || *code >= m) continue;
      next = std::max(next, *code);
      out.push_back(std::move(r));
    }
    // A full page holding one single code leaves nothing to keep and no way forward. Stopping here
    // prevents an endless loop over the same page.
    if (next <= low) co_return std::unexpected(unreadable("addresses and opening balances"));
    low = next;
  }
}

// Walks Master1 twice. The first walk builds the index of all masters, since a parent may have a
// higher code than its child and so be missing from the child's page. The second reads the full
// rows and converts them page by page against that index.
Task<BusyStep<BusyMastersRead>> read_busy_masters(BusySyncRunState& c) {
  report_busy_progress(c, BusySyncState::Reading, kMastersStep, std::nullopt);
  BusyMasterIndex index;
  std::uint64_t rows_read = 0, without_code = 0;
  std::int64_t cursor = 0;
  for (;;) {
    auto rows = co_await query_busy_with_waits(
        c, page_query("select top 500 Code, Name, MasterType, ParentGrp from Master1 where Code > ",
                      cursor) +
               " order by Code");
    if (!rows) co_return std::unexpected(rows.error());
    rows_read += rows->size();
    std::int64_t high = cursor;
    for (const auto& r : *rows) {
      if (auto code = index_busy_master_row(index, r))
        high = std::max(high, *code);
      else
        ++without_code;
    }
    if (rows->size() < kPage) break;
    // A full page that does not raise the cursor would be returned again by the same query without
    // end.
    if (high <= cursor) co_return std::unexpected(unreadable("master codes"));
    cursor = high;
  }
  BusyMastersRead read;
  // The count is taken after the walk, so a master added or removed meanwhile shows up as a
  // difference.
  auto count = co_await query_busy_with_waits(c, "select count(*) as Cnt from Master1");
  if (!count) co_return std::unexpected(count.error());
  if (!count->empty()) {
    auto n = busy_column_count(count->front(), "Cnt");
    // The count must match both the rows read and the distinct codes. With 1200 rows of which one
    // has no readable code, the index holds 1199 and the list is not complete. Masters are later
    // removed only when this is true.
    read.complete = n && static_cast<std::uint64_t>(*n) == rows_read &&
                    static_cast<std::uint64_t>(*n) == index.size();
  }
  c.read_total += rows_read;
  if (without_code > 0) c.issues.push(unreadable_master_codes_issue(without_code));
  c.account_groups = std::make_shared<const BusyAccountGroups>(busy_account_groups(index));

  std::vector<std::pair<std::uint64_t, BusyRecord>> send;
  std::uint64_t done = 0;
  cursor = 0;
  for (;;) {
    // The second walk can meet more rows than the first, so the total is raised to keep it from
    // falling below the number done.
    report_busy_progress(c, BusySyncState::Reading, kMastersStep,
                         BusyReadProgress{done, std::max(rows_read, done)});
    auto rows = co_await query_busy_with_waits(
        c, page_query("select top 500 * from Master1 where Code > ", cursor) + " order by Code");
    if (!rows) co_return std::unexpected(rows.error());
    done += rows->size();
    std::int64_t high = cursor;
    for (const auto& r : *rows) high = std::max(high, busy_column_int(r, "Code").value_or(cursor));
    // Addresses and opening balances are read for exactly the range of codes this page covers. A
    // page without a higher code has nothing to convert.
    if (high > cursor) {
      auto addresses = co_await read_master_range(c, "* from MasterAddressInfo", cursor, high);
      if (!addresses) co_return std::unexpected(addresses.error());
      auto openings =
          co_await read_master_range(c, "MasterCode, MasterType, D1 from Folio1", cursor, high);
      if (!openings) co_return std::unexpected(openings.error());
      auto converted = busy_masters_to_records(index, *rows, *addresses, *openings);
      for (auto& w : converted.warnings) c.issues.push(std::move(w));
      for (auto& m : converted.records) {
        auto check = check_busy_master(m, c.memory, c.full, c.version_base);
        if (check.verdict == BusyMasterCheck::Verdict::Unchanged) continue;
        // Such a record goes to the second trip and not to the sorted list, so it takes no part in
        // the ordering by depth.
        if (check.verdict == BusyMasterCheck::Verdict::SendAsRemembered)
          read.second_trip.push_back(std::move(*check.record));
        else
          send.emplace_back(static_cast<std::uint64_t>(m.depth), std::move(*check.record));
      }
    }
    if (rows->size() < kPage) break;
    if (high <= cursor) co_return std::unexpected(unreadable("master codes"));
    cursor = high;
  }
  // Groups go out by number of ancestors, so a parent precedes its children. The depth -1 of other
  // masters became the largest unsigned value, which puts them after every group. Equal depths are
  // ordered by code.
  std::stable_sort(send.begin(), send.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.code < b.second.code;
  });
  for (auto& [_, r] : send) read.to_send.push_back(std::move(r));
  sort_by_sequence(read.second_trip);
  for (const auto& [code, _] : index) read.codes.insert(code);
  co_return read;
}

// A failure is logged and the pass goes on, as this step returns nothing to its caller.
Task<void> remember_masters_seen(BusySyncRunState& c, const BusyMastersRead& read,
                                 const std::set<std::int64_t>& seen) {
  auto ok =
      co_await c.store->record_masters_seen(c.scope, iter_unseen_master_keys(read.codes, seen));
  if (!ok)
    QX_ERROR("qx_application::busy::sync", "could not remember which masters Busy holds",
             {"error", ok.error().display()});
}

struct BusyVoucherList {
  std::vector<BusyVoucherEntry> to_classify;
  std::vector<CashSaleItem> second_trip;
  std::vector<std::int64_t> missing;
  std::uint64_t rows = 0;
  std::uint64_t physical_stock = 0;
  bool complete = true;
};

// out_of_year_message: the vouchers dated outside the linked year, and what the user does.
std::string out_of_year_message(std::optional<BusyDate> first, std::optional<BusyDate> last,
                                BusyDate year_from) {
  // One known date stands for both, which turns the sentence into "of" a single day.
  if (!first) first = last;
  if (!last) last = first;
  const std::string dates =
      !first          ? std::string("of other dates")
      : first == last ? "of " + display_busy_date(*first)
                      : "from " + display_busy_date(*first) + " to " + display_busy_date(*last);
  // The last day is the one before the next year starts: for 1 Apr 2024 it is 31 Mar 2025.
  const BusyDate end{std::chrono::sys_days(year_after(year_from)) - std::chrono::days{1}};
  return "Busy holds vouchers dated " + dates + ", which is outside the financial year " +
         display_busy_date(year_from) + " to " + display_busy_date(end) +
         ". Open that year in Busy, or enter the first day of the year that is open.";
}

// check_voucher_row: where one listed header row goes: skipped without a date, noted when
// dated outside the year, left alone when remembered unchanged, else to be classified.
void check_voucher_row(BusySyncRunState& c, const ports::BusyRow& row, std::int64_t code,
                       BusyVoucherList& list, std::optional<BusyDate>& out_first,
                       std::optional<BusyDate>& out_last) {
  std::optional<BusyDateTime> date;
  if (auto d = busy_column(row, "Date")) date = parse_busy_datetime(*d);
  if (!date) {
    c.record_kind_issue(BusyIssueKind::Skipped, std::nullopt, busy_voucher_reference(row, code),
                        "This voucher has no date in Busy, so it was not sent. Give it a date in "
                        "Busy; it is sent on the next sync.");
    return;
  }
  // Just the earliest and latest such dates are kept, since the caller stops the whole pass when
  // there is one and names the range. The row is not listed for sending.
  if (!in_financial_year(date->date, c.year_from)) {
    if (!out_first || std::chrono::sys_days(date->date) < std::chrono::sys_days(*out_first))
      out_first = date->date;
    if (!out_last || std::chrono::sys_days(date->date) > std::chrono::sys_days(*out_last))
      out_last = date->date;
    return;
  }
  const auto* known = c.memory.find(true, code);
  // Memory is trusted only outside a full sync and while the header stamp is the same. A changed
  // voucher, a full sync or another remembered state falls through to classification.
  if (known && !c.full && known->signature == busy_voucher_header_stamp(row)) {
    if (known->state == ports::BusyManifestState::Live) return;
    if (known->state == ports::BusyManifestState::SecondTripDue) {
      // Queued from its remembered hash and version, without being classified again.
      list.second_trip.push_back({known->content_hash, code, known->version, false});
      return;
    }
  }
  list.to_classify.push_back({busy_voucher_type(row), code});
}

Task<BusyStep<BusyVoucherList>> read_voucher_list(BusySyncRunState& c) {
  BusyVoucherList list;
  // Starts with all remembered vouchers that are not deleted and loses each one met in the
  // listing. What remains at the end is missing from Busy.
  std::unordered_set<std::int64_t> live;
  for (const auto& [code, row] : c.memory.vouchers)
    if (row.state != ports::BusyManifestState::Deleted) live.insert(code);
  std::int64_t cursor = 0, highest = 0;
  std::uint64_t distinct = 0;
  std::optional<BusyDate> out_first, out_last;
  for (;;) {
    report_busy_progress(c, BusySyncState::Reading, "Reading the list of vouchers from Busy",
                         BusyReadProgress{list.rows, std::max(c.expected_vouchers, list.rows)});
    auto rows = co_await query_busy_with_waits(
        c,
        page_query("select top 500 * from Tran1 where VchCode > ", cursor) + " order by VchCode");
    if (!rows) co_return std::unexpected(rows.error());
    list.rows += rows->size();
    std::int64_t page_high = cursor;
    for (const auto& row : *rows) {
      auto code = busy_column_int(row, "VchCode");
      if (!code) {
        // A row without a readable code might be any of the missing vouchers, so the listing can
        // no longer prove a removal.
        list.complete = false;
        continue;
      }
      page_high = std::max(page_high, *code);
      // The rows come in ascending order, so a code above the highest so far is new. Codes 5, 5, 7
      // count as two distinct, which the count below compares with the three rows.
      if (*code > highest) {
        ++distinct;
        highest = *code;
      }
      // Physical stock counts among the rows, so that the total can match, but its date is not
      // checked and it is not classified.
      if (busy_voucher_type(row) == 61) {
        ++list.physical_stock;
        continue;
      }
      live.erase(*code);
      check_voucher_row(c, row, *code, list, out_first, out_last);
    }
    if (rows->size() < kPage) break;
    if (page_high <= cursor) co_return std::unexpected(unreadable("voucher codes"));
    cursor = page_high;
  }
  c.read_total += list.rows;
  c.vouchers_listed = list.rows;
  // Both dates are set together, so testing the first is enough. The pass sends nothing before
  // this point, which is what the added sentence relies on.
  if (out_first)
    co_return std::unexpected(BusyStop::stopped(
        out_of_year_message(out_first, out_last, c.year_from) + " Nothing was sent."));
  auto count = co_await query_busy_with_waits(c, "select count(*) as Cnt from Tran1");
  if (!count) co_return std::unexpected(count.error());
  std::optional<std::int64_t> n;
  if (!count->empty()) n = busy_column_count(count->front(), "Cnt");
  // Equal to the rows alone would not do, because a voucher listed twice could hide one that was
  // left out.
  if (!n || static_cast<std::uint64_t>(*n) != list.rows ||
      static_cast<std::uint64_t>(*n) != distinct)
    list.complete = false;
  // The set has no order, so sorting makes the removals come out the same way each time.
  list.missing.assign(live.begin(), live.end());
  std::sort(list.missing.begin(), list.missing.end());
  co_return list;
}

// plan_voucher_removals: the removals of vouchers gone from Busy, none when the evidence is
// weak (the listing not confirmed complete, or too many missing outside a full sync).
std::vector<BusyRecord> plan_voucher_removals(BusySyncRunState& c, const BusyVoucherList& list) {
  std::vector<BusyRecord> removals;
  const std::uint64_t m = list.missing.size();
  if (m == 0) return removals;
  std::uint64_t k = 0;
  // Counts the vouchers sent before and not deleted since, as the base for the share below.
  for (const auto& [_, row] : c.memory.vouchers)
    k += row.state != ports::BusyManifestState::Deleted ? 1 : 0;
  if (!c.listing_confirmed) {
    c.record_kind_issue(
        BusyIssueKind::Warning, std::nullopt, std::nullopt,
        std::to_string(m) +
            " voucher(s) sent before were not in Busy's list this time, but the list "
            "could not be confirmed as complete. Nothing was removed from Quorvane. Sync "
            "again when Busy is idle.");
    return removals;
  }
  // The limit is 50 or five percent, whichever is larger. With 600 vouchers sent before, five
  // percent is 30 and the limit stays 50; with 4000 it is 200. Exactly the limit still passes, and
  // a full sync skips this test.
  const std::uint64_t limit = std::max<std::uint64_t>(50, k * 5 / 100);
  if (m > limit && !c.full) {
    QX_WARN("qx_telemetry", "Busy removals held back", {"event", "busy_mass_delete_guard"},
            {"missing", m}, {"sent_before", k});
    c.record_kind_issue(
        BusyIssueKind::Warning, std::nullopt, std::nullopt,
        std::to_string(m) +
            " vouchers are missing from Busy since the last sync. This usually means "
            "another year or a restored backup is open. Nothing was removed from "
            "Quorvane. If they were really deleted in Busy, run a full sync to remove "
            "them here too.");
    return removals;
  }
  for (auto code : list.missing) {
    const auto* row = c.memory.find(true, code);
    if (!row) continue;
    if (auto removal = busy_deletion_record(*row, c.version_base))
      removals.push_back(std::move(*removal));
  }
  return removals;
}

// Sorts the listed vouchers into eight slots by their type. The slot of a type comes first from
// vouchers already remembered, then from reading a voucher of that type, and failing both it is
// the journal slot. The removals are planned last, as they depend on the confirmation set here.
Task<BusyStepOutcome> classify_vouchers(BusySyncRunState& c, BusyVoucherList& list) {
  if (list.physical_stock > 0)
    c.record_kind_issue(
        BusyIssueKind::Skipped, std::nullopt, std::nullopt,
        "Physical stock: " + std::to_string(list.physical_stock) +
            " voucher(s) not imported. Busy does not give out Physical Stock vouchers, so "
            "they stay in Busy only.");
  // Voucher types learned from what the cloud holds: the slot most of a type's vouchers are in.
  std::map<std::int64_t, std::array<std::uint64_t, 8>> votes;
  for (const auto& [code, row] : c.memory.vouchers) {
    auto kind = busy_resource_type_from_name(row.resource_type);
    if (!row.vch_type || !kind) continue;
    votes[*row.vch_type][busy_class_of(*kind)]++;
  }
  std::unordered_map<std::int64_t, std::size_t> learned;
  for (const auto& [type, counts] : votes) {
    // A tie goes to the lower slot, because only a strictly larger count replaces the best. Three
    // votes each for slots 2 and 4 give 2.
    std::size_t best = 0;
    for (std::size_t s = 1; s < 8; ++s)
      if (counts[s] > counts[best]) best = s;
    learned[type] = best;
  }
  std::map<std::int64_t, std::vector<std::int64_t>> unknown;
  for (const auto& e : list.to_classify)
    if (e.vch_type && !learned.contains(*e.vch_type)) unknown[*e.vch_type].push_back(e.code);
  for (const auto& [type, codes] : unknown) {
    // One voucher that tells its kind settles the whole type. Those Busy does not give, or whose
    // kind cannot be told, are passed over for the next one.
    for (auto code : codes) {
      auto answer = co_await guarded_voucher(c, code);
      if (!answer) co_return std::unexpected(answer.error());
      if (!answer->xml || answer->not_given) continue;
      if (auto kind = busy_voucher_kind(*answer->xml)) {
        learned[type] = busy_class_of(*kind);
        break;
      }
    }
  }
  // The positions have to agree with the numbers `busy_class_of` returns, or the totals would be
  // added to the wrong group.
  static constexpr BusyResourceType kSlotKinds[8] = {
      BusyResourceType::SalesOrder,     BusyResourceType::PurchaseOrder,
      BusyResourceType::SalesInvoice,   BusyResourceType::PurchaseInvoice,
      BusyResourceType::CreditNote,     BusyResourceType::DebitNote,
      BusyResourceType::InvoicePayment, BusyResourceType::JournalEntry};
  for (const auto& e : list.to_classify) {
    std::size_t slot = 7;
    if (e.vch_type)
      if (auto it = learned.find(*e.vch_type); it != learned.end()) slot = it->second;
    c.slots[slot].push_back(e);
    if (auto* g = c.group(kSlotKinds[slot])) ++g->total;
  }
  // Slot 2 holds the sales invoices, each of which may need a second trip. With 3 vouchers already
  // due, 10 to classify and 4 of them in slot 2, the estimate is 7 and the goal 17. Both sizes are
  // taken before the list is moved from.
  c.cash_estimate = list.second_trip.size() + c.slots[2].size();
  c.read_goal = c.cash_estimate + list.to_classify.size();
  for (auto& s : list.second_trip) c.cash_sales.push_back(std::move(s));
  // Must be set before the removals are planned, which read it. An empty listing is never
  // confirmed, since it would make every remembered voucher look deleted.
  c.listing_confirmed = list.complete && list.rows > 0;

  // The removals are counted in their groups now but only queued, so nothing is removed at this
  // point.
  for (auto& removal : plan_voucher_removals(c, list)) {
    if (auto* g = c.group(removal.kind)) ++g->total;
    c.deferred.push_back(std::move(removal));
  }
  co_return BusyStepOutcome{};
}

Task<BusyStep<std::vector<BusyRecord>>> find_deleted_masters(BusySyncRunState& c,
                                                             const BusyMastersRead& read,
                                                             const std::set<std::int64_t>& seen) {
  // With no candidates the extra walk over Master1 is saved.
  const auto candidates = iter_unseen_masters(c.memory.masters, seen, read.codes);
  if (candidates.empty()) co_return std::vector<BusyRecord>{};
  if (!read.complete) {
    c.record_kind_issue(
        BusyIssueKind::Warning, std::nullopt, std::nullopt,
        std::to_string(candidates.size()) +
            " account(s) or item(s) sent before were not in Busy's list this time, but "
            "the list could not be confirmed as complete. Nothing was removed from "
            "Quorvane. Sync again when Busy is idle.");
    co_return std::vector<BusyRecord>{};
  }
  // The codes are read afresh, as time has passed since the first walk while the vouchers were
  // listed. A candidate that turns up in this second reading is kept.
  std::set<std::int64_t> present;
  std::int64_t cursor = 0;
  for (;;) {
    auto rows = co_await query_busy_with_waits(
        c, page_query("select top 500 Code from Master1 where Code > ", cursor) + " order by Code");
    if (!rows) co_return std::unexpected(rows.error());
    std::int64_t high = cursor;
    for (const auto& r : *rows)
      if (auto code = busy_column_int(r, "Code")) {
        present.insert(*code);
        high = std::max(high, *code);
      }
    if (rows->size() < kPage) break;
    // Ending the walk early would leave `present` short and make existing masters look deleted, so
    // a cursor that does not move is an error.
    if (high <= cursor) co_return std::unexpected(unreadable("master codes"));
    cursor = high;
  }
  std::vector<BusyRecord> out;
  for (const auto* row : candidates)
    if (!present.contains(row->code))
      if (auto r = busy_deletion_record(*row, c.version_base)) out.push_back(std::move(*r));
  sort_by_sequence(out);
  co_return out;
}

}  // namespace

// Everything is read and checked before the first send: masters, voucher list, classification,
// deleted masters. Then masters go before vouchers. The open company is checked at the start,
// after the masters and after the classification, and a failure there ends the pass with nothing
// sent by it.
Task<BusyStepOutcome> read_and_send_pass(BusySyncRunState& c, const std::set<std::int64_t>& seen) {
  if (auto ok = co_await check_open_company(c, false); !ok) co_return ok;
  auto masters = co_await read_busy_masters(c);
  if (!masters) co_return std::unexpected(masters.error());
  if (auto ok = co_await check_open_company(c, false); !ok) co_return ok;
  co_await remember_masters_seen(c, *masters, seen);
  // The masters wait in the run state while the vouchers are read, and are taken back once the
  // last company check has passed.
  c.parked_masters = std::move(*masters);
  auto list = co_await read_voucher_list(c);
  if (!list) co_return std::unexpected(list.error());
  if (auto ok = co_await classify_vouchers(c, *list); !ok) co_return ok;
  if (auto ok = co_await check_open_company(c, false); !ok) co_return ok;
  BusyMastersRead read = std::move(*c.parked_masters);
  c.parked_masters.reset();
  auto removals = co_await find_deleted_masters(c, read, seen);
  if (removals) {
    // Removals are added behind the masters to send, so the depth order built earlier is not
    // disturbed.
    for (auto& r : *removals) read.to_send.push_back(std::move(r));
  } else if (removals.error().kind == BusyStop::Kind::Failed) {
    c.record_kind_issue(
        BusyIssueKind::Warning, std::nullopt, std::nullopt,
        "Busy stopped answering before Quorvane could check which accounts were deleted "
        "in Busy, so none were removed this time.");
  } else {
    co_return std::unexpected(removals.error());
  }
  // A voucher class is not started unless the master steps have succeeded.
  auto sent = co_await send_master_steps(c, std::move(read.to_send), std::move(read.second_trip));
  if (!sent) co_return sent;
  c.masters_sent = true;
  c.goal_known = true;
  for (std::size_t cls = 0; cls < 8; ++cls) {
    auto ok = co_await sync_voucher_class(c, cls);
    if (!ok) co_return ok;
    // Cash sale receipts follow the class of receipts and payments and come before the journals of
    // class 7. The sales invoices of class 2 have been handled by then.
    if (cls == 6) {
      auto receipts = co_await send_cash_sale_receipts(c);
      if (!receipts) co_return receipts;
    }
  }
  co_return BusyStepOutcome{};
}

}  // namespace qx::app
