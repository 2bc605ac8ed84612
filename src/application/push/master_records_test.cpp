/*
 * Pins the exact output of the master record builders and of the reader that ties record errors
 * back to a stored batch. Most tests build Tally rows with the shared fixtures, turn them into
 * JSON text and parse it again through record_of, so they check keys and values rather than
 * spacing; two compare whole records as text, which also pins the key order. The collecting test
 * runs the full path: groups, ledgers, stock items and voucher types go into a fresh RecordSet per
 * case, and the buckets are then read back in order. Rows are built by hand with chosen alter ids,
 * since the watermark decides what is sent.
 */
#include "application/push/master_records.hpp"

#include <gtest/gtest.h>

#include "application/push/push_fixtures.hpp"
#include "common/json/record.hpp"

namespace qx::app::push {
namespace {

namespace fx = fixtures;

// The parse result is dereferenced unchecked, so the text must be valid JSON. It returns a value,
// so a caller may pass a temporary record string.
Json record_of(const std::string& text) { return *qx::json::parse(text); }

// A party is found on its group chain: Tally may name the top group ("Current Assets") as the
// primary group, and a party may sit groups below Sundry Debtors.
TEST(MasterRecords, LedgerBucketsByTheGroupChain) {
  // Fields are GUID, name, parent, primary group, alter id and deleted flag. "sundry debtors"
  // differs from the reserved name only in case and must not match it. "Loop A" and "Loop B" name
  // each other as parent, so a walk up the chain has to stop by itself.
  const std::vector<ports::TallyGroup> groups = {
      {"g0", "Current Assets", std::nullopt, std::nullopt, 1, false},
      {"g1", "Sundry Debtors", "Current Assets", "Current Assets", 2, false},
      {"g2", "Debtors North", "Sundry Debtors", "Current Assets", 3, false},
      {"g3", "North Retail", "Debtors North", "Current Assets", 4, false},
      {"g4", "Retail Pune", "North Retail", "Current Assets", 5, false},
      {"g5", "Sundry Creditors", "Current Liabilities", "Current Liabilities", 6, false},
      {"g6", "Import Vendors", "Sundry Creditors", "Current Liabilities", 7, false},
      {"g7", "sundry debtors", "Current Assets", "Current Assets", 8, false},
      {"g8", "Loop A", "Loop B", std::nullopt, 9, false},
      {"g9", "Loop B", "Loop A", std::nullopt, 10, false},
  };
  // One parent map serves every case. For "Retail Pune" the walk goes North Retail, Debtors North,
  // Sundry Debtors and stops there as a client, although the primary group says "Current Assets".
  const GroupParents parents = group_parents(groups);
  struct Case {
    ports::TallyLedger l;
    const char* want;
  } cases[] = {
      {fx::ledger("direct, top group named", "Sundry Debtors", "Current Assets"), "client"},
      {fx::ledger("direct, reserved group named", "Sundry Debtors", "Sundry Debtors"), "client"},
      {fx::ledger("one under", "Debtors North", " Sundry Debtors "), "client"},
      {fx::ledger("two under", "North Retail", "Current Assets"), "client"},
      {fx::ledger("three under", "Retail Pune", "Current Assets"), "client"},
      {fx::ledger("no primary group", "Sundry Creditors"), "vendor"},
      {fx::ledger("vendor one under", "Import Vendors", "Current Liabilities"), "vendor"},
      {fx::ledger("look-alike primary", "Loans", "sundry debtors"), "account"},
      {fx::ledger("look-alike group", "sundry debtors", "Current Assets"), "account"},
      {fx::ledger("bank", "Bank Accounts", "Current Assets"), "account"},
      {fx::ledger("parent loop", "Loop A"), "account"},
      {fx::ledger("group not read", "Somewhere"), "account"},
  };
  // The ledger's name doubles as the case label in a failure, so each name states the situation it
  // covers.
  for (const auto& c : cases) EXPECT_EQ(ledger_bucket(c.l, parents).kind, c.want) << c.l.name;
}

// The sign decides the side and is then dropped: " -+ 75.5 " is trimmed, its leading "-" gives
// "debit", and "75.5" remains. A zero has no side whatever its sign, so "-0.00" reads "0.00"
// alone. Text that is not one plain number, such as "1.2.3" or "NaN", leaves out both keys instead
// of sending a wrong amount.
TEST(MasterRecords, LedgerOpeningBalanceTable) {
  struct Case {
    std::optional<std::string> opening;
    std::optional<std::string> balance, side;
  } cases[] = {
      {"-1,250.00", "1,250.00", "debit"},
      {"1,250.00", "1,250.00", "credit"},
      {" -+ 75.5 ", "75.5", "debit"},
      {"+75.5", "75.5", "credit"},
      {"0", "0.00", std::nullopt},
      {"-0.00", "0.00", std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt},
      {"NaN", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"1.2.3", std::nullopt, std::nullopt},
  };
  // Both keys are checked for every row, so an amount without its side, or a side without an
  // amount, fails the case.
  for (const auto& c : cases) {
    auto l = fx::ledger("Customer 000005", "Sundry Debtors");
    l.opening_balance = c.opening;
    const Json rec = record_of(ledger_to_record(l, {}));
    const std::string label = c.opening.value_or("(none)");
    // The key is tested before it is read, so a missing key shows as nullopt and is not mistaken
    // for an empty string.
    EXPECT_EQ(rec.contains("opening_balance")
                  ? std::optional(rec["opening_balance"].get<std::string>())
                  : std::nullopt,
              c.balance)
        << label;
    EXPECT_EQ(rec.contains("opening_balance_side")
                  ? std::optional(rec["opening_balance_side"].get<std::string>())
                  : std::nullopt,
              c.side)
        << label;
  }
}

TEST(MasterRecords, LedgerRecordPanAndGroups) {
  // The PAN starts in lower case with blanks around it and must come out as "ABCDE1234F", trimmed
  // and in upper case.
  auto l = fx::ledger("Customer 000007 & Sons", "Sundry Debtors", "Current Assets");
  l.pan = " abcde1234f ";
  l.gstin = "27ABCDE1234F1Z5";
  l.state = "Maharashtra";
  l.opening_balance = "-100.00";
  // The comparison is on the raw text, so it also fixes the ascending key order and the compact
  // form. The parent's GUID "g-sd" is found by the parent's exact name in the map passed in.
  EXPECT_EQ(ledger_to_record(l, {{"Sundry Debtors", "g-sd"}}),
            R"({"alterid":10,"gstin":"27ABCDE1234F1Z5","guid":"led-Customer 000007 & Sons",)"
            R"("is_deleted":false,"name":"Customer 000007 & Sons","opening_balance":"100.00",)"
            R"("opening_balance_side":"debit","pan":"ABCDE1234F","parent":"Sundry Debtors",)"
            R"("parent_guid":"g-sd","primary_group":"Current Assets","state":"Maharashtra"})");
  // One PAN is a character short, one is a character long, and the third has the right length but
  // a digit in fifth place, where a letter belongs. A malformed PAN loses its key; the rest of the
  // ledger is still sent.
  for (const char* bad : {"ABCDE1234", "ABCDE1234FG", "ABCD11234F"}) {
    l.pan = bad;
    EXPECT_FALSE(record_of(ledger_to_record(l, {})).contains("pan")) << bad;
  }
  // An empty parent is still written, as "", but no group has that name, so "parent_guid" is left
  // out.
  auto top = fx::ledger("Cash", "");
  const Json rec = record_of(ledger_to_record(top, {{"Sundry Debtors", "g-sd"}}));
  EXPECT_EQ(rec["parent"], "");
  EXPECT_FALSE(rec.contains("parent_guid"));
}

TEST(MasterRecords, GroupsSortParentsFirstAndKeepTallysOrder) {
  // The children come before their parents here, so the order read is not already the order
  // wanted. Sundry Debtors and Bank Accounts share a depth and must keep their relative order;
  // Debtors North lies one deeper and moves from first to last.
  std::vector<ports::TallyGroup> groups = {
      {"g3", "Debtors North", "Sundry Debtors", "Current Assets", 3, false},
      {"g1", "Sundry Debtors", "Current Assets", "Current Assets", 1, false},
      {"g0", "Current Assets", std::nullopt, std::nullopt, 0, false},
      {"g4", "Bank Accounts", "Current Assets", "Current Assets", 4, false},
  };
  // The GUID map is keyed by name, not by position, so it stays valid when the sort below moves
  // the rows.
  const auto guids = group_guid_map(groups);
  sort_by_group_depth(groups);
  std::vector<std::string> order;
  for (const auto& g : groups) order.push_back(g.name);
  EXPECT_EQ(order, (std::vector<std::string>{"Current Assets", "Sundry Debtors", "Bank Accounts",
                                             "Debtors North"}));
  // The top group has no parent, so neither "parent" nor "parent_guid" may appear, not even as
  // null.
  EXPECT_EQ(group_record(groups[0], guids),
            R"({"alterid":0,"guid":"g0","is_deleted":false,"name":"Current Assets"})");
  // After the sort the last row is Debtors North, whose parent Sundry Debtors has GUID "g1".
  EXPECT_EQ(record_of(group_record(groups[3], guids))["parent_guid"], "g1");
}

// A run's masters above the watermark, each into its bucket in the run's order; a group sent
// alone still finds the GUID of a parent that is not sent.
TEST(MasterRecords, CollectMastersAboveTheWatermarkIntoTheirBuckets) {
  // Alter ids are out of step with the tree: the child g3 has 30 while its parent g1 has 5, so a
  // watermark of 10 sends the child alone. The parent of g2, "Current Assets", is not in the list
  // but still counts as a level, which is why g2 sorts beside g3 and not beside g1.
  const std::vector<ports::TallyGroup> groups = {
      {"g3", "Debtors North", "Sundry Debtors", "Sundry Debtors", 30, false},
      {"g1", "Sundry Debtors", std::nullopt, std::nullopt, 5, false},
      {"g4", "Cash Float", "Cash-in-Hand", "Cash-in-Hand", 40, false},
      {"g2", "Cash-in-Hand", "Current Assets", "Current Assets", 20, false},
  };
  // Alter id 9 lies just under the first case's watermark of 10, so this ledger is sent only when
  // the watermark is 0.
  auto old_ledger = fx::ledger("Old Party", "Sundry Debtors");
  old_ledger.alter_id = 9;
  auto party = fx::ledger("Customer 000001", "Debtors North", "Sundry Debtors");
  party.alter_id = 11;
  // "Sundry Creditors" is not among the groups read. The ledger's own parent name is the first
  // link of the chain, so it still lands in the vendor bucket.
  auto supplier = fx::ledger("Supplier 000001", "Sundry Creditors");
  supplier.alter_id = 12;
  auto cash = fx::ledger("Cash", "Cash-in-Hand");
  cash.alter_id = 13;
  const std::vector<ports::TallyLedger> ledgers = {old_ledger, party, supplier, cash};
  // The unit has alter id 50, above the watermark of 10, yet it must not count: only rows of kind
  // "stock_item" become stock item records. Gadget, with alter id 3, is held back by the
  // watermark.
  std::vector<ports::TallyInventoryMaster> inventory(3);
  inventory[0] = {.kind = "unit", .name = "Nos", .guid = "u1", .alter_id = 50};
  inventory[1] = {.kind = "stock_item", .name = "Widget", .guid = "si1", .alter_id = 51};
  inventory[2] = {.kind = "stock_item", .name = "Gadget", .guid = "si2", .alter_id = 3};
  // One type lies above the watermark of 10 and one below, so the first case sends one number
  // series and a run with all series sends two.
  const auto index =
      index_voucher_types({fx::type("Sales", "Sales", 60), fx::type("Old", "Old", 2)});

  struct Case {
    std::int64_t watermark;
    bool all_series;
    MasterCounts counts;
    std::vector<std::string> accounts;  // GUIDs in the ("account", "account") bucket, in order
  };
  // Counts read groups, ledgers, stock items, number series. With watermark 100 no row is new, yet
  // both voucher types go out because all series are asked for. Account GUIDs show groups before
  // ledgers, and parents before children.
  const Case cases[] = {
      {10, false, {3, 3, 1, 1}, {"g3", "g2", "g4", "led-Cash"}},
      {0, true, {4, 4, 2, 2}, {"g1", "g3", "g2", "g4", "led-Cash"}},
      {100, true, {0, 0, 0, 2}, {}},
  };
  for (const auto& c : cases) {
    // Each case needs its own set, since records left from the previous watermark would add to the
    // buckets.
    auto set = new_record_set();
    EXPECT_EQ(
        collect_master_records(set, {groups, ledgers, inventory, index}, c.watermark, c.all_series),
        c.counts)
        << c.watermark;
    std::vector<std::string> accounts;
    std::string parent_of_g3;
    // The bucket is dereferenced even in the case that sends no account, so a new set has to offer
    // it while empty. Records may be split over several chunks; walking them in order gives back
    // the order of insertion.
    for (const auto& chunk : bucket_of(set, {"account", "account"})->chunks)
      for (std::size_t i = 0; i < chunk.records.size(); ++i) {
        const Json r = record_of(std::string(chunk.record(i)));
        accounts.push_back(r["guid"]);
        if (r["guid"] == "g3") parent_of_g3 = r["parent_guid"];
      }
    EXPECT_EQ(accounts, c.accounts) << c.watermark;
    // At watermark 10 the parent g1 is not sent, yet g3 must carry its GUID; a map made only from
    // the groups sent would lose it.
    if (!c.accounts.empty()) {
      EXPECT_EQ(parent_of_g3, "g1") << c.watermark;
    }
    // Watermark 10 sends Customer 000001 alone, watermark 0 adds Old Party, and watermark 100
    // sends no ledger at all.
    EXPECT_EQ(bucket_of(set, {"client", "client"})->size(),
              c.counts.ledgers ? (c.watermark ? 1u : 2u) : 0u);
    EXPECT_EQ(bucket_of(set, {"vendor", "vendor"})->size(), c.counts.ledgers ? 1u : 0u);
  }
}

TEST(MasterRecords, VoucherTypeRecordsTakeTheDefaultSeries) {
  // The type's own settings contradict its default series on purpose: its method is "Default" and
  // it does not prevent duplicates. The checks below expect the series' "Automatic" and true, so
  // the series wins.
  auto t = fx::type("GST Sales", "Sales", 40);
  t.prevent_duplicates = false;
  t.is_active = true;
  t.reserved_name = "Sales";
  t.numbering_method = "Default";
  auto branch = fx::series("Branch", "Manual", "Renumber");
  branch.prevent = true;
  auto def = fx::series("Default", "Automatic", "Plain");
  def.width = 4;
  def.prevent = true;
  def.prefill = true;
  def.restarts.push_back({"2025-04-01", 1, "Yearly"});
  // The default series stands second, so taking simply the first one would show Branch's "Manual"
  // and "Renumber".
  t.series = {branch, def};
  const Json rec = record_of(voucher_type_to_record(t, std::string("sales")));
  // The alter id is written under two keys, and both must carry it.
  EXPECT_EQ(rec["alterid"], 40);
  EXPECT_EQ(rec["alter_id"], 40);
  EXPECT_EQ(rec["numbering_method"], "Automatic");
  EXPECT_EQ(rec["numbering_style"], "Plain");
  EXPECT_EQ(rec["width"], 4);
  EXPECT_EQ(rec["prefill_zero"], true);
  EXPECT_EQ(rec["prevent_duplicates"], true);
  // The restart is compared as parsed JSON, so key order and spacing play no part here.
  EXPECT_EQ(rec["restart"],
            Json::parse(R"([{"begins_at":1,"from":"2025-04-01","period":"Yearly"}])"));
  EXPECT_EQ(rec["series"].size(), 2u);
  // This is the base type passed in, "sales", not the "Sales" set as the type's reserved name.
  EXPECT_EQ(rec["reserved_type"], "sales");

  // Only a non-default series prevents duplicates: the top level does not.
  t.series = {def, branch};
  t.series[0].prevent = false;
  EXPECT_EQ(record_of(voucher_type_to_record(t, std::nullopt))["prevent_duplicates"], false);

  // A type without series or base type leaves these keys out altogether instead of writing nulls
  // or defaults.
  auto bare = fx::type("Bare", "Sales", 1);
  const Json b = record_of(voucher_type_to_record(bare, std::nullopt));
  for (const char* k : {"numbering_method", "prefill_zero", "series", "width", "reserved_type"})
    EXPECT_FALSE(b.contains(k)) << k;
}

TEST(MasterRecords, VoucherTypeRecordsSelectAndSort) {
  // Zed and Alpha share alter id 5, so only the GUID can order them: "vt-Alpha" comes before
  // "vt-Zed" although Zed was read first.
  auto index = index_voucher_types({fx::type("Zed", "Sales", 5), fx::type("Alpha", "Sales", 5),
                                    fx::type("Old", "Sales", 2), fx::type("Sales", "Sales", 9)});
  auto guids = [](const std::vector<PushRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(record_of(r.json)["guid"]);
    return out;
  };
  EXPECT_EQ(guids(voucher_type_records(index, 4, false)),
            (std::vector<std::string>{"vt-Alpha", "vt-Zed", "vt-Sales"}));
  // With every type asked for, watermark 4 no longer holds back Old, and its alter id 2 puts it
  // first.
  EXPECT_EQ(guids(voucher_type_records(index, 4, true)).front(), "vt-Old");
}

// Case is ignored but nothing is trimmed: "SERVICES" is a service, while "Services " with its
// trailing blank is a product, as is a missing value.
TEST(MasterRecords, StockItemTypeOfSupply) {
  struct Case {
    std::optional<std::string> supply;
    const char* type;
  } cases[] = {{"Services", "service"},  {"SERVICES", "service"},   {"Service", "product"},
               {"Services ", "product"}, {std::nullopt, "product"}, {"Goods", "product"}};
  for (const auto& c : cases) {
    ports::TallyInventoryMaster item;
    item.kind = "stock_item";
    item.name = "Widget";
    item.guid = "si";
    item.gst_type_of_supply = c.supply;
    EXPECT_EQ(record_of(stock_item_to_record(item))["type"], c.type) << c.supply.value_or("-");
  }
}

TEST(MasterRecords, RenumberingTypesFromSeriesAndVouchers) {
  // One renumbering series is enough, even when it is not the default. The style is matched
  // without regard to case and may have more words after it, as in "RENUMBER on delete".
  auto renum = fx::type(" Renumbered ", "Sales");
  renum.series = {fx::series("Default", "Automatic"),
                  fx::series("B", "Automatic", "RENUMBER on delete")};
  auto index = index_voucher_types({renum, fx::type("Receipt", "Receipt")});
  // The index holds "Receipt", so the voucher's "receipt" is reported under the index's spelling.
  auto v1 = fx::voucher("a", "receipt");
  v1.numbering_style = "renumber";
  // A type outside the index keeps the voucher's own spelling, trimmed. "Not Listed" and "not
  // listed" therefore stay two entries, and byte order puts the capitals first.
  auto v2 = fx::voucher("b", " Not Listed ");
  v2.numbering_style = "Renumber";
  auto v3 = fx::voucher("c", "not listed");
  v3.numbering_style = "Renumber";
  EXPECT_EQ(renumbering_types(index, {v1, v2, v3}),
            (std::vector<std::string>{"Not Listed", "Receipt", "Renumbered", "not listed"}));
}

TEST(MasterRecords, RecordReferencesEnrichErrors) {
  // Only two of the four elements have a usable GUID: a number as GUID and a bare string are
  // passed over without spoiling the others.
  const std::string payload =
      R"([{"guid":"v-1","voucher_number":"7","party":"  ","date":"2025-04-01"},)"
      R"({"guid":"l-1","name":"  Customer 000005 ","gstin":""},{"guid":5,"name":"x"},"junk"])";
  const auto refs = read_record_refs(payload);
  EXPECT_EQ(refs.size(), 2u);
  // The blank gstin gives no reference, and the name loses its surrounding blanks.
  EXPECT_EQ(refs.at("l-1"), (RecordRefs{"Customer 000005", {}, {}, {}, {}}));
  EXPECT_EQ(refs.at("v-1").party, std::nullopt);
  // An object at the top level is valid JSON but not a batch, so it gives no references, just like
  // text that does not parse.
  EXPECT_TRUE(read_record_refs("{\"guid\":\"x\"}").empty());
  EXPECT_TRUE(read_record_refs("not json").empty());

  // The three errors cover a known id, no id at all, and an id that the payload does not hold.
  std::vector<ports::RecordError> errors = {{"v-1", "duplicate number", "held", {}, {}},
                                            {std::nullopt, "bad batch", {}, {}, {}},
                                            {"zz", "gone", {}, "sales_invoice", 42}};
  auto out = enrich_record_errors(errors, payload);
  ASSERT_EQ(out.size(), 3u);
  // The voucher number comes from the payload, while the kind "held" comes from the error and is
  // not replaced by "failed".
  EXPECT_EQ(out[0].voucher_number, "7");
  EXPECT_EQ(out[0].kind, "held");
  EXPECT_EQ(out[1].kind, "failed");
  EXPECT_EQ(out[1].message, "bad batch");
  // An unknown id adds no references, but the error's own fields, such as the internal record id,
  // still come through.
  EXPECT_EQ(out[2].name, std::nullopt);
  EXPECT_EQ(out[2].internal_record_id, 42);
  EXPECT_EQ(out[2].batch_key, std::nullopt);
  // Enriching a payload that does not read keeps the errors, without references.
  EXPECT_EQ(enrich_record_errors(errors, "[").size(), 3u);
}

}  // namespace
}  // namespace qx::app::push
