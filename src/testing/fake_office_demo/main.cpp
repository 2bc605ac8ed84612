// qx_fake_office: everything outside the program that a browser test of the Tally screens needs,
// on 127.0.0.1: the stateful fake cloud with one business user and two companies, a CA firm's
// partner with the firm's clients, archive and activity log, the
// integrations service, the auditor service with one schedule, a Tally with a small synthetic
// company open, and a Busy with its sample company open (user "owner", password "s3cret").
// Prints
//   QX_FAKE_CLOUD_URL=http://127.0.0.1:<port>
//   QX_FAKE_CLOUD_LIVE_URL=http://127.0.0.1:<port>  the same cloud with its live channel
//              (the cable ticket and socket; every other request passed on to the cloud);
//              company 1's reconciliation events go out on it as the cloud makes them
//   QX_FAKE_INTEGRATIONS_URL=http://127.0.0.1:<port>
//   QX_FAKE_BUSY_PORT=<port>
//   QX_FAKE_AUDITOR_URL=http://127.0.0.1:<port>
//   QX_FAKE_TALLY_PORT=<port>
// (point the program at them with QUORVANE_API_URL, QUORVANE_INTEGRATIONS_URL,
// QUORVANE_AUDITOR_URL and TALLY_PORT),
// then reads commands on stdin, one a line, answering each with "ok":
//   open <n>   Tally opens book n (1 or 2) instead of the one open now
//   close      Tally has no company open
//   slow <ms>  the integrations service answers every record post after <ms> milliseconds
//   recon      the cloud holds a matched reconciliation of company 1's Tally link, with
//              one voucher matched, one differing, one only in Tally (the book's first voucher)
//              and one only in Quorvane, and ledger, stock and cost-centre proofs that differ
//   expire     every session has ended: access and refresh tokens are past their time
//   phone-gate company and firm creation wait for a verified mobile number
//   bank-read  the bank statement files registered so far are read (their time has passed)
//   bank-run   a matching run someone else started matches company 1's first account's New
//              and open lines; its events go out on the live channel
//   bank-rule-rename <name>|<new name>  someone else renames company 1's rule <name>
//   chat slow  the next chat turn answers "Sales are up 12% this quarter." in pieces, a beat apart
//   chat cards the next chat turn previews a schedule's e-mail and proposes the schedule
//              ("Overdue invoices"), then waits for the user's word on the proposal
//   chat hold  the next chat turn writes a first piece and waits until it is stopped, then ends
//              as stopped
//   chat untitled  the next chat the service makes starts without a title
//   chat name <title>  every chat without a title is named <title>
//   bulk       a bulk-import upload of Sharma Textiles ("march-sales.xlsx", upload 7101) whose
//              import batch holds one sheet of four invoices, the third without an amount; the
//              bills its import creates are in the books, ready to post
//   tally-books  Tally's book gets a "Purchase" ledger (its last but one renamed) and a Day
//              Book that keeps what is imported
//   agent      an Other document (upload 7001) with the agent's balanced journal entry draft,
//              and Tally's Day Book keeping the vouchers imported from then on
//   chat drafts  (after "agent") the next chat turn proposes the agent's pending drafts on
//              upload 7001 as its draft card
//   agent client  (after "agent") a client draft on upload 7001 with one contact, and the GSTIN
//              29AAACB1234D1Z9 (Bharat Supplies Pvt Ltd, Karnataka) for the lookup
//   push-request <action>  the cloud queues a push request of that action ("push" or "re_push")
//              for Sharma Textiles' credit note CN-8101 (record 8101, 1000 + 90 + 90 to Mehta
//              Fabrics, 15 Mar 2026); the first one also gives Tally's book a "Sales Returns"
//              ledger (its last ledger renamed) and a Day Book that keeps what is imported
//   ready-bill a booked purchase bill of Sharma Textiles waiting in Ready for Tally (upload 7201
//              "ravi-bill-0412.pdf", record 8201, bill RT-0412 of Ravi Traders, 1000 + 90 + 90,
//              12 Mar 2026), with Tally's Day Book keeping what is imported
//   ready-bills <n>  n booked purchase bills of Sharma Textiles from Kiran Mills (GSTIN
//              27AAACK1234L1ZP, whose party ledger on record is Tally's fifth ledger) waiting in
//              Ready for Tally (uploads 7301 on, "kiran-bill-0001.pdf" on, records 8301 on, 1000 +
//              90 + 90 each, 14 Mar 2026), with Tally's Day Book keeping what is imported; from
//              then on a bill registered in Tally is still listed by the next two reads of Ready
//              for Tally
//   refuse <n> <method> <path prefix> <status> <message>
//              the next n cloud requests of that method under that path are answered with the
//              status and message; later ones as before
// and, answering the code instead of "ok" (empty when none was sent):
//   code sign-in <email> | code sign-up <email> | code phone <email>
// and, answering a line of its own:
//   requests   the push requests the cloud holds, "<action> <state>" each, joined by "; "
//   registrations  the registration ids the desktop reported with its requests, in their
//              order, joined by "; " (a request reported without one is left out)
//   day-book   the vouchers Tally's Day Book holds, each "<REMOTEID> <type> <ledger>=<amount>,..."
//              (a debit negative), joined by "; ", then " | deleted " and the REMOTEIDs deleted
// Beside the business user it seeds "half@sharma.test" (password "half-password"), a company
// sign-up stopped before its company, and the GSTIN 29AAACB1234D1Z2 for the lookup.
// It serves until stdin ends or SIGINT/SIGTERM.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/fake_auditor.hpp"
#include "testing/fake_busy.hpp"
#include "testing/fake_cable_server.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_agent.hpp"
#include "testing/fake_cloud_banking.hpp"
#include "testing/fake_cloud_firm.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_cloud_recon.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_day_book.hpp"
#include "testing/fake_storage.hpp"
#include "testing/fake_tally.hpp"
#include "testing/synthetic_company.hpp"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the servers' threads start

  qx::testing::FakeCloud cloud;
  const auto user = cloud.add_user(
      {.email = "owner@sharma.test", .password = "owner-password", .full_name = "Priya Sharma"});
  cloud.add_company(user, {.id = 1, .name = "Sharma Textiles", .gst = "27AAPFU0939F1ZV"}, true);
  cloud.add_company(user, {.id = 2, .name = "Rao Exports", .gst = "29AAACR5055K1Z7"});
  cloud.add_user({.email = "half@sharma.test",
                  .password = "half-password",
                  .full_name = "Kiran Half",
                  .onboarding_state = "company_pending",
                  .account_type = "company"});
  cloud.add_gstin({.gstin = "29AAACB1234D1Z2",
                   .legal_name = "Bharat Supplies Pvt Ltd",
                   .state_code = "29",
                   .state_name = "Karnataka"});
  // A CA firm's partner, with two clients (one with an open closure action), an archived client
  // and a short activity log.
  const auto partner = cloud.add_user(
      {.email = "partner@raoca.test", .password = "partner-password", .full_name = "Meera Rao"});
  const auto firm = cloud.add_firm(partner, {.name = "Rao & Associates"});
  const auto mehta =
      qx::testing::add_firm_client(cloud, firm, {.name = "Mehta Foods", .gst = "27AABCM1234F1Z5"});
  qx::testing::add_firm_closure_action(cloud, firm, mehta,
                                       {{"key", "book_sales_nov"},
                                        {"kind", "book"},
                                        {"stream", "sales"},
                                        {"label", "Book November sales"},
                                        {"from", "2026-11-01"},
                                        {"to", "2026-11-30"},
                                        {"snoozed_until", nullptr}});
  qx::testing::add_firm_client(cloud, firm, {.name = "Gupta Traders"});
  qx::testing::add_firm_archive(cloud, firm, "client", "Old Client");
  qx::testing::add_firm_log(cloud, firm,
                            {{"category", "clients"},
                             {"category_label", "Clients"},
                             {"action", "client_created"},
                             {"user", "Meera Rao"},
                             {"result", "success"},
                             {"occurred_at", "2026-12-01T10:00:00Z"}});
  qx::testing::add_firm_log(cloud, firm,
                            {{"category", "members"},
                             {"category_label", "Members"},
                             {"action", "member_invited"},
                             {"user", "Meera Rao"},
                             {"result", "success"},
                             {"occurred_at", "2026-12-02T11:30:00Z"}});
  qx::testing::FakeCloudLink integrations;
  qx::testing::FakeStorage storage;
  qx::testing::use_fake_storage(cloud, storage.url());

  qx::testing::SyntheticCompany books[] = {
      qx::testing::SyntheticCompany({.ledgers = 12,
                                     .vouchers = 40,
                                     .years = 1,
                                     .first_year = 2025,
                                     .seed = 1,
                                     .name = "Sharma Textiles FY26"}),
      qx::testing::SyntheticCompany({.ledgers = 8,
                                     .vouchers = 10,
                                     .years = 1,
                                     .first_year = 2025,
                                     .seed = 2,
                                     .name = "Rao Exports Books"}),
  };
  qx::testing::FakeTally tally;
  qx::testing::FakeDayBook day_book;
  books[0].install(tally);
  tally.start();

  qx::testing::FakeCableServer live;
  live.forward_to(cloud.base_url());
  // The cloud's reconciliation events for company 1, and the end of each upload's read, on its
  // live channel as they are made.
  std::atomic<bool> serving{true};
  std::thread pusher([&cloud, &live, &serving] {
    const std::string identifier = R"({"channel":"BankReconciliationChannel"})";
    const std::string uploads = R"({"channel":"VaspUploadsChannel"})";
    while (serving) {
      for (auto& data : qx::testing::take_live_events(cloud, 1)) {
        qx::Json message = data;
        live.push(qx::to_compact({{"identifier", identifier}, {"message", message}}));
      }
      for (auto& data : qx::testing::take_upload_live_events(cloud))
        live.push(qx::to_compact({{"identifier", uploads}, {"message", data}}));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });

  qx::testing::FakeBusy busy;
  busy.start();

  using Auditor = qx::testing::FakeAuditor;
  Auditor auditor;
  auditor.with_state([](qx::testing::FakeAuditorState& st) {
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
  });

  std::printf(
      "QX_FAKE_CLOUD_URL=%s\nQX_FAKE_CLOUD_LIVE_URL=%s\nQX_FAKE_INTEGRATIONS_URL=%s\n"
      "QX_FAKE_AUDITOR_URL=%s\nQX_FAKE_BUSY_PORT=%d\nQX_FAKE_TALLY_PORT=%d\n",
      cloud.base_url().c_str(), live.base_url().c_str(), integrations.base_url().c_str(),
      auditor.base_url().c_str(), busy.port(), tally.port());
  std::fflush(stdout);

  // A signal ends the program as the end of stdin does.
  std::thread([&stop] {
    int sig = 0;
    sigwait(&stop, &sig);
    std::_Exit(0);
  }).detach();

  const std::string none =
      "<ENVELOPE><BODY><DATA><COLLECTION></COLLECTION></DATA></BODY></ENVELOPE>";
  bool credit_note_seeded = false;
  bool day_book_kept = false;
  // keep_day_book: Tally's Day Book keeps what is imported, and masters import cleanly.
  const auto keep_day_book = [&] {
    if (day_book_kept) return;
    day_book_kept = true;
    day_book.install(tally);
    tally.on("All Masters", qx::testing::FakeTally::import_reply(1, 0, 0));
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "open 1" || line == "open 2") {
      books[line.back() - '1'].install(tally);
    } else if (line == "recon") {
      const auto links = integrations.integrations_of(1);
      if (links.empty()) {
        std::printf("company 1 has no link\n");
        std::fflush(stdout);
        continue;
      }
      qx::testing::seed_recon_holdings(cloud, 1,
                                       {{.external_id = "V-1", .number = "S/1", .total = 100},
                                        {.external_id = "V-2", .number = "S/2", .total = 300},
                                        {.external_id = "Q-9", .number = "S/9", .total = 42}});
      auto voucher = [](const char* id, const char* number, double total) {
        return qx::Json{
            {"external_id", id}, {"number", number}, {"date", "2025-06-01"}, {"total", total}};
      };
      // The voucher only in Tally is the book's first, so a re-import of it finds it in Tally.
      const std::string day = books[0].voucher_date(0);
      auto only_in_tally = voucher(books[0].voucher_guid(0).c_str(), "S/3", 75.5);
      only_in_tally["date"] = day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
      const qx::Json proofs = {
          {"ledgers", qx::Json::array({
                          {{"ledger_guid", "l-cash"},
                           {"ledger_name", "Cash"},
                           {"status", "red"},
                           {"tally_opening", "1000.00"},
                           {"tally_movement", "250.00"},
                           {"tally_closing", "1250.00"},
                           {"attributed_closing", "1200.00"},
                           {"difference", "50.00"},
                           {"qx_only", "0.00"},
                           {"qx_opening_delta", "0.00"},
                           {"qx_full_closing", "1200.00"}},
                          {{"ledger_guid", "l-pl"},
                           {"ledger_name", "Profit & Loss A/c"},
                           {"status", "derived"}},
                      })},
          {"stock",
           {{"as_on", "2026-03-31"},
            {"method", "Avg. Cost"},
            {"items", qx::Json::array({{{"item_guid", "s-1"},
                                        {"name", "Cotton bale"},
                                        {"unit", "nos"},
                                        {"tally_qty", "12"},
                                        {"tally_value", "1200.00"},
                                        {"qx_qty", "10"},
                                        {"qx_value", "1000.00"},
                                        {"value_difference", "200.00"},
                                        {"status", "qty_differs"}}})},
            {"totals",
             {{"tally_value", "1200.00"}, {"qx_value", "1000.00"}, {"difference", "200.00"}}}}},
          {"cost_centres",
           {{"status", "differs"},
            {"centres", {{"in_tally", 2}}},
            {"rows", qx::Json::array({{{"name", "Mumbai"},
                                       {"tally_debit", "100.00"},
                                       {"tally_credit", "0.00"},
                                       {"quorvane_debit", "60.00"},
                                       {"quorvane_credit", "0.00"},
                                       {"status", "differs"}}})},
            {"left_out", {{"voucher_not_in_quorvane", 1}}}}},
      };
      qx::testing::add_matched_run(
          cloud, 1, std::to_string(links.front().id),
          {voucher("V-1", "S/1", 100), voucher("V-2", "S/2", 250), only_in_tally}, proofs);
    } else if (line == "chat slow") {
      Auditor::ChatScript chat;
      const auto beat = std::chrono::milliseconds(400);
      chat.steps.push_back({Auditor::sse({{"type", "thinking"}, {"content", "Reading"}})});
      for (const char* piece : {"Sales are ", "up 12% ", "this quarter."})
        chat.steps.push_back({Auditor::sse({{"type", "content"}, {"delta", piece}}), beat});
      chat.steps.push_back({Auditor::sse({{"type", "done"},
                                          {"conversation_id", "conv-sales"},
                                          {"message_id", "msg-sales"},
                                          {"content", "Sales are up 12% this quarter."}}),
                            beat});
      auditor.with_state([](qx::testing::FakeAuditorState& st) {
        if (!st.conversations.count("conv-sales"))
          st.add_conversation("conv-sales", std::nullopt, "Sales this quarter");
      });
      auditor.queue_chat(std::move(chat));
    } else if (line == "chat cards") {
      Auditor::ChatScript chat;
      chat.steps.push_back(
          {Auditor::sse({{"type", "content"}, {"delta", "Here is what I would send."}})});
      chat.steps.push_back({Auditor::sse(
          {{"type", "tool_result"},
           {"tool", "preview_email"},
           {"step_id", "step-email"},
           {"success", true},
           {"data",
            {{"interactive", "email_preview"},
             {"subject", "Overdue invoices this week"},
             {"schedule_title", "Overdue invoices"},
             {"html",
              "<h1>Overdue invoices</h1><p>Dear Priya,</p><p>Three invoices are past due.</p>"
              "<table><tr><td>Mehta Fabrics</td><td>&#8377;11,800</td></tr></table>"
              "<script>document.title='run'</script>"}}}})});
      chat.steps.push_back({Auditor::sse(
          {{"type", "awaiting_user"},
           {"pending_docked_card",
            {{"id", "card-schedule"},
             {"block",
              {{"type", "schedule_proposal"},
               {"summary", "A weekly list of sales invoices past their due date."},
               {"cron_description", "Every Monday at 9:00"},
               {"payload",
                {{"title", "Overdue invoices"},
                 {"description", "Lists the sales invoices past their due date, by client."},
                 {"instructions", "Group the overdue invoices by client and total them."},
                 {"schedule_kind", "cron"},
                 {"cron_expression", "0 9 * * 1"},
                 {"timezone", "Asia/Kolkata"},
                 {"delivery_method", "email"}}}}}}}})});
      chat.steps.push_back({Auditor::sse({{"type", "done"},
                                          {"conversation_id", "conv-overdue"},
                                          {"message_id", "msg-overdue"},
                                          {"content", "Here is what I would send."}})});
      auditor.with_state([](qx::testing::FakeAuditorState& st) {
        if (!st.conversations.count("conv-overdue"))
          st.add_conversation("conv-overdue", std::nullopt, "Overdue invoices");
      });
      auditor.queue_chat(std::move(chat));
    } else if (line == "chat hold") {
      Auditor::ChatScript chat;
      chat.steps.push_back({Auditor::sse({{"type", "thinking"}, {"content", "Counting"}})});
      chat.steps.push_back(
          {Auditor::sse({{"type", "content"}, {"delta", "Counting the ledgers"}})});
      chat.steps.push_back({.bytes = Auditor::sse({{"type", "done"},
                                                   {"conversation_id", "conv-sales"},
                                                   {"message_id", "msg-stopped"},
                                                   {"content", "Counting the ledgers"},
                                                   {"stopped", true},
                                                   {"finish_reason", "stopped"}}),
                            .hold = true});
      auditor.queue_chat(std::move(chat));
    } else if (line == "chat untitled") {
      auditor.with_state([](qx::testing::FakeAuditorState& st) { st.next_untitled = true; });
    } else if (line.starts_with("chat name ")) {
      auditor.with_state([title = line.substr(10)](qx::testing::FakeAuditorState& st) {
        for (auto& [id, conv] : st.conversations)
          if (!conv["title"].is_string()) conv["title"] = title;
      });
    } else if (line == "chat drafts") {
      qx::Json drafts = qx::Json::array();
      for (const auto& [id, d] : qx::testing::fake_agent_state(cloud).drafts)
        if (d.value("vasp_upload_id", qx::Json()) == 7001 && d.value("status", "") == "pending")
          drafts.push_back({{"draft_id", id},
                            {"kind", d.value("kind", qx::Json())},
                            {"status", "pending"},
                            {"version", d.value("version", qx::Json())},
                            {"title", d.value("title", qx::Json())},
                            {"voucher_type", d.value("voucher_type", qx::Json())},
                            {"vasp_upload_id", 7001}});
      const char* said = "I drafted the rent entry for you to approve.";
      Auditor::ChatScript chat;
      chat.steps.push_back({Auditor::sse({{"type", "content"}, {"delta", said}})});
      chat.steps.push_back({Auditor::sse({{"type", "tool_result"},
                                          {"tool", "draft_journal_entries"},
                                          {"step_id", "step-drafts"},
                                          {"success", true},
                                          {"data",
                                           {{"widget_type", "staged_draft"},
                                            {"kind", "journal_entry"},
                                            {"action", "created"},
                                            {"count", drafts.size()},
                                            {"drafts", drafts}}}})});
      chat.steps.push_back(
          {Auditor::sse({{"type", "done"}, {"message_id", "msg-drafts"}, {"content", said}})});
      auditor.queue_chat(std::move(chat));
    } else if (line == "agent") {
      // An Other document of Sharma Textiles with the agent's journal entry draft for it, its
      // ledgers those of the book open in Tally; Tally's Day Book keeps what is imported.
      day_book.install(tally);
      cloud.with_state([](qx::testing::FakeCloudState& st) {
        qx::testing::FakeUpload u;
        u.id = 7001;
        u.item = {{"name", "Rent agreement May.pdf"}};
        u.status = "parsed";
        u.upload_type = "other_documents";
        u.vendor = "Shah Estates";
        u.amount = 15000;
        st.area<qx::testing::FakeUploadsState>().uploads[u.id] = u;
      });
      const auto line_of = [](const char* id, const std::string& ledger, int account,
                              const char* side) {
        return qx::Json{
            {"line_id", id}, {"account_name", ledger}, {"account_id", account}, {side, "15000.00"}};
      };
      qx::testing::add_agent_draft(
          cloud,
          {{"kind", "journal_entry"},
           {"vasp_upload_id", 7001},
           {"voucher_type", "Journal"},
           {"title", "Rent for May"},
           {"document",
            {{"journal_date", "2026-05-31"},
             {"voucher_type", "Journal"},
             {"voucher_types_allowed", qx::Json::array({"Journal"})},
             {"status", "draft"},
             {"currency", "INR"},
             {"notes", "Rent for May"},
             {"line_items",
              qx::Json::array({line_of("a", books[0].ledger_name(6), 31, "debit_amount"),
                               line_of("b", books[0].ledger_name(4), 32, "credit_amount")})}}}});
    } else if (line == "bulk") {
      const std::string batch = qx::testing::add_fake_import_batch(
                                    cloud, {"Invoice No", "Invoice Date", "Party", "Amount"},
                                    {{"MS-101", "2026-03-02", "Mehta Fabrics", "11800"},
                                     {"MS-102", "2026-03-05", "Kiran Stores", "5900"},
                                     {"MS-103", "2026-03-09", "Mehta Fabrics", ""},
                                     {"MS-104", "2026-03-12", "Zenith Retail", "23600"}})
                                    .first;
      cloud.with_state([&batch](qx::testing::FakeCloudState& st) {
        auto& s = st.area<qx::testing::FakeUploadsState>();
        s.batches[batch].file_name = "march-sales.xlsx";
        qx::testing::FakeUpload u;
        u.id = 7101;
        u.item = {{"name", "march-sales.xlsx"}, {"import_batch_id", batch}};
        u.status = "parsed";
        u.upload_type = "bulk_invoices";
        s.uploads[u.id] = u;
      });
    } else if (line == "tally-books") {
      books[0].rename_ledger(books[0].options().ledgers - 2, "Purchase");
      day_book.install(tally);
      tally.on("All Masters", qx::testing::FakeTally::import_reply(1, 0, 0));
    } else if (line == "agent client") {
      cloud.add_gstin({.gstin = "29AAACB1234D1Z9",
                       .legal_name = "Bharat Supplies Pvt Ltd",
                       .trade_name = "Bharat Supplies",
                       .state_code = "29",
                       .state_name = "Karnataka"});
      qx::testing::add_agent_draft(cloud,
                                   {{"kind", "client"},
                                    {"vasp_upload_id", 7001},
                                    {"title", "New client"},
                                    {"document",
                                     {{"client_name", nullptr},
                                      {"gst_treatment", "registered_regular"},
                                      {"contacts", qx::Json::array({{{"name", "Asha Rao"},
                                                                     {"email", "asha@bharat.in"},
                                                                     {"phone", "919845010002"},
                                                                     {"is_primary", true}}})}}}});
    } else if (line.starts_with("slow ")) {
      integrations.records_latency(std::chrono::milliseconds(std::atoi(line.c_str() + 5)));
    } else if (line == "close") {
      tally.on("QXCurrentCompany", qx::testing::FakeTally::reply(none));
    } else if (line == "expire") {
      cloud.with_state([](qx::testing::FakeCloudState& st) { st.now += st.refresh_ttl + 1; });
    } else if (line == "bank-read") {
      cloud.advance_clock(std::chrono::seconds(qx::testing::kFakeStatementReadSeconds));
    } else if (line == "bank-run") {
      qx::testing::run_matching_elsewhere(cloud, 1);
    } else if (line.starts_with("bank-rule-rename ")) {
      // "bank-rule-rename <name>|<new name>"
      const std::string rest = line.substr(17);
      const auto bar = rest.find('|');
      if (bar != std::string::npos)
        qx::testing::rename_rule_elsewhere(cloud, 1, rest.substr(0, bar), rest.substr(bar + 1));
    } else if (line == "phone-gate") {
      cloud.with_state([](qx::testing::FakeCloudState& st) { st.phone_gate = true; });
    } else if (line.starts_with("push-request ")) {
      const std::string action = line.substr(13);
      const auto links = integrations.integrations_of(1);
      if (links.empty() || (action != "push" && action != "re_push")) {
        std::printf("%s\n", links.empty() ? "company 1 has no link" : "bad action");
        std::fflush(stdout);
        continue;
      }
      if (!credit_note_seeded) {
        credit_note_seeded = true;
        books[0].rename_ledger(books[0].options().ledgers - 1, "Sales Returns");
        keep_day_book();
        qx::testing::add_fake_record(
            cloud, "credit_notes",
            {{"id", 8101},
             {"credit_note_number", "CN-8101"},
             {"issued_date", "2026-03-15T00:00:00Z"},
             {"status", "approved"},
             {"client", {{"name", "Mehta Fabrics"}}},
             {"invoice_amount", 1000},
             {"cgst", {{"amount", 90}}},
             {"sgst", {{"amount", 90}}},
             {"total_amount", 1180},
             {"original_document", {{"number", "MS-101"}, {"type", "SalesInvoice"}}}});
      }
      qx::testing::add_push_request(cloud, {.company_id = 1,
                                            .integration_id = std::to_string(links.front().id),
                                            .action = action,
                                            .document_type = "credit_note",
                                            .document_id = "8101"});
    } else if (line == "day-book") {
      std::string out;
      for (const auto& v : day_book.vouchers()) {
        out += (out.empty() ? "" : "; ") + v.remote_id + " " + v.voucher_type + " ";
        std::string entries;
        for (const auto& [ledger, amount] : v.entries) {
          char figure[32];
          std::snprintf(figure, sizeof figure, "%.2f", amount);
          entries += (entries.empty() ? "" : ",") + ledger + "=" + figure;
        }
        out += entries;
      }
      out += " | deleted";
      for (const auto& remote : day_book.deleted()) out += " " + remote;
      std::printf("%s\n", out.c_str());
      std::fflush(stdout);
      continue;
    } else if (line == "registrations") {
      std::string out;
      for (const auto& r : qx::testing::fake_recon_state(cloud).push_requests)
        if (r.result.is_object() && r.result.contains("registration_id") &&
            r.result["registration_id"].is_string())
          out += (out.empty() ? "" : "; ") + r.result["registration_id"].get<std::string>();
      std::printf("%s\n", out.c_str());
      std::fflush(stdout);
      continue;
    } else if (line == "requests") {
      std::string out;
      for (const auto& r : qx::testing::fake_recon_state(cloud).push_requests)
        out += (out.empty() ? "" : "; ") + r.action + " " + r.state;
      std::printf("%s\n", out.c_str());
      std::fflush(stdout);
      continue;
    } else if (line == "ready-bill") {
      keep_day_book();
      qx::testing::add_fake_record(cloud, "purchase_invoices",
                                   {{"id", 8201},
                                    {"bill_number", "RT-0412"},
                                    {"issued_date", "2026-03-12T00:00:00Z"},
                                    {"status", "approved"},
                                    {"vendor", {{"name", "Ravi Traders"}}},
                                    {"sub_total", 1000},
                                    {"cgst", {{"amount", 90}}},
                                    {"sgst", {{"amount", 90}}},
                                    {"total_amount", 1180}});
      cloud.with_state([](qx::testing::FakeCloudState& st) {
        qx::testing::FakeUpload u;
        u.id = 7201;
        u.item = {{"name", "ravi-bill-0412.pdf"}};
        u.status = "parsed";
        u.review_status = "approved";
        u.upload_type = "purchase_invoices";
        u.vendor = "Ravi Traders";
        u.amount = 1180;
        u.record_id = 8201;
        st.area<qx::testing::FakeUploadsState>().uploads[u.id] = u;
      });
    } else if (line.starts_with("ready-bills ")) {
      const int n = std::atoi(line.c_str() + 12);
      keep_day_book();
      cloud.with_state([&](qx::testing::FakeCloudState& st) {
        st.area<qx::testing::CloudLinkArea>().party_ledgers[1]["27AAACK1234L1ZP"] =
            books[0].ledger_name(4);
        // As the cloud does, a posted bill leaves Ready for Tally a moment after it is registered.
        st.area<qx::testing::FakeUploadsState>().ready_list_lag = 2;
      });
      for (int i = 0; i < n; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d", i + 1);
        qx::testing::add_fake_record(
            cloud, "purchase_invoices",
            {{"id", 8301 + i},
             {"bill_number", std::string("KM-") + number},
             {"issued_date", "2026-03-14T00:00:00Z"},
             {"status", "approved"},
             {"vendor", {{"name", "Kiran Mills"}, {"gstin", "27AAACK1234L1ZP"}}},
             {"sub_total", 1000},
             {"cgst", {{"amount", 90}}},
             {"sgst", {{"amount", 90}}},
             {"total_amount", 1180}});
        cloud.with_state([&](qx::testing::FakeCloudState& st) {
          qx::testing::FakeUpload u;
          u.id = 7301 + i;
          u.item = {{"name", std::string("kiran-bill-") + number + ".pdf"}};
          u.status = "parsed";
          u.review_status = "approved";
          u.upload_type = "purchase_invoices";
          u.vendor = "Kiran Mills";
          u.amount = 1180;
          u.record_id = 8301 + i;
          st.area<qx::testing::FakeUploadsState>().uploads[u.id] = u;
        });
      }
    } else if (line.starts_with("refuse ")) {
      std::istringstream words(line.substr(7));
      int times = 0;
      int status = 0;
      std::string method;
      std::string prefix;
      std::string message;
      if (!(words >> times >> method >> prefix >> status) || times <= 0) {
        std::printf("bad refuse\n");
        std::fflush(stdout);
        continue;
      }
      std::getline(words >> std::ws, message);
      cloud.refuse_next(method, prefix, times, qx::testing::message_reply(status, message));
    } else if (line.starts_with("code ")) {
      const auto space = line.find(' ', 5);
      const std::string kind =
          line.substr(5, space == std::string::npos ? std::string::npos : space - 5);
      const std::string email = space == std::string::npos ? "" : line.substr(space + 1);
      std::string code;
      if (kind == "sign-in")
        code = cloud.sign_in_code(email);
      else if (kind == "sign-up")
        code = cloud.sign_up_code(email);
      else if (kind == "phone")
        code = cloud.phone_code(cloud.with_state([&](qx::testing::FakeCloudState& st) {
          auto* u = st.user_by_email(email);
          return u ? u->id : std::int64_t{0};
        }));
      std::printf("%s\n", code.c_str());
      std::fflush(stdout);
      continue;
    } else {
      std::printf("unknown command\n");
      std::fflush(stdout);
      continue;
    }
    std::printf("ok\n");
    std::fflush(stdout);
  }
  serving = false;
  pusher.join();
  tally.stop();
  return 0;
}
