// qx_demo_sandbox: the outside world of the program for a demo, on 127.0.0.1: the stateful
// fake cloud (on the real clock) with a demo user and two companies and a CA firm's partner
// with two client companies, the stateful integrations service, and a
// Tally with a real-sized made-up company open (300 ledgers, a year of vouchers, stock items in
// three godowns, cost centres, two GST registrations). It is never
// linked into the program: scripts/run.sh --demo starts it, points the program at it and stops
// it when the program ends. It prints
//   QX_FAKE_CLOUD_URL=http://127.0.0.1:<port>
//   QX_FAKE_INTEGRATIONS_URL=http://127.0.0.1:<port>
//   QX_FAKE_TALLY_PORT=<port>
//   QX_DEMO_CONTROL_URL=http://127.0.0.1:<port>/
//   QX_DEMO_WEB_URL=http://127.0.0.1:<port>/web  (the web app's address: a page of the sandbox)
//   QX_DEMO_BOOK_RECORDS=<n> and QX_DEMO_VOUCHERS=<n>  (what a first sync sends: every group,
//     ledger, stock item and voucher; and the vouchers alone)
//   QX_DEMO_FIRM_EMAIL=...  (the firm partner's sign-in, same password)
//   QX_DEMO_EMAIL=... and QX_DEMO_PASSWORD=...  (the demo sign-in, printed last)
// The control page changes a voucher in Tally as a user would (a new narration, so its alter id
// moves); POST /voucher/change does the same and answers the voucher as JSON. It also shows the
// sign-in accounts and the one-time codes the cloud has e-mailed or texted (GET /codes answers
// them as JSON), since no mail leaves the sandbox. Commands on stdin,
// one a line, answered "ok": "change" (a voucher, as the page does), "close" (Tally has no
// company open), "open" (the demo company again). It serves until SIGINT or SIGTERM.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "common/json.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_firm.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_tally.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/synthetic_company.hpp"

namespace {

constexpr const char* kEmail = "demo@quorvane.test";
constexpr const char* kFirmEmail = "partner@demo-ca.test";
constexpr const char* kPassword = "demo-password";

constexpr const char* kControlPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Demo Tally</title>
<style>body{font:15px system-ui,sans-serif;margin:40px;max-width:640px;color:#1d2433}
button{font:inherit;padding:8px 16px;border-radius:6px;border:1px solid #2f5bd3;background:#2f5bd3;color:#fff;cursor:pointer}
#last{margin-top:16px;color:#3b4560}</style></head>
<body><h1>Demo Tally</h1>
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
<h2>Codes sent</h2>
<p>No mail or text leaves the sandbox: the one-time codes the cloud sends (sign-in by e-mail code, sign-up, mobile number) show here.</p>
<table aria-label="Codes sent"><thead><tr><th align="left">Sent to</th><th align="left">For</th><th align="left">Code</th></tr></thead><tbody id="codes"><tr><td colspan="3">None yet.</td></tr></tbody></table>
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
codes();
setInterval(codes, 2000);
</script></body></html>
)";

constexpr const char* kWebPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Quorvane web app (demo)</title>
<style>body{font:15px system-ui,sans-serif;margin:40px;max-width:640px;color:#1d2433}</style></head>
<body><h1>Quorvane web app</h1>
<p>This is the demo sandbox: the web app is not part of it. In a real set-up this link opens the page of Quorvane's web app that it names.</p>
</body></html>
)";

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the servers' threads start

  qx::testing::SyntheticCompany books({.ledgers = 300,
                                       .vouchers = 2400,
                                       .years = 1,
                                       .first_year = 2025,
                                       .seed = 7,
                                       .name = "Demo Traders FY26",
                                       .stock_items = 60,
                                       .cost_centres = 8,
                                       .gst_registrations = 2});
  qx::testing::FakeTally tally;
  books.install(tally);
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
  control.on("GET", "/", {.status = 200, .body = page, .content_type = "text/html; charset=utf-8"});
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
  control.on_handler("POST", "/voucher/change", [&](const qx::testing::RecordedRequest&) {
    return qx::testing::ScriptedReply{.body = change().dump()};
  });
  control.start();

  std::printf(
      "QX_FAKE_CLOUD_URL=%s\nQX_FAKE_INTEGRATIONS_URL=%s\nQX_FAKE_TALLY_PORT=%d\nQX_DEMO_CONTROL_"
      "URL=%s/\nQX_DEMO_WEB_URL=%s/web\n"
      "QX_DEMO_BOOK_RECORDS=%zu\nQX_DEMO_VOUCHERS=%zu\nQX_DEMO_FIRM_EMAIL=%s\nQX_DEMO_EMAIL=%s\n"
      "QX_DEMO_PASSWORD=%s\n",
      cloud.base_url().c_str(), integrations.base_url().c_str(), tally.port(),
      control.base_url().c_str(), control.base_url().c_str(), books.record_guids().size(),
      books.voucher_total(), kFirmEmail, kEmail, kPassword);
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
