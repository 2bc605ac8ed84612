// Vouchers read and sent class by class: the Tran1 headers of each chunk, the XML of each
// voucher, its record, a change of kind since it was last sent, its placement in the class it
// belongs to, removals queued by class, and the receipts of cash sales.
#include <algorithm>
#include <unordered_map>

#include "application/busy_sync/busy_sync_context.hpp"
#include "application/busy_sync/busy_vouchers.hpp"

namespace qx::app {
namespace {

using Codes = std::set<std::int64_t>;
using RowIndex = std::unordered_map<std::int64_t, ports::BusyRow>;

// The position is the class index that sync_voucher_class receives, and busy_class_of must give
// the same number back. Indexes are compared to tell whether a kind's class has passed or is still
// to come, so both must be changed together.
constexpr BusyResourceType kClassKinds[8] = {
    BusyResourceType::SalesOrder,     BusyResourceType::PurchaseOrder,
    BusyResourceType::SalesInvoice,   BusyResourceType::PurchaseInvoice,
    BusyResourceType::CreditNote,     BusyResourceType::DebitNote,
    BusyResourceType::InvoicePayment, BusyResourceType::JournalEntry};

// A total of 0 stays 0, and a kind without a group is passed over.
void lower_total(BusySyncRunState& c, BusyResourceType k) {
  if (auto* g = c.group(k); g && g->total > 0) --g->total;
}
void raise_total(BusySyncRunState& c, BusyResourceType k) {
  if (auto* g = c.group(k)) ++g->total;
}

// Kept apart from busy_name because one kind can have different names on the two sides:
// PurchaseInvoice is a "purchase bill" here and a "purchase" there.
const char* cloud_name(BusyResourceType k) {
  switch (k) {
    case BusyResourceType::SalesInvoice:
      return "sales invoice";
    case BusyResourceType::PurchaseInvoice:
      return "purchase bill";
    case BusyResourceType::InvoicePayment:
      return "receipt or payment";
    case BusyResourceType::CreditNote:
      return "credit note";
    case BusyResourceType::DebitNote:
      return "debit note";
    case BusyResourceType::SalesOrder:
      return "sales order";
    case BusyResourceType::PurchaseOrder:
      return "purchase order";
    default:
      return "journal";
  }
}
const char* busy_name(BusyResourceType k) {
  switch (k) {
    case BusyResourceType::SalesInvoice:
      return "sale";
    case BusyResourceType::PurchaseInvoice:
      return "purchase";
    case BusyResourceType::InvoicePayment:
      return "receipt or payment";
    case BusyResourceType::CreditNote:
      return "sales return or credit note";
    case BusyResourceType::DebitNote:
      return "purchase return or debit note";
    case BusyResourceType::SalesOrder:
      return "sale order";
    case BusyResourceType::PurchaseOrder:
      return "purchase order";
    default:
      return "journal";
  }
}

// Fetches the headers of one chunk in one query. A code missing from the index is not an error
// here: one_voucher takes it as a voucher that may be gone, and the receipt pass skips it.
Task<BusyStep<RowIndex>> read_busy_vouchers_by_code(BusySyncRunState& c,
                                                    const std::vector<std::int64_t>& codes) {
  if (c.force_report) {
    c.force_report = false;
    std::optional<BusyReadProgress> read;
    // The goal moves while reading goes on, so it is raised to at least the reads done; 130 done
    // against a goal of 120 is shown as 130 of 130.
    if (c.goal_known) read = BusyReadProgress{c.read_done, std::max(c.read_done, c.read_goal)};
    report_busy_progress(c, BusySyncState::Reading, "Reading vouchers from Busy", read);
  }
  auto rows = co_await query_busy_with_waits(c, busy_vouchers_by_code_query(codes));
  if (!rows) co_return std::unexpected(rows.error());
  RowIndex index;
  for (auto& row : *rows)
    if (auto code = busy_column_int(row, "VchCode")) index[*code] = std::move(row);
  co_return index;
}

// Runs before each voucher is handled, in both passes. The check and the flush come before the
// count, so a failure in either leaves read_done as it was.
Task<BusyStepOutcome> voucher_read_tick(BusySyncRunState& c) {
  if (c.fetches_since_check >= 200) {
    auto ok = co_await recheck_company_and_commit(c);
    if (!ok) co_return ok;
  }
  // Flushes from 500 records or 4194304 bytes on, whichever is reached first.
  if (c.pending.records.size() > 499 || c.pending.bytes > 4'194'303) {
    auto ok = co_await flush_pending_list(c);
    if (!ok) co_return ok;
  }
  // read_done is tested before it is raised, so reports fall at 0, 25, 50 and so on, and also
  // whenever one is forced.
  if (c.force_report || c.read_done % 25 == 0) {
    c.force_report = false;
    std::optional<BusyReadProgress> read;
    if (c.goal_known) read = BusyReadProgress{c.read_done, std::max(c.read_done, c.read_goal)};
    report_busy_progress(c, BusySyncState::Reading, "Reading vouchers from Busy", read);
  }
  ++c.read_done;
  co_return BusyStepOutcome{};
}

void queue_busy_removal(BusySyncRunState& c, std::int64_t code, std::size_t current_class) {
  // A voucher missing from a listing that was not confirmed is no proof that it was deleted, so
  // nothing is queued.
  if (!c.listing_confirmed) return;
  const auto* row = c.memory.find(true, code);
  // A voucher that is not remembered, or is already marked deleted, has nothing left to remove.
  if (!row || row->state == ports::BusyManifestState::Deleted) return;
  auto removal = busy_deletion_record(*row, c.version_base);
  if (!removal) return;
  raise_total(c, removal->kind);
  // The class of the removed record may have passed already. While class 4 is read, the removal of
  // a sales invoice (class 2) goes to the pending list, while that of a journal (class 7) is
  // deferred until sync_voucher_class reaches its class. A removal of the current class is
  // deferred too and joins that class's last batch.
  if (busy_class_of(removal->kind) < current_class) {
    c.pending.add(std::move(*removal));
    c.raise_waiting();
  } else {
    c.deferred.push_back(std::move(*removal));
  }
}

Task<BusyStepOutcome> add_to_hand(BusySyncRunState& c, BusyRecord r) {
  // The batch is sent before the new record would make it 501 records or bring it to the byte
  // limit. An empty hand is never flushed, so a record that is too large by itself still goes in.
  if (!c.hand.records.empty() &&
      (c.hand.records.size() >= 500 || c.hand.bytes + r.size() >= kBusyBatchBytes)) {
    auto ok = co_await flush_batch_in_hand(c);
    if (!ok) co_return ok;
  }
  c.hand.add(std::move(r));
  c.raise_waiting();
  co_return BusyStepOutcome{};
}

// one_voucher: the steps of one listed voucher of the class being read.
Task<BusyStepOutcome> one_voucher(BusySyncRunState& c, std::size_t class_index,
                                  const BusyVoucherEntry& entry, RowIndex& rows) {
  // The voucher was counted in the total of this class when it was listed. Each path below that
  // ends without keeping it here lowers that total once, so the totals stay in step with what is
  // sent.
  const BusyResourceType class_kind = kClassKinds[class_index];
  auto ticked = co_await voucher_read_tick(c);
  if (!ticked) co_return ticked;
  auto found = rows.find(entry.code);
  // A missing header, or one of type 61, is handled as a voucher that is no longer there.
  if (found == rows.end() || busy_voucher_type(found->second) == 61) {
    // The check must succeed before the absence is acted on; if it fails, neither the total nor
    // the removals are touched.
    auto ok = co_await recheck_company_and_commit(c);
    if (!ok) co_return ok;
    lower_total(c, class_kind);
    queue_busy_removal(c, entry.code, class_index);
    co_return BusyStepOutcome{};
  }
  // The row is moved out and its entry erased, so the index must not be asked for this code again.
  ports::BusyRow row = std::move(found->second);
  rows.erase(found);
  std::optional<BusyDateTime> date;
  if (auto d = busy_column(row, "Date")) date = parse_busy_datetime(*d);
  // A voucher without a readable date, or dated outside the year being synced, is left out without
  // an issue and without a removal.
  if (!date || !in_financial_year(date->date, c.year_from)) {
    auto ok = co_await recheck_company_and_commit(c);
    if (!ok) co_return ok;
    lower_total(c, class_kind);
    co_return BusyStepOutcome{};
  }
  auto answer = co_await guarded_voucher(c, entry.code);
  if (!answer) co_return std::unexpected(answer.error());
  ++c.fetches_since_check;
  std::optional<BusyResourceType> kind;
  if (answer->xml) kind = busy_voucher_kind(*answer->xml);
  const std::string reference = busy_voucher_reference(row, entry.code);
  // An XML whose kind cannot be told counts the same as a voucher that was not given.
  if (answer->not_given || (answer->xml && !kind)) {
    ++c.not_given_in_a_row;
    ++c.vouchers_not_given;
    lower_total(c, class_kind);
    c.record_kind_issue(
        BusyIssueKind::Error, std::nullopt, reference,
        "Busy did not give this voucher in a form Quorvane can read, so it was not sent. "
        "It is tried again on the next sync.");
    // A long unbroken run points to a general cause and not to single vouchers, so reading stops
    // at 20. The check goes first, and if it fails its own error is returned instead of this one.
    if (c.not_given_in_a_row >= 20) {
      auto ok = co_await recheck_company_and_commit(c);
      if (!ok) co_return ok;
      co_return std::unexpected(BusyStop::stopped(
          "Busy could not give 20 vouchers in a row, so the sync stopped reading. Check that the "
          "Busy user can view all vouchers, then sync again."));
    }
    co_return BusyStepOutcome{};
  }
  // No XML and no refusal either: the voucher may have been deleted since it was listed, so Tran1
  // is asked directly before anything is decided.
  if (!answer->xml) {
    auto ok = co_await recheck_company_and_commit(c);
    if (!ok) co_return ok;
    lower_total(c, class_kind);
    auto count = co_await query_busy_with_waits(
        c, "select count(*) as Cnt from Tran1 where VchCode = " + std::to_string(entry.code));
    if (!count) co_return std::unexpected(count.error());
    // Only a count that was read and is 0 leads to a removal. A missing or unreadable count
    // compares unequal to 0 and is recorded as an issue, so doubt never removes a record.
    if (!count->empty() && busy_column_count(count->front(), "Cnt") == 0) {
      queue_busy_removal(c, entry.code, class_index);
    } else {
      ++c.vouchers_not_given;
      c.record_kind_issue(
          BusyIssueKind::Error, std::nullopt, reference,
          "Busy lists this voucher but would not give it, so it was not sent and nothing "
          "was removed. Check that the Busy user can view it; it is tried again on the "
          "next sync.");
    }
    co_return BusyStepOutcome{};
  }
  // Only a voucher that arrives in readable form ends the run; the paths above that return early
  // leave the counter standing.
  c.not_given_in_a_row = 0;
  const auto vch_type = busy_voucher_type(row);
  // The fingerprint is taken over these members alone. account_groups is dereferenced here, so it
  // must be loaded before any voucher is read.
  std::string members =
      busy_voucher_payload(vch_type, busy_row_json(row), *answer->xml, *c.account_groups);
  std::optional<std::int64_t> remembered;
  if (const auto* r = c.memory.find(true, entry.code)) remembered = r->version;
  BusyRecordFields f{.voucher = true,
                     .code = entry.code,
                     .kind = *kind,
                     .members = members,
                     .fingerprint = fnv_hex(members),
                     .header_stamp = busy_voucher_header_stamp(row),
                     .vch_type = vch_type,
                     .reference = reference,
                     .version_base = c.version_base,
                     .remembered_version = remembered};
  BusyRecord record = build_busy_record(f);
  record.cancelled = busy_voucher_cancelled(row);

  // The same code was last sent as another kind. The old record must be dealt with first, or the
  // cloud would hold the voucher twice.
  if (const auto* old = remembered_under_other_kind(c.memory, entry.code, record.kind)) {
    // A journal entry of the same voucher type that now counts as a note or an order is not
    // removed separately; it is entered in journal_replacements instead.
    const bool reclassified = old->resource_type == "journal_entry" && old->vch_type &&
                              record.vch_type && *old->vch_type == *record.vch_type &&
                              (record.kind == BusyResourceType::CreditNote ||
                               record.kind == BusyResourceType::DebitNote ||
                               record.kind == BusyResourceType::SalesOrder ||
                               record.kind == BusyResourceType::PurchaseOrder);
    if (reclassified) {
      // The stored value tells whether the header is unchanged since the journal was sent.
      c.journal_replacements[entry.code] = old->signature == record.header_stamp;
    } else if (auto removal = busy_deletion_record(*old, c.version_base)) {
      const BusyResourceType old_kind = removal->kind;
      auto ok = co_await recheck_company_and_commit(c);
      if (!ok) co_return ok;
      raise_total(c, old_kind);
      BusyBatchDescriptor d = busy_class_descriptor(old_kind);
      // The removal goes alone and at once, because its result decides whether the new record may
      // be sent at all.
      const std::vector<BusyRecord> alone{*removal};
      auto applied = co_await send_busy_records(c, alone, d);
      if (!applied) co_return std::unexpected(applied.error());
      bool gone = applied->contains(entry.code);
      // A sales invoice may also have a receipt, so the same removal is sent again under the
      // receipt descriptor, and the old record counts as gone only when both were applied.
      if (gone && old_kind == BusyResourceType::SalesInvoice) {
        const BusyBatchDescriptor receipts = busy_receipt_descriptor();
        auto again = co_await send_busy_records(c, alone, receipts);
        if (!again) co_return std::unexpected(again.error());
        gone = again->contains(entry.code);
      }
      // With the old record still in the cloud the new one is held back, and an issue is recorded
      // for the user.
      if (!gone) {
        lower_total(c, class_kind);
        // An equal voucher type means the voucher stayed the same and only its kind was judged
        // differently. A different or unknown type is explained as a new voucher that took over
        // the code of a deleted one.
        const std::string msg =
            old->vch_type && record.vch_type && *old->vch_type == *record.vch_type
                ? std::string(
                      "An earlier version of this app sent this voucher to Quorvane as a ") +
                      cloud_name(old_kind) + "; it now goes as a " + cloud_name(record.kind) +
                      ". The " + cloud_name(old_kind) +
                      " could not be removed from Quorvane yet, so this voucher was not sent. "
                      "Both are tried again on the next sync."
                : std::string("In Busy this voucher took the place of a ") + busy_name(old_kind) +
                      " that was deleted there. That " + busy_name(old_kind) +
                      " could not be removed from Quorvane yet, so this voucher was not sent. "
                      "Both are tried again on the next sync.";
        c.record_kind_issue(BusyIssueKind::Error, record.kind, record.reference, msg);
        co_return BusyStepOutcome{};
      }
    }
  }
  const std::size_t own = busy_class_of(record.kind);
  if (own == class_index) co_return co_await add_to_hand(c, std::move(record));
  lower_total(c, class_kind);
  raise_total(c, record.kind);
  // A later class gets only the entry, and the record built here is dropped: the voucher is read
  // again when that class runs, hence the higher goal. A voucher listed under class 2 that proves
  // to be a credit note goes to slot 4 this way.
  if (own > class_index) {
    c.slots[own].push_back(entry);
    ++c.read_goal;
  } else {
    // The class it belongs to has already run, so the finished record goes out through the pending
    // list.
    c.pending.add(std::move(record));
    c.raise_waiting();
  }
  co_return BusyStepOutcome{};
}

// The sort is stable, so among entries with the same code the one listed first stays first and is
// the one std::unique keeps.
void sort_by_code(std::vector<BusyVoucherEntry>& v) {
  std::stable_sort(v.begin(), v.end(),
                   [](const auto& a, const auto& b) { return a.code < b.code; });
}

}  // namespace

// The inverse of kClassKinds. JournalEntry and any kind not named here fall into class 7.
std::size_t busy_class_of(BusyResourceType kind) {
  switch (kind) {
    case BusyResourceType::SalesOrder:
      return 0;
    case BusyResourceType::PurchaseOrder:
      return 1;
    case BusyResourceType::SalesInvoice:
      return 2;
    case BusyResourceType::PurchaseInvoice:
      return 3;
    case BusyResourceType::CreditNote:
      return 4;
    case BusyResourceType::DebitNote:
      return 5;
    case BusyResourceType::InvoicePayment:
      return 6;
    default:
      return 7;
  }
}

// Classes are meant to run in rising order: one_voucher puts entries into the slots of later
// classes, and an entry put there is handled only if that class has yet to run.
Task<BusyStepOutcome> sync_voucher_class(BusySyncRunState& c, std::size_t class_index) {
  // The slot is emptied as it is taken. Nothing is added to this list during the run, since
  // one_voucher fills only slots with a higher index.
  auto list = std::exchange(c.slots[class_index], {});
  sort_by_code(list);
  list.erase(std::unique(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.code == b.code; }),
             list.end());
  c.hand_descriptor = busy_class_descriptor(kClassKinds[class_index]);
  // Starts the class with an empty hand, so no leftover record goes out under this class's
  // descriptor.
  c.hand.take();
  // Headers are read 100 at a time: 250 vouchers take three queries, the last for 50. The XML is
  // still fetched voucher by voucher.
  for (std::size_t at = 0; at < list.size(); at += 100) {
    const std::size_t end = std::min(list.size(), at + 100);
    std::vector<std::int64_t> codes;
    for (std::size_t i = at; i < end; ++i) codes.push_back(list[i].code);
    auto rows = co_await read_busy_vouchers_by_code(c, codes);
    if (!rows) co_return std::unexpected(rows.error());
    for (std::size_t i = at; i < end; ++i) {
      auto ok = co_await one_voucher(c, class_index, list[i], *rows);
      if (!ok) co_return ok;
    }
  }
  // Vouchers fetched since the last check are confirmed before the final batch goes out.
  if (c.fetches_since_check > 0) {
    auto ok = co_await recheck_company_and_commit(c);
    if (!ok) co_return ok;
  }
  auto records = c.hand.take();
  std::vector<BusyRecord> still;
  // Deferred removals of this class join its last batch, and the others go back to wait for their
  // own class.
  for (auto& r : c.deferred)
    (busy_class_of(r.kind) == class_index ? records : still).push_back(std::move(r));
  c.deferred = std::move(still);
  auto sent = co_await send_busy_batch(c, std::move(records), c.hand_descriptor);
  if (!sent) co_return std::unexpected(sent.error());
  // Sent after the class's own batch: late records and removals for classes that have already run.
  auto flushed = co_await flush_pending_list(c);
  if (!flushed) co_return flushed;
  if (c.cash_sale_flag) co_return co_await send_cash_sale_receipts(c);
  co_return BusyStepOutcome{};
}

// Sends the receipts of the cash sales gathered so far, reading each voucher again because only
// its code, version and fingerprint are relied on from the item. Removals go last, in the same
// batch as the remaining receipts.
Task<BusyStepOutcome> send_cash_sale_receipts(BusySyncRunState& c) {
  // With the flag set, sync_voucher_class calls this again at the end of later classes, so cash
  // sales gathered after this pass get their receipts too. With no items waiting, such a call
  // returns at once.
  c.cash_sale_flag = true;
  auto items = std::exchange(c.cash_sales, {});
  if (items.empty()) co_return BusyStepOutcome{};
  sort_by_i64_key(items);
  std::vector<CashSaleItem> removed, to_read;
  for (auto& i : items) (i.removed ? removed : to_read).push_back(std::move(i));
  // The goal held an estimate for these reads, which is now replaced by the real number: a goal of
  // 120 with an estimate of 15 and 12 to read becomes 117. The sum is signed so that a negative
  // result can be seen and set to 0.
  const std::int64_t goal = static_cast<std::int64_t>(c.read_goal) +
                            static_cast<std::int64_t>(to_read.size()) -
                            static_cast<std::int64_t>(c.cash_estimate);
  c.read_goal = goal < 0 ? 0 : static_cast<std::uint64_t>(goal);
  // Cleared so that a second pass does not subtract the same estimate again.
  c.cash_estimate = 0;
  c.hand_descriptor = busy_receipt_descriptor();
  c.hand.take();
  for (std::size_t at = 0; at < to_read.size(); at += 100) {
    const std::size_t end = std::min(to_read.size(), at + 100);
    std::vector<std::int64_t> codes;
    for (std::size_t i = at; i < end; ++i) codes.push_back(to_read[i].code);
    auto rows = co_await read_busy_vouchers_by_code(c, codes);
    if (!rows) co_return std::unexpected(rows.error());
    for (std::size_t i = at; i < end; ++i) {
      const auto& item = to_read[i];
      auto ticked = co_await voucher_read_tick(c);
      if (!ticked) co_return ticked;
      auto found = rows->find(item.code);
      // A voucher that cannot be read here just gets no receipt in this pass; no issue is recorded
      // and nothing is removed.
      if (found == rows->end()) continue;
      ports::BusyRow row = std::move(found->second);
      rows->erase(found);
      auto answer = co_await guarded_voucher(c, item.code);
      if (!answer) co_return std::unexpected(answer.error());
      ++c.fetches_since_check;
      if (!answer->xml || answer->not_given) continue;
      const auto vch_type = busy_voucher_type(row);
      std::string members =
          busy_voucher_payload(vch_type, busy_row_json(row), *answer->xml, *c.account_groups);
      BusyRecord r;
      r.vch_type = vch_type;
      // Both versions come from the item and not from a new calculation, so the receipt carries
      // the version noted for the invoice.
      r.base_version = item.version;
      r.fingerprint = fnv_hex(members);
      r.reference = busy_voucher_reference(row, item.code);
      // The members come as the inside of a JSON object without braces, so they are joined between
      // the code and version fields and the closing brace. The version stays outside the
      // fingerprint.
      r.payload = "{\"code\":" + std::to_string(item.code) +
                  ",\"kind\":\"voucher\",\"version\":" + std::to_string(item.version) +
                  ",\"is_deleted\":false," + members + "}";
      r.header_stamp = busy_voucher_header_stamp(row);
      r.code = item.code;
      r.version = item.version;
      r.voucher = true;
      r.cancelled = busy_voucher_cancelled(row);
      r.second_trip = true;
      r.kind = BusyResourceType::SalesInvoice;
      // An equal fingerprint proves that the voucher still has the content the invoice was made
      // from, so the receipt matches it.
      if (r.fingerprint == item.fingerprint) {
        auto ok = co_await add_to_hand(c, std::move(r));
        if (!ok) co_return ok;
        continue;
      }
      // The voucher changed after its invoice went out: no receipt now. Its row keeps the
      // invoice the cloud holds but loses its header stamp, so the next sync reads the voucher
      // again and sends the changed invoice, and then its receipt.
      const auto* known = c.memory.find(true, item.code);
      BusyRememberedRow row_kept = known ? *known : remembered_row_from_record(r);
      row_kept.signature.reset();
      row_kept.state = ports::BusyManifestState::Live;
      std::vector<BusyRememberedRow> one{row_kept};
      // The row is saved before the memory is changed, so a failed save leaves the memory as it
      // was and stops the sync.
      auto saved = co_await c.store->upsert_manifest(c.scope, std::move(one));
      if (!saved)
        co_return std::unexpected(BusyStop::stopped(
            "Quorvane could not save the sync's progress on this computer, so the sync stopped. "
            "Check that the disk is not full, then sync again; nothing is lost."));
      c.memory.put(row_kept);
    }
  }
  if (c.fetches_since_check > 0) {
    auto ok = co_await recheck_company_and_commit(c);
    if (!ok) co_return ok;
  }
  auto records = c.hand.take();
  // A cash sale that is no longer remembered, or for which no deletion record can be built, is
  // passed over.
  for (const auto& item : removed) {
    const auto* known = c.memory.find(true, item.code);
    if (!known) continue;
    if (auto removal = busy_deletion_record(*known, c.version_base))
      records.push_back(std::move(*removal));
  }
  const BusyBatchDescriptor receipts = busy_receipt_descriptor();
  auto sent = co_await send_busy_batch(c, std::move(records), receipts);
  if (!sent) co_return std::unexpected(sent.error());
  co_return BusyStepOutcome{};
}

}  // namespace qx::app
