// The agent commands' pure rules: ids of bulk commands, the TDS flag, party records, journal
// legs in paise and their plan, the checks before a push, the ledger choices, and the Tally
// state of a cloud record.
#include <gtest/gtest.h>

#include "application/agent/agent_helpers.hpp"
#include "application/agent/journal_push.hpp"
#include "application/agent/party_ledgers.hpp"
#include "application/agent/tally_states.hpp"
#include "application/uploads/ledger_candidates.hpp"

namespace qx::app::agent {
namespace {

TEST(AgentHelpers, IdsProfilesPartiesAndNames) {
  EXPECT_EQ(distinct_positive_ids({5, 0, -3, 5, 9, 5}), (std::vector<std::int64_t>{5, 9}));
  EXPECT_TRUE(distinct_positive_ids({0, -1}).empty());

  EXPECT_TRUE(tds_enabled_from_profile(
      Json::parse(R"({"data":{"company_tds_profile":{"tds_enabled":true}}})")));
  // The text "true" is not a JSON boolean, so the flag counts as absent and the answer is false.
  EXPECT_FALSE(tds_enabled_from_profile(Json::parse(R"({"data":{"tds_enabled":"true"}})")));
  // An empty "data" does not end the search: the profile at the top level is still read.
  EXPECT_TRUE(tds_enabled_from_profile(
      Json::parse(R"({"data":{},"company_tds_profile":{"tds_enabled":true}})")));

  // The vendor id is whole but its name is blank, so the vendor pair fails and the client pair is
  // taken, with its name trimmed.
  auto client = party_ref_from_json(
      Json::parse(R"({"vendor_id":12,"vendor_name":"   ","client_id":4,"client_name":" Asha "})"));
  ASSERT_TRUE(client);
  EXPECT_EQ(client->kind, PartyKind::Client);
  EXPECT_EQ(client->name, "Asha");
  // An id written as text is refused, and there is no client pair to fall back on.
  EXPECT_FALSE(party_ref_from_json(Json::parse(R"({"vendor_id":"12","vendor_name":"Ravi"})")));
  EXPECT_EQ(party_kind_from_text("Vendor").error().detail(),
            "'Vendor' is not a vendor or a client.");

  // Numbers read as the JSON writer writes them; anything else that is no text is absent.
  const Json fields = Json::parse(
      R"({"n": 5, "f": 18.5, "neg": -3, "s": " Asha ", "blank": "  ", "b": true, "o": {}})");
  EXPECT_EQ(field_text(fields, "n"), "5");
  EXPECT_EQ(field_text(fields, "f"), "18.5");
  EXPECT_EQ(field_text(fields, "neg"), "-3");
  EXPECT_EQ(field_text(fields, "s"), "Asha");
  for (const char* key : {"blank", "b", "o", "missing"}) EXPECT_FALSE(field_text(fields, key));
  // An array has no members, so a field lookup gives none and does not throw.
  EXPECT_FALSE(field_text(Json::array({1}), "n"));
  // A vendor id counts when it is a whole number that fits: negative yes, fractional or too
  // large no.
  EXPECT_EQ(party_ref_from_json(Json::parse(R"({"vendor_id":-7,"vendor_name":"Ravi"})"))->id, -7);
  // 7.0 is refused for its form, not its value: the parser stores it as a floating-point number.
  EXPECT_FALSE(party_ref_from_json(Json::parse(R"({"vendor_id":7.0,"vendor_name":"Ravi"})")));
  // This id is one above the largest signed 64-bit value.
  EXPECT_FALSE(party_ref_from_json(
      Json::parse(R"({"vendor_id":9223372036854775808,"vendor_name":"Ravi"})")));
  EXPECT_EQ(party_ref_from_json(Json::parse(R"({"vendor_id":3,"vendor_name":"Ravi"})"))->kind,
            PartyKind::Vendor);
  EXPECT_FALSE(party_ref_from_json(Json::array()));
  EXPECT_EQ(party_kind_from_text("client").value(), PartyKind::Client);
  EXPECT_EQ(party_kind_from_text("Vendor").error().code(), "QX-AGENT-KIND");

  EXPECT_TRUE(names_match(" ACME Traders ", "acme traders"));
  // The two inner spaces make these different names.
  EXPECT_FALSE(names_match("Acme  Traders", "Acme Traders"));
}

TEST(PartyLedgers, DraftFromARecordAndItsGaps) {
  auto d = party_draft_from_record(PartyKind::Client, Json::parse(R"({
    "client_name": " ", "legal_name": "Acme Traders Pvt Ltd", "gst_number": "27aapfu0939f1zv",
    "address": {"address_1": "12 MG Road", "city": "Pune", "state": "Maharashtra"}})"));
  // For a client, a blank "client_name" gives way to "legal_name".
  EXPECT_EQ(d.name, "Acme Traders Pvt Ltd");
  EXPECT_EQ(d.gstin, "27AAPFU0939F1ZV");
  // The address joins the street line and the city; the state is left out of it, since the draft
  // tracks state as a field of its own.
  EXPECT_EQ(d.address, "12 MG Road, Pune");
  // The gap stays although a GSTIN contains its holder's PAN: the draft does not derive one from
  // the other.
  EXPECT_EQ(party_ledger_gaps(d), (std::vector<std::string>{"pan"}));
  auto v = party_draft_from_record(PartyKind::Vendor,
                                   Json::parse(R"({"legal_name": "X", "address": "Pune"})"));
  // A vendor's "legal_name" does not stand in for its name here, unlike the client's above.
  EXPECT_EQ(v.name, "");
  // An address given as plain text is not read, so it counts as a gap. The empty name is not
  // listed among the gaps.
  EXPECT_EQ(party_ledger_gaps(v), (std::vector<std::string>{"address", "state", "gstin", "pan"}));
}

// Builds an entry with a posted status and a readable date around the given lines. Members of
// extra replace those defaults, so a test can spoil one field and keep the rest good.
Json entry_with(Json lines, Json extra = Json::object()) {
  Json e = {{"status", "Posted"},
            {"journal_date", "Sep 1st, 2026"},
            {"journal_entry_line_items", std::move(lines)}};
  for (auto& [k, v] : extra.items()) e[k] = v;
  return e;
}

TEST(JournalPlan, LegsAreWholePaiseAndTheTotalsComeFromThem) {
  // Halves round away from zero: 10.125 is 1012.5 paise and becomes 1013, and -0.5 paise becomes
  // -1, not 0.
  EXPECT_EQ(to_paise(10.125), 1013);
  EXPECT_EQ(to_paise(-0.005), -1);
  // Amounts may arrive as text with thousands separators.
  EXPECT_EQ(line_amount(Json{{"d", "1,500.50"}}, "d"), 1500.5);
  // Unreadable text counts as zero and raises no error.
  EXPECT_EQ(line_amount(Json{{"d", "abc"}}, "d"), 0);

  // Three lines of 0.1 against one of 0.3: summed as doubles they differ, in paise they agree.
  auto e = entry_with(Json::parse(R"([
      {"debit_amount": 0.1, "account_name": "Rent"}, {"debit_amount": 0.1, "account_name": "Rent"},
      {"debit_amount": 0.1, "credit_amount": 20, "account_name": "Tea"},
      {"credit_amount": "-19.70", "vendor_id": 3, "vendor_name": "Ravi Stores"}])"));
  auto plan = build_journal_plan(5, e, {"RAVI STORES", "rent"});
  ASSERT_EQ(plan.lines.size(),
            4u);  // a debit and a credit from the third line; none from the negative
  EXPECT_EQ(plan.lines[2].side, "debit");
  EXPECT_EQ(plan.lines[3].side, "credit");
  // The index counts legs of the plan, not source lines: this leg comes from the third line, whose
  // debit already took index 2.
  EXPECT_EQ(plan.lines[3].index, 3u);
  // The account "Rent" matches whatever its case, and the suggestion keeps the spelling of the
  // ledger list.
  EXPECT_EQ(plan.lines[0].suggested_ledger, "rent");
  // A month-first date with an ordinal day is turned into ISO form.
  EXPECT_EQ(plan.date, "2026-09-01");
  EXPECT_TRUE(plan.postable);
  // Debits come to 30 paise against a credit of 2000. Were the -1970 netted in, credits would also
  // be 30 and the entry would wrongly seem balanced. An unbalanced plan can still be postable, as
  // the line before shows.
  EXPECT_FALSE(plan.balanced);

  auto balanced = entry_with(Json::parse(R"([{"debit_amount": 0.1}, {"debit_amount": 0.2},
                                             {"credit_amount": 0.3}])"));
  auto p = build_journal_plan(6, balanced, {});
  EXPECT_TRUE(p.balanced);
  // Summed as doubles, 0.1 + 0.2 is slightly above 0.3. The exact comparison holds because the
  // total is 10 + 20 = 30 paise, turned back into rupees once.
  EXPECT_EQ(p.total_debit, 0.3);
  EXPECT_TRUE(check_journal_for_push(balanced, 6));

  auto party = build_journal_plan(
      7,
      entry_with(Json::parse(
          R"([{"credit_amount": 5, "vendor_id": 3, "vendor_name": "Ravi Stores", "tally_ledger_name": "Old"}])")),
      {"Old", "RAVI STORES"});
  // On a party line the party's own name wins over the saved "tally_ledger_name", though "Old" is
  // also in the list; the choice is therefore not marked as remembered.
  EXPECT_EQ(party.lines[0].suggested_ledger, "RAVI STORES");
  EXPECT_FALSE(party.lines[0].remembered);
  EXPECT_EQ(party.lines[0].group_hint, "Sundry Creditors");
  auto remembered = build_journal_plan(
      8,
      entry_with(Json::parse(
          R"([{"debit_amount": 5, "account_name": "Rent", "tally_ledger_name": "Office Rent"}])")),
      {"Rent", "office rent"});
  // On an account line the order is reversed: the saved ledger wins over the account name, though
  // both exist in the list.
  EXPECT_EQ(remembered.lines[0].suggested_ledger, "office rent");
  EXPECT_TRUE(remembered.lines[0].remembered);
}

// Each case changes entry_with's good entry and expects an exact code and message. A date in an
// unsupported form is reported as no date, and the negative line is reported as such although that
// entry does not balance either.
TEST(JournalPush, ChecksBeforeAPush) {
  const Json good = Json::parse(R"([{"debit_amount": 100}, {"credit_amount": 100}])");
  struct Case {
    Json entry;
    const char* code;
    // Empty marks the one entry that must pass; its code is then not compared.
    std::string detail;
  } cases[] = {
      {entry_with(good, {{"status", "draft"}}), "QX-AGENT-JOURNAL-DRAFT",
       "This journal entry is a draft in Quorvane. Post it to your books first."},
      {entry_with(good, {{"status", "void"}}), "QX-AGENT-JOURNAL-DRAFT",
       "This journal entry is void in Quorvane, so it can't go to Tally."},
      {entry_with(good, {{"currency", "usd"}}), "QX-AGENT-JOURNAL-UNBALANCED",
       "Tally takes this in rupees only. This entry is in another currency."},
      {entry_with(good, {{"journal_date", "1st Sep 2026"}}), "QX-AGENT-JOURNAL-UNBALANCED",
       "This journal entry has no date. Add one in Quorvane, then send it again."},
      {entry_with(Json::array()), "QX-AGENT-JOURNAL-UNBALANCED",
       "This journal entry has no lines, so there is nothing to send."},
      {entry_with(Json::parse(R"([{"debit_amount": -1}, {"credit_amount": 1}])")),
       "QX-AGENT-JOURNAL-UNBALANCED",
       "A line of this entry has a negative amount, so it can't go to Tally."},
      {entry_with(Json::parse(R"([{"debit_amount": 1500}, {"credit_amount": 1499.999}])")),
       "QX-AGENT-JOURNAL-UNBALANCED", ""},
      {entry_with(Json::parse(R"([{"debit_amount": 1500}, {"credit_amount": 1400}])")),
       "QX-AGENT-JOURNAL-UNBALANCED",
       "This entry doesn't balance (debits 1500.00, credits 1400.00), so it can't go to Tally."},
  };
  for (const auto& c : cases) {
    auto r = check_journal_for_push(c.entry, 1);
    if (c.detail.empty()) {  // 1499.999 rounds to the debit's paise: it balances
      EXPECT_TRUE(r) << c.entry.dump();
      continue;
    }
    ASSERT_FALSE(r) << c.entry.dump();
    EXPECT_EQ(r.error().code(), c.code);
    EXPECT_EQ(r.error().detail(), c.detail);
  }
}

TEST(JournalPush, LedgerChoices) {
  // Each leg holds an amount in paise, whether it is a debit, and its index: one debit of 50000
  // against credits of 45000 and 5000.
  const std::vector<JournalLeg> legs = {{50000, true, 0}, {45000, false, 1}, {5000, false, 2}};
  const std::vector<std::string> tally = {"Rent", "HDFC Bank"};
  auto choose = [&](std::vector<JournalLedgerChoice> c) {
    return resolve_ledger_choices(legs, c, tally);
  };
  // Side and ledger match whatever their case, and spaces around a ledger name are dropped. The
  // choice for index 9 fits no leg and is ignored.
  auto ok = choose({{0, "DEBIT", 50000, " rent "},
                    {1, "credit", 45000, "hdfc bank"},
                    {2, "credit", 5000, "Rent"},
                    {9, "debit", 1, "ignored"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[0].ledger, "Rent");
  EXPECT_EQ((*ok)[1].ledger, "HDFC Bank");
  // A choice repeats the side and amount it was made for. Leg 1 is now 45000, not 50000, so the
  // entry is taken to have changed since.
  EXPECT_EQ(choose({{1, "credit", 50000, "Rent"}}).error().code(), "QX-AGENT-JOURNAL-CHANGED");
  // Here the amount agrees but the side does not, which counts as a change too.
  EXPECT_EQ(choose({{0, "Credit", 50000, "Rent"}}).error().code(), "QX-AGENT-JOURNAL-CHANGED");
  EXPECT_EQ(choose({{0, "debit", 50000, "Rent"}, {2, "credit", 5000, "  "}}).error().detail(),
            "Choose a Tally ledger for line 2, 3 before sending.");
  // "Tea" and "tea" count as one missing ledger, named once in the spelling met first.
  EXPECT_EQ(
      choose(
          {{0, "debit", 50000, "Rent "}, {1, "credit", 45000, "Tea"}, {2, "credit", 5000, "tea"}})
          .error()
          .detail(),
      "Tally has no ledger called \"Tea\". Pick another or create it, then send again.");
}

TEST(TallyStates, FromTheRecordsStatusThenItsTallyState) {
  auto state = [](std::string kind, const char* json) {
    RecordTallyState s;
    s.kind = std::move(kind);
    return tally_state_from_record(s, Json::parse(json));
  };
  auto draft = state("journal_entry", R"({"status":"draft"})");
  EXPECT_EQ(draft.state, "blocked");
  EXPECT_EQ(draft.fix, "post_journal");
  // A status of pending offers no fix, unlike draft.
  EXPECT_FALSE(state("journal_entry", R"({"status":"pending"})").fix);
  // A record whose Tally copy is out of date still counts as in Tally, and its voucher number
  // comes from the snapshot.
  auto in = state(
      "journal_entry",
      R"({"status":"posted","tally_state":"tally_out_of_date","tally_snapshot":{"voucher_number":"JV/42"}})");
  EXPECT_EQ(in.state, "in_tally");
  EXPECT_EQ(in.tally_voucher_number, "JV/42");
  auto failed = state(
      "sales_invoice",
      R"({"status":"issued","tally_state":"push_failed","tally_push_failure":{"message":"  "}})");
  // A blank failure message gives way to a general sentence, so the user still sees a reason.
  EXPECT_EQ(failed.reason, "Tally didn't take it last time. Try again.");
  // The record's own status comes first: once cancelled, it is blocked even though its Tally state
  // says it is there.
  auto cancelled = state("debit_note", R"({"status":"cancelled","tally_state":"in_tally"})");
  EXPECT_EQ(cancelled.state, "blocked");
  EXPECT_EQ(cancelled.reason,
            "A cancelled debit note can't go to Tally: only an issued or settled one can.");
  // With no "tally_state" at all, an issued record counts as not sent.
  EXPECT_EQ(state("sales_invoice", R"({"status":"issued"})").state, "not_sent");
}

}  // namespace
}  // namespace qx::app::agent

namespace qx::app::uploads {
namespace {

TEST(LedgerCandidates, OrderAndPartyReaders) {
  const std::vector<ChartLedger> chart = {{"Sales", " Sales Accounts "},
                                          {"Cash", "Cash-in-Hand"},
                                          {"  ", "Direct Expenses"},
                                          {"Freight", "indirect expenses"}};
  // The two name lists come first, then the chart, then the single extra ledger. From the chart,
  // "Cash" drops out for its group and the blank name drops out although its group fits. Groups
  // match after trimming and whatever their case.
  EXPECT_EQ(income_or_expense_ledgers({" Rent ", ""}, {"Repairs"}, chart, std::string("Suspense")),
            (std::vector<std::string>{"Rent", "Repairs", "Sales", "Freight", "Suspense"}));
  auto vendor = party_name_and_gst(Json{{"name", "Ravi"}, {"gst_number", 27}});
  EXPECT_EQ(vendor.name, "Ravi");
  // A GST number sent as a JSON number is read as its text.
  EXPECT_EQ(vendor.gst_number, "27");
  auto failed = client_name_and_gst(fail(ports::CloudError::not_found()));
  EXPECT_EQ(failed.name, "");
  // A failed lookup leaves the GST number unset, while the next case, a client found without one,
  // gives an empty string. Callers can tell the two apart.
  EXPECT_FALSE(failed.gst_number);
  EXPECT_EQ(client_name_and_gst(Json{{"client_name", "Asha"}}).gst_number, "");
}

}  // namespace
}  // namespace qx::app::uploads
