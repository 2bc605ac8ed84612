// qx_demo_sandbox: the outside world of the program for a demo, on 127.0.0.1 only: the stateful
// fake cloud (on the real clock) with a demo user and two companies and a CA firm's partner
// with two client companies, behind its live channel (cable ticket and socket on the same
// address); the file storage its presigned forms post to; the stateful integrations service;
// the auditor service with its chat streams; a Busy with its sample company open (user
// "owner", password "s3cret"); and a Tally with a real-sized made-up company open (300
// ledgers, the vouchers of the financial year that holds today, up to today, stock items in three
// godowns, cost centres, two GST registrations, its sales and suppliers' bills carrying GST, its
// goods bought on Purchase vouchers, its money in three banks, cash and an overdraft)
// whose Day Book takes imports. Every area starts
// with something to look at: documents in each review state (one bill booked and ready for Tally),
// a bulk-import sheet (whose vouchers, once pushed, wait for a retry to be linked to Tally),
// the agent's drafts of a month's rent, an auditor schedule and a past
// conversation, and
// a bank account whose statement lines are its bank ledger's own receipts and payments of the 30
// days up to today (with a few that match nothing), from the balance the book holds before them
// (the book itself is made in demo_books.cpp, what the cloud holds of it once synced, its
// dashboard among it, in demo_synced_books.cpp). It is never linked into the program:
// scripts/run.sh
// --demo starts it, points the program at it and stops it when the program ends. It prints
//   QX_FAKE_CLOUD_URL=http://127.0.0.1:<port>   (the cloud with its live channel)
//   QX_FAKE_INTEGRATIONS_URL=http://127.0.0.1:<port>
//   QX_FAKE_AUDITOR_URL=http://127.0.0.1:<port>
//   QX_FAKE_BUSY_PORT=<port>
//   QX_FAKE_TALLY_PORT=<port>
//   QX_DEMO_CONTROL_URL=http://127.0.0.1:<port>/
//   QX_DEMO_WEB_URL=http://127.0.0.1:<port>/web  (the web app's address: a page of the sandbox)
//   QX_FAKE_UPDATE_URL=http://127.0.0.1:<port>  (the update server: no update to offer)
//   QX_DEMO_BOOK_RECORDS=<n> and QX_DEMO_VOUCHERS=<n>  (what a first sync sends: every group,
//     ledger, stock item and voucher; and the vouchers alone)
//   QX_DEMO_FIRM_EMAIL=...  (the firm partner's sign-in, same password)
//   QX_DEMO_EMAIL=... and QX_DEMO_PASSWORD=...  (the demo sign-in, printed last)
// The control page changes a voucher in Tally as a user would (a new narration, so its alter id
// moves); POST /voucher/change does the same and answers the voucher as JSON. It also shows the
// sign-in accounts, the one-time codes the cloud has e-mailed or texted (GET /codes answers
// them as JSON), since no mail leaves the sandbox, and Tally's Day Book of the vouchers posted
// into it (GET /day-book answers them as JSON). Commands on stdin,
// one a line, answered "ok": "change" (a voucher, as the page does), "close" (Tally has no
// company open), "open" (the demo company again). It serves until SIGINT or SIGTERM.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "common/json.hpp"
#include "common/version.hpp"
#include "testing/demo_books.hpp"
#include "testing/demo_synced_books.hpp"
#include "testing/fake_auditor.hpp"
#include "testing/fake_busy.hpp"
#include "testing/fake_cable_server.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_agent.hpp"
#include "testing/fake_cloud_banking.hpp"
#include "testing/fake_cloud_firm.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_cloud_push.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_day_book.hpp"
#include "testing/fake_storage.hpp"
#include "testing/fake_tally.hpp"
#include "testing/fake_update_feed.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/row_value.hpp"
#include "testing/synthetic_company.hpp"

namespace {

constexpr const char* kEmail = "demo@quorvane.test";
constexpr const char* kFirmEmail = "partner@demo-ca.test";
constexpr const char* kPassword = "demo-password";

constexpr const char* kControlPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Demo Tally</title><link rel="icon" href="data:,">
<style>body{font:15px system-ui,sans-serif;margin:40px;max-width:640px;color:#1d2433}
button{font:inherit;padding:8px 16px;border-radius:6px;border:1px solid #2f5bd3;background:#2f5bd3;color:#fff;cursor:pointer}
#last{margin-top:16px;color:#3b4560}</style></head>
<body><main><h1>Demo Tally</h1>
<p>Tally here is a made-up company, <b>%COMPANY%</b>, with %LEDGERS% ledgers, %ITEMS% stock items in %GODOWNS% godowns,
%CENTRES% cost centres, %GST% GST registrations and %VOUCHERS% vouchers over one year.
Change a voucher as a user would in Tally, then press <b>Sync now</b> in Quorvane: the next sync sends just that voucher.</p>
<button id="change" type="button">Change a voucher</button>
<p id="last" role="status"></p>
<h2>Sign in</h2>
<ul>
<li>A business: <b>%EMAIL%</b>, password <b>%PASSWORD%</b> (two companies; Demo Traders is the one open in this Tally)</li>
<li>A CA firm's partner: <b>%FIRM_EMAIL%</b>, password <b>%PASSWORD%</b> (Demo &amp; Associates, two clients)</li>
</ul>
<h2>Busy</h2>
<p>A Busy with its sample company runs here too: connect it in Quorvane with port <b>%BUSY_PORT%</b>, user <b>owner</b>, password <b>s3cret</b>.</p>
<h2>Bank statement</h2>
<p>Demo Traders' current account statement for the last 30 days: <a href="/%STATEMENT%">%STATEMENT%</a>.
Import it on a banking page in Quorvane (Import statements), review and confirm it, then run matching.</p>
<h2>Day Book</h2>
<p>The vouchers Quorvane has posted into this Tally (bills, journal entries, bank postings), newest last.</p>
<table aria-label="Day Book"><thead><tr><th scope="col" align="left">Date</th><th scope="col" align="left">Type</th><th scope="col" align="left">Number</th><th scope="col" align="left">Narration</th><th scope="col" align="left">Ledgers</th><th scope="col" align="left">Cost centres</th><th scope="col" align="left">Stock items</th></tr></thead><tbody id="daybook"><tr><td colspan="7">Nothing posted yet.</td></tr></tbody></table>
<h2>Codes sent</h2>
<p>No mail or text leaves the sandbox: the one-time codes the cloud sends (sign-in by e-mail code, sign-up, mobile number) show here.</p>
<table aria-label="Codes sent"><thead><tr><th scope="col" align="left">Sent to</th><th scope="col" align="left">For</th><th scope="col" align="left">Code</th></tr></thead><tbody id="codes"><tr><td colspan="3">None yet.</td></tr></tbody></table>
</main>
<script>
document.getElementById('change').onclick = async () => {
  const r = await fetch('/voucher/change', {method: 'POST'});
  const v = await r.json();
  document.getElementById('last').textContent =
    'Changed the voucher of ' + v.date + ' (GUID ' + v.guid + ', alter id ' + v.alter_id + ').';
};
const codes = async () => {
  const list = await (await fetch('/codes')).json();
  const body = document.getElementById('codes');
  body.replaceChildren();
  if (list.length === 0) body.innerHTML = '<tr><td colspan="3">None yet.</td></tr>';
  for (const c of list) {
    const tr = document.createElement('tr');
    for (const t of [c.to, c.purpose, c.code]) { const td = document.createElement('td'); td.textContent = t; tr.append(td); }
    body.append(tr);
  }
};
const dayBook = async () => {
  const list = await (await fetch('/day-book')).json();
  const body = document.getElementById('daybook');
  body.replaceChildren();
  if (list.length === 0) body.innerHTML = '<tr><td colspan="7">Nothing posted yet.</td></tr>';
  for (const v of list) {
    const tr = document.createElement('tr');
    const ledgers = v.entries.map((e) => e.ledger + ' ' + (e.amount < 0 ? 'Dr ' + (-e.amount).toFixed(2) : 'Cr ' + e.amount.toFixed(2))).join('; ');
    const centres = v.cost_centres.map((c) => c.ledger + ': ' + c.cost_centre + ' ' + Math.abs(c.amount).toFixed(2)).join('; ');
    const items = v.items.map((i) => i.stock_item + ' ' + i.quantity + ' in ' + i.godown + ' (' + i.ledger + ')').join('; ');
    for (const t of [v.date, v.type, v.number, v.narration, ledgers, centres, items]) { const td = document.createElement('td'); td.textContent = t; tr.append(td); }
    body.append(tr);
  }
};
const refresh = () => { codes(); dayBook(); };
refresh();
setInterval(refresh, 2000);
</script></body></html>
)";

constexpr const char* kWebPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Quorvane web app (demo)</title><link rel="icon" href="data:,">
<style>body{font:15px system-ui,sans-serif;margin:40px;max-width:640px;color:#1d2433}</style></head>
<body><main><h1>Quorvane web app</h1>
<p>This is the demo sandbox: the web app is not part of it. In a real set-up this link opens the page of Quorvane's web app that it names.</p>
</main></body></html>
)";

namespace testing = qx::testing;
using qx::Json;
using qx::testing::row_value;
using testing::DemoDays;
using testing::iso_date;

// seed_documents: the documents of Demo Traders in each state a review meets, a booked bill
// waiting for Tally, a bulk-import sheet and an agent's drafts of a month's rent; their ledgers
// are the book's own.
// variant: a party's name as a workbook may write it, in capitals.
std::string variant(std::string name) {
  for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return name;
}

void seed_documents(testing::FakeCloud& cloud, const testing::SyntheticCompany& books,
                    const DemoDays& days) {
  const std::string vendor = books.ledger_name(12);
  const std::string customer = books.ledger_name(15);
  cloud.with_state([&](testing::FakeCloudState& st) {
    auto& s = testing::seeded_uploads(st);
    auto add = [&](std::int64_t id, const char* name, const char* status, const char* review,
                   const char* type, const std::string& party, double amount) {
      testing::FakeUpload u;
      u.id = id;
      u.item = {{"name", name}};
      u.status = status;
      u.review_status = review;
      u.upload_type = type;
      u.vendor = party;
      u.uploader = "Demo User";
      u.amount = amount;
      s.uploads[id] = u;
      return &s.uploads[id];
    };
    add(7301, "bill-march-0311.pdf", "parsed", "pending", "purchase_invoices", vendor, 23600);
    add(7302, "invoice-march-0318.pdf", "parsed", "pending", "sales_invoices", customer, 59000);
    add(7303, "locked-bill-0320.pdf", "locked", "pending", "purchase_invoices", "", 0);
    add(7304, "blurred-receipt.jpg", "failed", "pending", "purchase_invoices", "", 0);
    // A second copy of the first bill, held for the reviewer to decide.
    add(7305, "duplicate-bill-0311.pdf", "parsed", "pending", "purchase_invoices", vendor, 23600)
        ->duplicate_of = 7301;
    // The review's documents: what the reader found in each file left to review, a supplier
    // of the book whose GSTIN the cloud does not hold yet, and a staged credit note the reader
    // could not tell issued from received.
    {
      s.vendors[7401] = {{"id", 7401}, {"name", vendor}, {"gstin", nullptr}};
      const std::string gstin = "27AABCD4321E1Z3";
      auto doc = [&](const char* number, int ago, const std::string& party, double amount) {
        const double taxable = amount / 1.18;
        return Json{{"invoice_number", number},
                    {"issued_date", days.ago(ago)},
                    {"vendor_name", party},
                    {"sub_total", std::round(taxable * 100) / 100},
                    {"total_amount", amount}};
      };
      s.uploads[7301].document = doc("DS-0311", 20, vendor, 23600);
      s.uploads[7301].document["vendor_id"] = 7401;
      s.uploads[7301].document["vendor_gstin"] = gstin;
      // GST at 18% within the state: half of it each as CGST and SGST.
      const double gst = 23600 - std::round(23600 / 1.18 * 100) / 100;
      s.uploads[7301].document["cgst"] = {{"amount", gst / 2}};
      s.uploads[7301].document["sgst"] = {{"amount", gst / 2}};
      s.uploads[7302].document = doc("DT-0318", 13, customer, 59000);
      s.uploads[7302].document["client_name"] = customer;
      // A sale within the state at 18%: output CGST and SGST of 9% each on its taxable value.
      const double output = 59000 - std::round(59000 / 1.18 * 100) / 100;
      s.uploads[7302].document["cgst"] = {{"amount", output / 2}};
      s.uploads[7302].document["sgst"] = {{"amount", output / 2}};
      s.uploads[7305].document = doc("DS-0311", 20, vendor, 23600);
      auto* note =
          add(7306, "credit-note-0322.pdf", "parsed", "pending", "credit_notes", vendor, 2360);
      note->document = doc("CN-0322", 9, vendor, 2360);
      note->document["against_invoice"] = "DS-0311";
      note->classification_state = "asked";
      // The review's cost-centre picker lists the company's own cost centres (seed_register).
      // The item register: a line's goods are one of these; an item no longer used is inactive.
      s.inventories.push_back({{"id", 3},
                               {"item_name", "MS pipe 2 inch"},
                               {"inventory_type", "product"},
                               {"unit_measure", "nos"},
                               {"is_active", true}});
      s.inventories.push_back({{"id", 4},
                               {"item_name", "GI pipe (old stock)"},
                               {"inventory_type", "product"},
                               {"is_active", false}});
    }
    // Booked and waiting in Ready for Tally.
    auto* ready = add(7201, "ravi-bill-0412.pdf", "parsed", "approved", "purchase_invoices",
                      "Ravi Traders", 1180);
    ready->record_id = 8201;
  });
  testing::add_fake_record(cloud, "purchase_invoices",
                           {{"id", 8201},
                            {"bill_number", "RT-0412"},
                            {"issued_date", days.ago(6) + "T00:00:00Z"},
                            {"status", "approved"},
                            {"vendor", {{"name", "Ravi Traders"}}},
                            {"sub_total", 1000},
                            {"cgst", {{"amount", 90}}},
                            {"sgst", {{"amount", 90}}},
                            {"total_amount", 1180}});

  const std::string batch = testing::add_fake_import_batch(
                                cloud, {"Invoice No", "Invoice Date", "Party", "Amount"},
                                {{"DT-101", days.ago(20), customer, "11800"},
                                 {"DT-102", days.ago(16), books.ledger_name(20), "5900"},
                                 {"DT-103", days.ago(12), customer, ""},
                                 {"DT-104", days.ago(8), books.ledger_name(25), "23600"},
                                 // Two of its parties written another way: one the
                                 // company merged before (a party alias), one to ask about.
                                 {"DT-105", days.ago(6), variant(books.ledger_name(20)), "3540"},
                                 {"DT-106", days.ago(4), variant(customer) + ".", "4720"}})
                                .first;
  cloud.with_state([&](testing::FakeCloudState& st) {
    auto& s = st.area<testing::FakeUploadsState>();
    s.batches[batch].file_name = "march-sales.xlsx";
    // The sheet's parties are the company's customers, as its clients in the cloud: the cloud
    // reads the sheet as its sales.
    std::int64_t client = 7601;
    for (const std::size_t ledger : {15, 20, 25}) {
      s.clients[client] = {{"id", client},
                           {"name", books.ledger_name(ledger)},
                           {"client_name", books.ledger_name(ledger)},
                           {"gstin", nullptr}};
      ++client;
    }
    testing::FakeUpload u;
    u.id = 7101;
    u.item = {{"name", "march-sales.xlsx"}, {"import_batch_id", batch}};
    u.status = "parsed";
    u.upload_type = "bulk_invoices";
    u.uploader = "Demo User";
    s.uploads[u.id] = u;
    // The cloud is busy when the first of the batch's vouchers is to be linked to its Tally id,
    // so after a push those links wait for the user's "Retry linking".
    st.area<testing::FakePushState>().busy_first_link_batches.insert(batch);
  });

  // An Other document with the agent's drafts of last month's rent: the landlord's bill and its
  // payment.
  testing::add_rent_drafts(cloud, books, days);
}

// seed_register: what the vouchers register shows beside the synced book: the voucher books,
// the book's cost centres, and four rent entries of the Journal book: one in the books (of
// another cost centre), one deleted (out of the books, with its reversal) that may be erased
// for good, and one deleted in a period closed for GST filing, whose erasure the cloud
// refuses. Also the party spelling the company merged at an earlier import.
void seed_register(testing::FakeCloud& cloud, const testing::SyntheticCompany& books,
                   const DemoDays& days) {
  cloud.with_state([&](testing::FakeCloudState& st) {
    auto& s = testing::seeded_uploads(st);
    s.journals[3] = {{"id", 3},
                     {"name", "Journal"},
                     {"slug", "journal"},
                     {"number_prefix", "JV/"},
                     {"is_locked", false}};
    for (std::size_t i = 0; i < books.options().cost_centres; ++i)
      s.cost_centres.push_back({{"id", 700 + static_cast<std::int64_t>(i)},
                                {"name", books.cost_centre_name(i)},
                                {"made_in_tally", true}});
    const auto entry = [&](std::int64_t id, const std::string& number, const std::string& date,
                           const std::string& status, const std::string& narration, double amount) {
      Json row = {
          {"id", id},
          {"voucher_number", number},
          {"date", date},
          {"voucher_type", "Journal"},
          {"narration", narration},
          {"total_amount", amount},
          {"status", status},
          {"journal_id", 3},
          {"cost_centre_ids", Json::array({id == 300001 ? 701 : 700})},
          {"source_type", "JournalEntry"},
          {"source_id", id - 300000 + 9100},
          {"posted_by", "Demo User"},
          {"lines",
           Json::array({{{"account_name", "Rent"}, {"debit", amount}, {"credit", 0}},
                        {{"account_name", "Shah Estates"}, {"debit", 0}, {"credit", amount}}})}};
      s.journal_vouchers[id] = row;
      return &s.journal_vouchers[id];
    };
    entry(300001, "JV/0014", days.ago(9), "posted",
          "Office rent for this month, " + books.cost_centre_name(1), 45000);
    (*entry(300002, "JV/0011", days.ago(12), "removed", "Office rent entered twice (deleted)",
            45000))["erase_group"] = "rent-twice";
    (*entry(300003, "JV/0011-R", days.ago(12), "removed", "Reversal of JV/0011",
            45000))["erase_group"] = "rent-twice";
    (*entry(300004, "JV/0003", days.ago(150), "removed",
            "Office rent for " + DemoDays::month_of(days.ago(150)) + " entered twice (deleted)",
            45000))["erase_refusal"] =
        "It falls in a period closed for GST filing. Reopen the period to erase it.";
    s.party_aliases.push_back({{"id", 1},
                               {"party_type", "client"},
                               {"alias_name", variant(books.ledger_name(20))},
                               {"canonical_name", books.ledger_name(20)},
                               {"party_id", nullptr},
                               {"decision", "merge"},
                               {"updated_at", days.ago(40) + "T10:00:00Z"}});
  });
}

// seed_bank: Demo Traders' current account, whose statement a newcomer imports (the sheet,
// answered as CSV, is returned): see demo_bank_account.
std::string seed_bank(testing::FakeCloud& cloud, const testing::SyntheticCompany& books,
                      const DemoDays& days) {
  auto bank = testing::demo_bank_account(books, days);
  bank.account.lines.clear();  // the statement comes by import
  testing::seed_bank_account(cloud, 1, std::move(bank.account));
  testing::no_banking_samples(cloud, 2);
  return bank.sheet;
}

// rupees: paise as "Rs 1,23,45,678.90", grouped as Indian amounts are.
std::string rupees(std::int64_t paise) {
  std::string whole = std::to_string(paise / 100);
  for (auto at = whole.size() > 3 ? whole.size() - 3 : 0; at > 0; at = at > 2 ? at - 2 : 0)
    whole.insert(at, ",");
  char cents[8];
  std::snprintf(cents, sizeof cents, ".%02lld", static_cast<long long>(paise % 100));
  return "Rs " + whole + cents;
}

// seed_auditor: a weekly schedule with a run, and a past conversation about the book: last
// month's input GST, each head's as the book's supplier bills (its purchases and the services'
// journals) carry it, with the bills and their total.
void seed_auditor(testing::FakeAuditor& auditor, const testing::SyntheticCompany& books,
                  const DemoDays& days) {
  const std::string day = days.last_month_end();
  const std::string month = DemoDays::month_of(day);
  const std::string prefix = day.substr(0, 4) + day.substr(5, 2), to = days.tomorrow();
  std::int64_t bills = 0, total = 0;
  std::map<std::string, std::int64_t> input;  // "Input CGST" -> paise
  for (std::size_t i = 0; i < books.voucher_total(); ++i) {
    const auto v = books.voucher(i);
    // A bill for goods, or a service's on a journal (the other journals carry no tax).
    if (v.type != "Purchase" && (v.type != "Journal" || v.taxes.empty())) continue;
    if (!v.date.starts_with(prefix) || v.date >= to) continue;
    ++bills;
    total += static_cast<std::int64_t>(v.paise);
    for (const auto& [ledger, paise] : v.taxes) input[ledger] += static_cast<std::int64_t>(paise);
  }
  std::int64_t input_tax = 0;
  for (const auto& [ledger, paise] : input) input_tax += paise;
  const std::string bills_text = std::to_string(bills) + " supplier bill" + (bills == 1 ? "" : "s");
  std::string answer;
  if (bills == 0) {
    answer = "None: no supplier bill is booked in " + month + " yet.";
  } else if (input_tax == 0) {
    answer = "None: the " + bills_text + " booked in " + month + " (" + rupees(total) +
             " in all) carry no GST.";
  } else {
    answer = rupees(input_tax) + " on the " + bills_text + " booked in " + month + " (" +
             rupees(total) + " in all, tax included): " + rupees(input["Input CGST"]) +
             " CGST and " + rupees(input["Input SGST"]) +
             " SGST on bills from suppliers in Maharashtra, and " + rupees(input["Input IGST"]) +
             " IGST on bills from other states.";
  }
  const testing::DemoRent rent = testing::demo_rent(books, days);
  auditor.with_state([&](testing::FakeAuditorState& st) {
    st.reply_text =
        "I looked at Demo Traders' books: receipts and payments reconcile with the bank over the "
        "last 30 days, and four bank lines have no voucher yet: " +
        rent.month + "'s rent paid to " + rent.landlord +
        ", whose bill and payment wait as drafts on the rent agreement, and three more (bank "
        "charges, interest and a transfer from Kavya Enterprises).";
    st.reply_beat = std::chrono::milliseconds(250);  // the answer streams in as it is written
    st.schedules["sched-1"] = {{"id", "sched-1"},
                               {"title", "Weekly ledger check"},
                               {"description", "Looks over the ledgers every Monday."},
                               {"instructions", "Check every ledger for odd entries."},
                               {"frequency", "weekly"},
                               {"schedule_kind", "cron"},
                               {"cron_expression", "0 9 * * 1"},
                               {"status", "active"},
                               {"run_count", 0},
                               {"created_at", "2026-12-01T09:00:00Z"}};
    auto& c = st.add_conversation("conv-gst", std::nullopt, "GST on " + month + " purchases");
    c["message_count"] = 2;
    st.messages["conv-gst"] = {{{"id", "msg-g1"},
                                {"role", "user"},
                                {"content", "How much input GST did we take in " + month + "?"}},
                               {{"id", "msg-g2"}, {"role", "assistant"}, {"content", answer}}};
  });
}

// keep_synced_books: what the integrations service holds of Demo Traders' book becomes the
// cloud's books of company 1, as the cloud keeps what a sync sends: the vouchers in the
// register, the ledgers in the chart of accounts with their balances, and the dashboard
// worked out from them. Looked at once a second; only a change is written.
void keep_synced_books(testing::FakeCloud& cloud, const testing::FakeCloudLink& integrations,
                       const testing::SyntheticCompany& books) {
  std::thread([&cloud, &integrations, &books] {
    std::size_t known = 0;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      std::unordered_set<std::string> held;
      for (const auto& link : integrations.integrations_of(1))
        held.insert(link.held_guids.begin(), link.held_guids.end());
      if (held.size() == known) continue;
      known = held.size();
      const testing::HeldBook book = testing::held_book(
          books, [&held](const std::string& guid) { return held.contains(guid); });
      testing::hold_synced_book(cloud, books, book);
    }
  }).detach();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// pdf_of: a one-page PDF that shows `lines` of text, one under the other.
std::string pdf_of(const std::vector<std::string>& lines) {
  std::string text = "BT /F1 12 Tf 56 780 Td 18 TL";
  for (const auto& line : lines) {
    std::string escaped;
    for (const char c : line) {
      if (c == '(' || c == ')' || c == '\\') escaped.push_back('\\');
      escaped.push_back(c);
    }
    text += " (" + escaped + ") Tj T*";
  }
  text += " ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R "
      ">> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    at.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const auto offset : at) {
    char row[24];
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
    pdf += row;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// png_of: a grey PNG `width` by `height`, each pixel's shade as `shade` gives it (0 black, 255
// white); written uncompressed (stored deflate blocks).
std::string png_of(std::uint32_t width, std::uint32_t height,
                   const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& shade) {
  auto be32 = [](std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((v >> shift) & 0xff));
  };
  auto crc = [](const std::string& bytes) {
    std::uint32_t c = 0xffffffffu;
    for (const unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
  };
  auto chunk = [&](std::string& out, const std::string& type, const std::string& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    out += type + data;
    be32(out, crc(type + data));
  };
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back('\0');  // no filter
    for (std::uint32_t x = 0; x < width; ++x) raw.push_back(static_cast<char>(shade(x, y)));
  }
  std::string z = "\x78\x01";
  std::uint32_t a = 1, b = 0;
  for (const unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z.push_back(at + n >= raw.size() ? '\x01' : '\x00');
    z.push_back(static_cast<char>(n & 0xff));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xff));
    z.push_back(static_cast<char>((~n >> 8) & 0xff));
    z += raw.substr(at, n);
    if (raw.empty()) break;
  }
  be32(z, (b << 16) | a);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  be32(header, width);
  be32(header, height);
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

// amount_text: 23600 as "23,600.00", grouped as Indian amounts are.
std::string amount_text(double amount) {
  const auto paise = static_cast<std::int64_t>(std::llround(amount * 100));
  std::string whole = std::to_string(paise / 100);
  for (auto at = whole.size() > 3 ? whole.size() - 3 : 0; at > 0; at = at > 2 ? at - 2 : 0)
    whole.insert(at, ",");
  char cents[8];
  std::snprintf(cents, sizeof cents, ".%02lld", static_cast<long long>(paise % 100));
  return whole + cents;
}

// seed_files: the file of every document the demo's uploads hold, in the file storage, so that
// a review shows the document it reviews: a PDF of each bill, invoice and note, printed with what
// the reader found in it (its parties, number, date, taxable value, taxes and total), and the
// photo of a receipt too blurred to read (a grey page whose lines cannot be made out).
void seed_files(testing::FakeCloud& cloud, testing::FakeStorage& storage) {
  cloud.with_state([&](testing::FakeCloudState& st) {
    auto& s = st.area<testing::FakeUploadsState>();
    for (auto& [id, u] : s.uploads) {
      const std::string name = row_value(u.item, "name", "");
      if (u.item.contains("s3_key") || name.ends_with(".xlsx")) continue;
      const std::string key = "demo/vasp-uploads-invoices/1/" + std::to_string(id) + "-" + name;
      testing::StoredObject file{.file_name = name};
      if (name.ends_with(".jpg") || name.ends_with(".png")) {
        file.content_type = "image/png";
        file.bytes = png_of(360, 480, [](std::uint32_t x, std::uint32_t y) -> std::uint8_t {
          // Paper with smudged rows where the printing was.
          const bool row = y > 60 && y < 420 && (y / 14) % 2 == 0 && x > 40 && x < 320 - (y % 70);
          return static_cast<std::uint8_t>(row ? 150 + (x * 7 + y * 3) % 40 : 236 - (x + y) % 9);
        });
      } else {
        const Json& d = u.document;
        const bool issued = u.upload_type == "sales_invoices";
        const std::string party = u.vendor.empty() ? row_value(d, "vendor_name", "") : u.vendor;
        std::vector<std::string> lines = {
            u.upload_type == "credit_notes" ? "CREDIT NOTE" : "TAX INVOICE",
            "From: " + (issued ? std::string("Demo Traders") : party),
            "To: " + (issued ? party : std::string("Demo Traders")),
            "Number: " + row_value(d, "invoice_number", std::string("-")),
            "Date: " + row_value(d, "issued_date", std::string("-"))};
        if (d.contains("vendor_gstin"))
          lines.push_back("GSTIN: " + row_value(d, "vendor_gstin", ""));
        if (d.contains("against_invoice"))
          lines.push_back("Against invoice: " + row_value(d, "against_invoice", ""));
        if (d.contains("sub_total"))
          lines.push_back("Taxable value: " + amount_text(row_value(d, "sub_total", 0.0)));
        for (const char* tax : {"cgst", "sgst", "igst"})
          if (d.contains(tax) && d[tax].is_object())
            lines.push_back(std::string(tax[0] == 'c'   ? "CGST"
                                        : tax[0] == 's' ? "SGST"
                                                        : "IGST") +
                            ": " + amount_text(row_value(d[tax], "amount", 0.0)));
        if (u.amount > 0) lines.push_back("Total " + amount_text(u.amount));
        if (u.upload_type == "other_documents")
          lines = {name.substr(0, name.size() - 4), "Landlord: " + party, "Tenant: Demo Traders",
                   "Monthly rent, Total " + amount_text(u.amount)};
        if (name.find("locked") != std::string::npos)
          lines = {"This document is protected with a password."};
        file.content_type = "application/pdf";
        file.bytes = pdf_of(lines);
      }
      storage.put(key, file);
      u.item["s3_key"] = key;
      u.item["file_path"] = storage.link(key);
    }
  });
}

// party_in_file: a document's reading: the first of the book's parties it names, and the
// amount after its "Total"; nothing when it names none (a blank page or a photo says nothing).
std::optional<qx::testing::FileReading> party_in_file(const std::string& bytes,
                                                      const std::vector<std::string>& parties) {
  for (const auto& party : parties) {
    if (party.empty() || bytes.find(party) == std::string::npos) continue;
    qx::testing::FileReading read{.party = party};
    if (const auto at = bytes.find("Total"); at != std::string::npos) {
      std::string digits;
      for (std::size_t i = at + 5; i < bytes.size() && digits.size() < 16; ++i) {
        const char c = bytes[i];
        if ((c >= '0' && c <= '9') || (c == '.' && !digits.empty()))
          digits.push_back(c);
        else if (c != ',' && !digits.empty())
          break;
      }
      if (!digits.empty()) read.amount = std::atof(digits.c_str());
    }
    return read;
  }
  return std::nullopt;
}

}  // namespace

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the servers' threads start

  // The book is this financial year's up to today.
  const DemoDays days = DemoDays::now();
  qx::testing::SyntheticCompany books = qx::testing::make_demo_books(days);
  qx::testing::FakeTally tally;
  books.install(tally);
  // Tally's Day Book keeps the vouchers posted into it beside the book's own, and masters made
  // with a posting import cleanly.
  qx::testing::FakeDayBook day_book;
  day_book.install_over(
      tally,
      [&books](std::string_view from, std::string_view to) {
        return books.vouchers_reply(from, to);
      },
      1'000'000);
  // A ledger made in it (from a picker, or a party's) is in its ledger list from then on.
  books.install_masters_import(tally);
  // Its balances move with the vouchers posted into it.
  tally.on("QXLedgerBalances", [&books, &day_book](std::string_view) {
    return qx::testing::FakeTally::reply(books.ledger_balances_reply(day_book.moved()));
  });
  tally.start();

  // The cloud's times (a run made, a balance read) are today's, as the person's are.
  qx::testing::FakeCloud cloud;
  cloud.with_state([](auto& st) { st.wall_clock = true; });
  const auto user = cloud.add_user({.email = kEmail,
                                    .password = kPassword,
                                    .full_name = "Demo User",
                                    .phone_number = "919800000000"});
  // The company open in the demo Tally carries Tally's own GSTIN; every GSTIN passes the check.
  cloud.add_company(user, {.id = 1, .name = "Demo Traders", .gst = books.gstin(0)}, true);
  cloud.add_company(
      user,
      {.id = 2, .name = "Demo Exports", .gst = qx::testing::with_gstin_check("29AAACB1234D1Z")});
  const auto partner =
      cloud.add_user({.email = kFirmEmail, .password = kPassword, .full_name = "Meera Rao"});
  const auto firm = cloud.add_firm(partner, {.name = "Demo & Associates"});
  qx::testing::add_firm_client(
      cloud, firm, {.name = "Mehta Foods", .gst = qx::testing::with_gstin_check("27AABCM1234F1Z")});
  qx::testing::add_firm_client(
      cloud, firm,
      {.name = "Gupta Traders", .gst = qx::testing::with_gstin_check("24AAGCG5678K1Z")});
  qx::testing::FakeCloudLink integrations;
  qx::testing::FakeStorage storage;
  qx::testing::use_fake_storage(cloud, storage.url());
  seed_documents(cloud, books, days);
  seed_register(cloud, books, days);
  seed_files(cloud, storage);
  // The vouchers the cloud makes (an approved draft, a posted bank line) carry on the book's
  // series of their type, as Tally numbers the ones posted into it.
  qx::testing::number_vouchers_on_from(cloud, qx::testing::last_voucher_numbers(books));
  // An uploaded file is read for what it says: a party of the book (a supplier, or one its
  // documents name) and its total; a file that names none, a blank image, fails to read.
  {
    std::vector<std::string> parties = {"Ravi Traders", "Shah Estates"};
    for (std::size_t i = 2; i < books.options().ledgers; i += 5)
      parties.push_back(books.ledger_name(i));
    cloud.with_state([&](qx::testing::FakeCloudState& st) {
      auto& s = qx::testing::seeded_uploads(st);
      s.read_file = [&storage, parties](const qx::testing::FakeUpload& u) {
        const auto stored = storage.object(row_value(u.item, "s3_key", ""));
        return stored ? party_in_file(stored->bytes, parties) : std::nullopt;
      };
      // The cloud's own bill ledger is the book's purchase ledger.
      for (auto& a : s.accounts)
        if (row_value(a, "id", 0) == 3) a["name"] = "Purchase";
    });
  }
  const std::string statement = seed_bank(cloud, books, days);
  std::string statement_name = DemoDays::month_of(days.ago(0));
  for (auto& ch : statement_name)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  statement_name = "hdfc-current-" + statement_name + "-" + days.ago(0).substr(0, 4) + ".csv";
  qx::testing::read_statement_files_from(cloud, [&storage](const std::string& key) {
    auto stored = storage.object(key);
    return stored ? std::optional<std::string>(std::move(stored->bytes)) : std::nullopt;
  });
  // Until the first sync the dashboard holds none of the book: its figures are nought.
  qx::testing::set_book_dashboard(cloud, 1, {}, books.options().gst_registrations);
  keep_synced_books(cloud, integrations, books);

  // The live channel: the cable ticket and socket on the cloud's own address; every other
  // request is passed on to the cloud. The companies' reconciliation events, and the end of each
  // upload's read, go out on it as the cloud makes them.
  qx::testing::FakeCableServer live;
  live.forward_to(cloud.base_url());
  std::thread([&cloud, &live] {
    const std::string identifier = R"({"channel":"BankReconciliationChannel"})";
    const std::string uploads = R"({"channel":"VaspUploadsChannel"})";
    for (;;) {
      for (std::int64_t company : {1, 2})
        for (auto& data : qx::testing::take_live_events(cloud, company))
          live.push(qx::to_compact({{"identifier", identifier}, {"message", data}}));
      for (auto& data : qx::testing::take_upload_live_events(cloud))
        live.push(qx::to_compact({{"identifier", uploads}, {"message", data}}));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }).detach();

  qx::testing::FakeAuditor auditor;
  seed_auditor(auditor, books, days);
  qx::testing::FakeBusy busy;
  busy.start();

  // The control page and its one action: each press changes the next voucher.
  std::mutex mu;
  std::size_t next = 0;
  auto change = [&] {
    std::lock_guard lk(mu);
    const std::size_t i = next++ % books.voucher_total();
    books.alter_voucher(i);
    return qx::Json{{"index", i},
                    {"date", books.voucher_date(i)},
                    {"guid", books.voucher_guid(i)},
                    {"alter_id", books.voucher_alterid(i)}};
  };
  qx::testing::LoopbackHttpServer control;
  std::string page = replace_all(kControlPage, "%COMPANY%", books.options().name);
  page = replace_all(page, "%LEDGERS%", std::to_string(books.options().ledgers));
  page = replace_all(page, "%VOUCHERS%", std::to_string(books.options().vouchers));
  page = replace_all(page, "%ITEMS%", std::to_string(books.options().stock_items));
  page = replace_all(page, "%GODOWNS%", std::to_string(books.godown_count()));
  page = replace_all(page, "%CENTRES%", std::to_string(books.options().cost_centres));
  page = replace_all(page, "%GST%", std::to_string(books.options().gst_registrations));
  page = replace_all(page, "%EMAIL%", kEmail);
  page = replace_all(page, "%FIRM_EMAIL%", kFirmEmail);
  page = replace_all(page, "%PASSWORD%", kPassword);
  page = replace_all(page, "%BUSY_PORT%", std::to_string(busy.port()));
  page = replace_all(page, "%STATEMENT%", statement_name);
  control.on("GET", "/", {.status = 200, .body = page, .content_type = "text/html; charset=utf-8"});
  // Demo Traders' bank statement, to import on a banking page (Import statements).
  control.on(
      "GET", "/" + statement_name,
      {.status = 200,
       .body = statement,
       .content_type = "text/csv; charset=utf-8",
       .headers = {{"Content-Disposition", "attachment; filename=\"" + statement_name + "\""}}});
  control.on_handler("GET", "/codes", [&](const qx::testing::RecordedRequest&) {
    return qx::testing::ScriptedReply{.body = cloud.with_state([](auto& st) {
      qx::Json out = qx::Json::array();
      auto add = [&](const std::string& to, const char* purpose, const std::string& code) {
        out.push_back({{"to", to}, {"purpose", purpose}, {"code", code}});
      };
      for (const auto& [email, code] : st.sign_in_codes) add(email, "sign-in", code);
      for (const auto& [email, code] : st.sign_up_codes) add(email, "sign-up", code);
      for (const auto& [id, code] : st.phone_codes) {
        const auto u = st.users.find(id);
        add(u != st.users.end() ? u->second.phone_number.value_or(u->second.email) : "",
            "mobile number", code);
      }
      return out.dump();
    })};
  });
  // Links to the web app land here (QUORVANE_WEB_URL points at /web), never on the real site.
  control.fallback([](const qx::testing::RecordedRequest& req) {
    if (req.method == "GET" && (req.path == "/web" || req.path.starts_with("/web/")))
      return qx::testing::ScriptedReply{.body = kWebPage,
                                        .content_type = "text/html; charset=utf-8"};
    return qx::testing::ScriptedReply{.status = 404, .body = "not found"};
  });
  control.on_handler("GET", "/day-book", [&](const qx::testing::RecordedRequest&) {
    Json out = Json::array();
    for (const auto& v : day_book.vouchers()) {
      Json entries = Json::array();
      for (const auto& [ledger, amount] : v.entries)
        entries.push_back({{"ledger", ledger}, {"amount", amount}});
      Json centres = Json::array();
      for (const auto& c : v.cost_centres)
        centres.push_back({{"ledger", c.ledger}, {"cost_centre", c.name}, {"amount", c.amount}});
      Json items = Json::array();
      for (const auto& i : v.items)
        items.push_back({{"stock_item", i.stock_item},
                         {"godown", i.godown},
                         {"quantity", i.quantity},
                         {"ledger", i.ledger}});
      out.push_back({{"date", iso_date(v.date)},
                     {"type", v.voucher_type},
                     {"number", v.voucher_number},
                     {"narration", v.narration},
                     {"remote_id", v.remote_id},
                     {"entries", entries},
                     {"cost_centres", centres},
                     {"items", items}});
    }
    return qx::testing::ScriptedReply{.body = out.dump()};
  });
  control.on_handler("POST", "/voucher/change", [&](const qx::testing::RecordedRequest&) {
    return qx::testing::ScriptedReply{.body = change().dump()};
  });
  control.start();
  // The update server: its feeds name this build, so a check the user asks for finds nothing.
  qx::testing::LoopbackHttpServer updates;
  qx::testing::serve_update_feed(updates, qx::kAppVersion);
  updates.start();
  std::printf("QX_FAKE_UPDATE_URL=%s\n", updates.base_url().c_str());

  std::printf(
      "QX_FAKE_CLOUD_URL=%s\nQX_FAKE_INTEGRATIONS_URL=%s\nQX_FAKE_AUDITOR_URL=%s\n"
      "QX_FAKE_BUSY_PORT=%d\nQX_FAKE_TALLY_PORT=%d\nQX_DEMO_CONTROL_"
      "URL=%s/\nQX_DEMO_WEB_URL=%s/web\n"
      "QX_DEMO_BOOK_RECORDS=%zu\nQX_DEMO_VOUCHERS=%zu\nQX_DEMO_FIRM_EMAIL=%s\nQX_DEMO_EMAIL=%s\n"
      "QX_DEMO_PASSWORD=%s\n",
      live.base_url().c_str(), integrations.base_url().c_str(), auditor.base_url().c_str(),
      busy.port(), tally.port(), control.base_url().c_str(), control.base_url().c_str(),
      books.record_guids().size(), books.voucher_total(), kFirmEmail, kEmail, kPassword);
  std::fflush(stdout);

  // A signal ends the sandbox; the end of stdin does not (a script may start it without one).
  std::thread([&stop] {
    int sig = 0;
    sigwait(&stop, &sig);
    std::fflush(stdout);
    std::_Exit(0);
  }).detach();

  const std::string none =
      "<ENVELOPE><BODY><DATA><COLLECTION></COLLECTION></DATA></BODY></ENVELOPE>";
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "change") {
      (void)change();
    } else if (line == "close") {
      tally.on("QXCurrentCompany", qx::testing::FakeTally::reply(none));
    } else if (line == "open") {
      books.install(tally);
    } else {
      std::printf("unknown command\n");
      std::fflush(stdout);
      continue;
    }
    std::printf("ok\n");
    std::fflush(stdout);
  }
  for (;;) pause();
}
