/*
 * Checks how Tally vouchers become push records and how the map from bills to the vouchers that
 * opened them is filled. The record tests go through run_over, which attaches the voucher types to
 * the rows and builds the masters and the bill map from them. The rows then go to
 * voucher_to_record, reimport_voucher_to_record or collect_voucher_records, and the text that
 * comes back is compared whole or parsed through record_of. The remaining tests work on
 * InvoiceGuids alone, including the delayed writes of its Filler.
 */
#include "application/push/voucher_records.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>

#include "application/push/push_fixtures.hpp"
#include "common/json/record.hpp"

namespace qx::app::push {
namespace {

namespace fx = fixtures;

// The two lookups a record is written from: masters for ledgers, stock items and voucher types,
// invoices for the voucher that opened a bill on a ledger.
struct Books {
  MasterIndex masters;
  InvoiceGuids invoices;
};

// Works on the caller's rows in place, which is why the tests afterwards read rows[0] and not the
// voucher they first built. The three ledgers the fixtures need are added behind any the test
// brings.
Books run_over(std::vector<ports::TallyVoucher>& vouchers,
               std::vector<ports::TallyLedger> ledgers = {}) {
  ledgers.push_back(fx::ledger("Customer 000005", "Sundry Debtors", "Current Assets"));
  ledgers.push_back(fx::ledger("Sales 000003", "Sales Accounts"));
  ledgers.push_back(fx::ledger("HDFC Bank", "Bank Accounts"));
  ports::TallyInventoryMaster widget;
  widget.kind = "stock_item";
  widget.name = "Widget";
  widget.guid = "si-widget";
  widget.base_units = "Nos";
  ports::TallyInventoryMaster unit;
  // A unit that shares its name with the stock item "Bolt" used below, so that a lookup by name
  // alone, without the kind, would show up as a wrong stock_item_guid.
  unit.kind = "unit";
  unit.name = "Bolt";
  unit.guid = "unit-bolt";
  auto index = index_voucher_types(fx::company_types());
  // Has to come before the next statement, which moves the index into the masters and leaves
  // nothing here to attach from.
  attach_voucher_types(index, vouchers);
  Books r{build_push_context(ledgers, {}, {widget, unit}, std::move(index)), {}};
  r.invoices = build_invoice_guids(vouchers);
  return r;
}

// Dereferences the parse result unchecked, so the text must be valid JSON.
Json record_of(const std::string& text) { return *qx::json::parse(text); }

TEST(VoucherRecords, SalesInvoiceRecordKeysAndLookups) {
  auto sale = fx::voucher("v-1", "Cash Sales", 7);
  // The two dates come in different forms, "1-Apr-25" and "20250330", and both must leave as ISO
  // days: 2025-04-01 and 2025-03-30.
  sale.date = "1-Apr-25";
  sale.reference_date = "20250330";
  auto receipt = fx::voucher("v-2", "Receipt", 8);
  receipt.entries = {fx::entry("Customer 000005", "1180.00", false, "Agst Ref"),
                     fx::entry("HDFC Bank", "-1180.00", true)};
  // Bill "1" is the name the sale's own New Ref carries, as the expected text below shows. The
  // receipt can only be linked to v-1 if ledger and bill name both match.
  receipt.entries[0].bill_allocations[0].name = "1";
  std::vector<ports::TallyVoucher> rows{sale, receipt};
  Books r = run_over(rows);

  const std::string text = voucher_to_record(rows[0], r.masters, r.invoices);
  // Compared as text and not as parsed JSON, so the alphabetical key order, the amounts kept as
  // strings and the numeric alterid are pinned too. A changed key order fails here although the
  // JSON would mean the same.
  EXPECT_EQ(
      text,
      R"({"alterid":7,"amount":"1180.00","date":"2025-04-01","entries":[{"amount":"-1180.00",)"
      R"("bill_allocations":[{"amount":"-1180.00","bill_type":"New Ref","invoice_guid":"v-1","name":"1"}],)"
      R"("is_deemed_positive":true,"ledger":"Customer 000005","ledger_guid":"led-Customer 000005",)"
      R"("primary_group":"Current Assets"},{"amount":"1180.00","is_deemed_positive":false,)"
      R"("ledger":"Sales 000003","ledger_guid":"led-Sales 000003","primary_group":"Sales Accounts"}],)"
      R"("guid":"v-1","is_cancelled":false,"is_invoice":false,"master_id":7,)"
      R"("narration":"Synthetic voucher 7","numbering_method":"Automatic","party":"Customer 000005",)"
      R"("party_guid":"led-Customer 000005","persisted_view":"Accounting Voucher View",)"
      R"("reference_date":"2025-03-30","reserved_type":"sales","voucher_number":"7",)"
      R"("voucher_type":"Cash Sales","voucher_type_guid":"vt-Cash Sales","voucher_type_reserved":"sales"})");

  // The receipt's Agst Ref names the bill the sale opened on the same ledger.
  const Json rec = record_of(voucher_to_record(rows[1], r.masters, r.invoices));
  EXPECT_EQ(rec["entries"][0]["bill_allocations"][0]["invoice_guid"], "v-1");
  // Keys without a value are left out rather than written as null, false or an empty list.
  EXPECT_FALSE(rec.contains("inventory_entries"));
  EXPECT_FALSE(rec.contains("is_post_dated"));
  EXPECT_FALSE(rec.contains("kind"));
}

TEST(VoucherRecords, StockVouchersCarryKindAndSide) {
  auto mfg = fx::voucher("v-m", "Production", 3);
  // A stock voucher is built even with no ledger lines and then carries an empty entries list. A
  // journal without lines is counted and not sent, as the "bare" row of the next test shows.
  mfg.entries.clear();
  mfg.is_post_dated = true;
  // The three items cover the three states of is_deemed_positive: true gives the side
  // "destination", false gives "source", and unset leaves out both the side and the flag itself.
  ports::TallyVoucherItem in, out, unknown;
  in.stock_item = "Widget";
  in.is_deemed_positive = true;
  in.actual_qty = "5 Nos";
  in.batch_allocations.push_back({"Main", "B1", {}, {}, "20250501", "5 Nos", "500.00"});
  out.stock_item = "Bolt";
  out.is_deemed_positive = false;
  out.accounting_allocations.push_back({"Sales 000003", false, "10.00", {}});
  unknown.stock_item = "Nut";
  mfg.inventory_entries = {in, out, unknown};
  std::vector<ports::TallyVoucher> rows{mfg};
  Books r = run_over(rows);
  auto set = new_record_set();
  // With watermark 0 the row's alterid 3 is above it and so gets collected.
  auto outcome = collect_voucher_records(set, rows, 0, r.masters, r.invoices, {});
  ASSERT_EQ(outcome.records_built, 1u);
  // Buckets are addressed by record kind. The index comes back as an optional, and dereferencing
  // it relies on the pair being a known kind.
  const auto& bucket = set[*record_kind_index({"stock_voucher", "manufacturing"})];
  ASSERT_EQ(bucket.size(), 1u);
  const Json rec = record_of(std::string(bucket.chunks[0].record(0)));
  EXPECT_EQ(rec["kind"], "manufacturing");
  EXPECT_EQ(rec["is_post_dated"], true);
  EXPECT_EQ(rec["entries"], Json::array());
  const Json& items = rec["inventory_entries"];
  EXPECT_EQ(items[0]["side"], "destination");
  EXPECT_EQ(items[0]["stock_item_guid"], "si-widget");
  EXPECT_EQ(items[0]["unit"], "Nos");
  EXPECT_EQ(items[0]["batch_allocations"][0]["order_due_date"], "2025-05-01");
  EXPECT_EQ(items[1]["side"], "source");
  EXPECT_FALSE(items[1].contains("stock_item_guid"));  // a unit, not a stock item
  EXPECT_EQ(items[1]["accounting_allocations"][0]["ledger_guid"], "led-Sales 000003");
  EXPECT_FALSE(items[2].contains("side"));
  EXPECT_FALSE(items[2].contains("is_deemed_positive"));
}

TEST(VoucherRecords, CollectCountsHoldsAndBuckets) {
  // Builds a fixture voucher and lets the caller alter it in place before it joins the rows. The
  // last parameter is auto so that each row can pass its own lambda.
  auto v = [](std::string guid, std::string type, std::int64_t alterid, auto change) {
    auto x = fx::voucher(std::move(guid), std::move(type), alterid);
    change(x);
    return x;
  };
  auto same = [](ports::TallyVoucher&) {};
  // The watermark is 100. Of these rows only "s1" and "rcpt" become records; "old" is passed over
  // at 90, while "old-held" at 95 is still looked at because its guid is offered again.
  std::vector<ports::TallyVoucher> rows = {
      v("old", "Sales", 90, same),             // at the watermark
      v("old-held", "Material In", 95, same),  // re-offered
      v("s1", "Sales", 101, same),
      v("opt", "Sales", 150, [](auto& x) { x.is_optional = true; }),
      v("memo", "Memorandum", 151, same),
      v("bare", "Journal", 152, [](auto& x) { x.entries.clear(); }),
      v("mi", "Material In", 160, same),
      v("mi", "Material In", 161, [](auto& x) { x.voucher_number = "MI-2"; }),  // read twice
      v("cx", "Loop A", 170, [](auto& x) { x.is_cancelled = true; }),           // held, cancelled
      v("wait", "Sales", 120, [](auto& x) { x.voucher_number = "<auto>"; }),
      v("rcpt", "Receipt", 130, same),  // no cash or bank ledger: a journal
  };
  Books r = run_over(rows);
  auto set = new_record_set();
  // "s1" is above the watermark and would be sent anyway. Listing it here shows that it is still
  // marked as offered again.
  const TextSet reoffered{"old-held", "s1"};
  auto out = collect_voucher_records(set, rows, 100, r.masters, r.invoices, reoffered);

  EXPECT_EQ(out.optional, 1u);
  EXPECT_EQ(out.non_posting, 1u);
  EXPECT_EQ(out.no_ledger_lines, 1u);
  // Counts rows, not distinct vouchers: "old-held" and both readings of "mi" make 3. The cancelled
  // "cx" is not in this count.
  EXPECT_EQ(out.held_counts.stock, (CountMap{{"Material In", 3}}));
  EXPECT_EQ(out.held_counts.awaiting_number, (CountMap{{"Sales", 1}}));
  EXPECT_TRUE(out.held_counts.unknown_type.empty());
  // Comes from the cancelled "cx", which is neither counted nor held below but still raises the
  // maximum. Without it the highest would be 161, from the second reading of "mi".
  EXPECT_EQ(out.max_alterid_not_sent, 170);
  // Keyed by guid, so the two "mi" rows make one entry beside "old-held" and "wait", and the later
  // reading supplies its voucher number.
  ASSERT_EQ(out.held.size(), 3u);
  EXPECT_EQ(out.held.at("mi").voucher_number, "MI-2");
  EXPECT_EQ(out.held.at("mi").date, "2025-04-07");
  EXPECT_EQ(out.held.at("wait").kind, "awaiting_number");
  EXPECT_FALSE(out.held.contains("cx"));
  EXPECT_FALSE(out.held.contains("old"));
  EXPECT_EQ(out.records_built, 2u);
  EXPECT_EQ(out.guids_sent, (TextSet{"s1"}));  // "rcpt" was sent but never held
  EXPECT_EQ(out.reoffered_sent, (TextSet{"s1"}));

  const auto& sales = set[*record_kind_index({"sales_invoice", "sales"})];
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_TRUE(sales.chunks[0].records[0].reoffered);
  EXPECT_EQ(sales.chunks[0].records[0].alterid, 101);
  // Collecting must write the same record as the single-row function; rows[2] is "s1".
  EXPECT_EQ(record_of(std::string(sales.chunks[0].record(0))),
            record_of(voucher_to_record(rows[2], r.masters, r.invoices)));
  // "rcpt" has the type Receipt but no cash or bank ledger among its lines, so it lands in the
  // journal bucket and the receipt bucket stays empty.
  EXPECT_EQ(set[*record_kind_index({"journal_entry", "journal"})].size(), 1u);
  EXPECT_EQ(set[*record_kind_index({"invoice_payment", "receipt"})].size(), 0u);
}

TEST(VoucherRecords, ReimportKeyAndRecord) {
  // The request id loses its dashes and is cut to its first 24 hex digits, so the final 0f112233
  // is not in the key. The same request and kind give the same key again.
  EXPECT_EQ(reimport_batch_key("1a2b3c4d", {"sales_invoice", "sales"},
                               "0193c1a2-7b3e-7f01-8a2c-5d9e0f112233"),
            "tally-1a2b3c4d-sales_invoice-sales-reimport-0193c1a27b3e7f018a2c5d9e");
  auto v = fx::voucher("v", "Sales");
  std::vector<ports::TallyVoucher> rows{v};
  Books r = run_over(rows);
  // The kind comes from the caller and not from the voucher: the same sales row gets a "kind" key
  // when it is written as a stock voucher and none when written as a sales invoice.
  EXPECT_FALSE(record_of(reimport_voucher_to_record(rows[0], {"sales_invoice", "sales"}, r.masters,
                                                    r.invoices))
                   .contains("kind"));
  EXPECT_EQ(record_of(reimport_voucher_to_record(rows[0], {"stock_voucher", "receipt_note"},
                                                 r.masters, r.invoices))["kind"],
            "receipt_note");
}

TEST(VoucherRecords, OnlyAnExactSevenCharacterNewRefOpensABill) {
  auto a = fx::voucher("a", "Sales");
  // Case does not matter for the bill type, so this one opens bill "1". The trailing space in
  // voucher c makes eight characters and opens nothing.
  a.entries[0].bill_allocations[0].bill_type = "NEW REF";
  auto b = fx::voucher("b", "Sales");
  b.entries[0].ledger = "customer 000005";  // another spelling: another ledger
  b.entries[0].bill_allocations[0].name = "9";
  auto c = fx::voucher("c", "Sales");
  c.entries[0].bill_allocations[0].bill_type = "New Ref ";
  c.entries[0].bill_allocations[0].name = "10";
  const auto invoices = build_invoice_guids({a, b, c});
  EXPECT_EQ(invoices.find("Customer 000005", "1"), "a");
  EXPECT_EQ(invoices.find("customer 000005", "9"), "b");
  EXPECT_EQ(invoices.find("Customer 000005", "10"), std::nullopt);
  // Ledger names are matched exactly, case included: bill "1" was opened under "Customer 000005"
  // only.
  EXPECT_EQ(invoices.find("customer 000005", "1"), std::nullopt);
  EXPECT_EQ(invoices.size(), 2u);
}

TEST(VoucherRecords, InvoiceMapKeepsTheLatestOpenerOfEachBill) {
  auto a = fx::voucher("a", "Sales");
  auto b = fx::voucher("b", "Sales");  // opens bill "1" of the same ledger again
  auto c = fx::voucher("c", "Sales");
  c.entries[0].ledger = "Sales 000003";  // the same bill name under another ledger
  // The order of the vouchers decides: b comes after a and takes over bill "1". Voucher c stays
  // separate because the key is ledger and bill name together.
  InvoiceGuids invoices = build_invoice_guids({a, b, c});
  EXPECT_EQ(invoices.find("Customer 000005", "1"), "b");
  EXPECT_EQ(invoices.find("Sales 000003", "1"), "c");
  EXPECT_EQ(invoices.size(), 2u);

  // A later read's openers replace; the others stay.
  InvoiceGuids later;
  later.insert_or_assign("Sales 000003", "1", "z");
  later.insert_or_assign("Sales 000003", "2", "y");
  // Overwrites "z" onto the bill c opened and adds bill "2", which takes the size from 2 to 3.
  invoices.insert_all(later);
  EXPECT_EQ(invoices.find("Customer 000005", "1"), "b");
  EXPECT_EQ(invoices.find("Sales 000003", "1"), "z");
  EXPECT_EQ(invoices.find("Sales 000003", "2"), "y");
  EXPECT_EQ(invoices.size(), 3u);
}

TEST(VoucherRecords, InvoiceMapFindsEveryBillAsItGrows) {
  // Enough pairs (and ledgers) to grow both indexes many times over, re-assigned once; put one
  // at a time and through the filler, which writes each a few pairs after it is given.
  auto ledger = [](int i) { return "Ledger " + std::to_string(i % 97); };
  std::vector<std::array<std::string, 3>> pairs;
  // Round 0 stores "g" + i and round 1 stores "g" + (i + 1) for the same pair, so a lookup that
  // still finds the first value is noticed. For i = 100 the ledger is "Ledger 3" and the final
  // guid "g101".
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 20000; ++i)
      pairs.push_back({ledger(i), std::to_string(i), "g" + std::to_string(i + round)});
  // The same bill twice in a row, inside the filler's window: the second opener wins.
  pairs.push_back({"Ledger 5", "5", "first"});
  pairs.push_back({"Ledger 5", "5", "second"});
  for (bool filler : {false, true}) {
    InvoiceGuids invoices;
    InvoiceGuids::Filler fill(invoices);
    for (const auto& [l, bill, guid] : pairs) {
      if (filler)
        fill.insert_or_assign(l, bill, guid);
      else
        invoices.insert_or_assign(l, bill, guid);
    }
    // Needed before anything is read, since the filler may still hold its last pairs. In the
    // direct pass it was given none.
    fill.finish();
    EXPECT_EQ(invoices.size(), 20000u);
    EXPECT_EQ(invoices.ledger_count(), 97u);
    // Mismatches are summed up so that a broken index gives one failure and not thousands. Bill 5
    // is left out because the two extra pairs replaced its guid.
    int wrong = 0;
    for (int i = 0; i < 20000; ++i)
      if (i != 5 && invoices.find(ledger(i), std::to_string(i)) != "g" + std::to_string(i + 1))
        ++wrong;
    EXPECT_EQ(wrong, 0) << filler;
    EXPECT_EQ(invoices.find("Ledger 5", "5"), "second");
    EXPECT_EQ(invoices.find(ledger(1), "2"), std::nullopt);  // bill 2 is under ledger 2
    // The ledger numbers end at 96, so this name was never put in; bill 97 belongs to "Ledger 0".
    EXPECT_EQ(invoices.find("Ledger 97", "97"), std::nullopt);
    // Bill names were first inserted as 0, 1, 2 and so on, so the position must equal the name.
    // Assigning a pair again must not move it.
    std::size_t order = 0;  // pairs keep the order they were first put in
    invoices.for_each([&](std::string_view, std::string_view bill, std::string_view) {
      if (bill != std::to_string(order++)) ++wrong;
    });
    EXPECT_EQ(wrong, 0) << filler;
  }
}

// Collecting looks each record's ledgers up one row ahead; rows passed over, held or skipped
// between records must not leave a record with another row's lookups. Every record must be
// the one voucher_to_record writes for its row alone, byte for byte.
TEST(VoucherRecords, EachCollectedRecordIsItsRowsOwnRecord) {
  // Ledger names of every length the lookups tell apart differently: up to eight bytes, up to
  // sixteen, and longer ones alike in their first and last eight bytes.
  const std::string names[] = {"Cash",
                               "Ledger 8",
                               "Sixteen byte led",
                               "Customer Ledger A of 000005",
                               "Customer Ledger B of 000005",
                               ""};
  std::vector<ports::TallyLedger> more;
  for (const auto& n : names) more.push_back(fx::ledger(n, "Sundry Debtors"));
  more.push_back(fx::ledger("Bank of a long name, far past sixteen", "Bank Accounts"));
  std::vector<ports::TallyVoucher> rows;
  const char* types[] = {"Sales",      "Receipt", "Material In", "Journal",
                         "Memorandum", "Sales",   "Payment",     "Production"};
  for (int i = 0; i < 64; ++i) {
    auto v = fx::voucher("v-" + std::to_string(i), types[i % 8], 100 + i);
    const std::string bill = std::to_string(i % 10);
    // The conditional makes a temporary string, which lives as long as this reference does. Every
    // third row uses the fixture's own customer, the others a name from the list.
    const std::string& customer = i % 3 ? names[i % 6] : std::string("Customer 000005");
    if (i % 8 == 1 || i % 8 == 6) {  // settle a bill an earlier or later row opens
      v.entries = {fx::entry(customer, "1180.00", false, "Agst Ref", bill),
                   fx::entry(i % 3 ? "Bank of a long name, far past sixteen" : "Sales 000003",
                             "-1180.00", true)};
    } else {
      v.entries[0].ledger = customer;
      v.entries[0].bill_allocations[0].name = bill;
      if (i % 5 == 0) v.entries[0].ledger = "Sales 000003";
      // Differs from ledgers A and B only in a middle letter, so a lookup that compares just the
      // length and both ends would find a ledger where there is none.
      if (i % 4 == 0) v.entries[1].ledger = "Customer Ledger C of 000005";  // in no map
    }
    // Read while the first entry still exists; the Production rows clear their entries just below.
    v.party = v.entries[0].ledger.view();
    if (i % 8 == 7) {
      v.entries.clear();
      ports::TallyVoucherItem item;
      item.stock_item = "Widget";
      item.is_deemed_positive = i % 2 == 0;
      v.inventory_entries.push_back(item);
    }
    // These rows share alterid 10, which would clash in by_alterid, but being under the watermark
    // of 50 they are never looked up there.
    if (i % 7 == 0) v.alterid = 10;  // at or below the watermark
    rows.push_back(std::move(v));
  }
  // Parties that only the bills name, more of them than the ledger maps hold: the lookups'
  // table grows while it is built.
  for (int k = 0; k < 40; ++k) {
    auto v = fx::voucher("p-" + std::to_string(k), "Sales", 200 + k);
    v.entries[0].ledger = "Party " + std::to_string(k);
    v.party = v.entries[0].ledger.view();
    rows.push_back(std::move(v));
  }
  Books r = run_over(rows, more);
  auto set = new_record_set();
  const auto out = collect_voucher_records(set, rows, 50, r.masters, r.invoices, {});
  // Leads from a collected record back to its row. The other rows have distinct ids, 100 to 163
  // and 200 to 239.
  std::map<std::int64_t, const ports::TallyVoucher*> by_alterid;
  for (const auto& v : rows) by_alterid[v.alterid] = &v;
  std::size_t seen = 0;
  for (const auto& bucket : set)
    for (const auto& chunk : bucket.chunks)
      for (std::size_t i = 0; i < chunk.records.size(); ++i, ++seen) {
        const auto& row = *by_alterid.at(chunk.records[i].alterid);
        // Passes the bucket's kind, since a row's final kind can differ from what its voucher type
        // suggests, as a receipt without cash or bank does.
        EXPECT_EQ(chunk.record(i),
                  reimport_voucher_to_record(row, bucket.kind, r.masters, r.invoices))
            << row.guid;
      }
  EXPECT_EQ(seen, out.records_built);
  // Keeps the comparison from passing on an almost empty set. Of 104 rows, 10 are under the
  // watermark and 14 more are Material In or Memorandum, which leaves at most 80.
  EXPECT_GT(seen, 70u);
}

}  // namespace
}  // namespace qx::app::push
