/*
 * Works out where Busy stands for one company by going through a fixed order of checks and
 * stopping at the first that settles the state. assemble_busy_status loads the saved login and
 * link, probes the port, sends the login with the groups query, counts the books and compares the
 * open company with the linked one. A failed request goes through settle_failure, which turns the
 * error into a state and adds window facts. busy_status_for_company serves polls on top of this
 * and prefers a remembered status during a sync. Counts, detections and refused logins are shared
 * through busy_runtime.
 */
#include "application/busy_sync/busy_status.hpp"

#include <boost/asio/this_coro.hpp>
#include <tuple>

#include "application/busy_sync/busy_caches.hpp"
#include "application/busy_sync/busy_status_task.hpp"
#include "application/busy_sync/busy_sync_context.hpp"
#include "application/busy_sync/busy_text.hpp"
#include "application/tally_link/settings.hpp"
#include "common/text/white_space.hpp"

namespace qx::app {
namespace {

namespace asio = boost::asio;
using K = ports::BusyError::Kind;

constexpr std::string_view kNoPassword =
    "No Busy password is saved on this computer. Enter it again.";
constexpr std::string_view kRefusedBefore =
    "Busy refused this user name and password, so Quorvane has stopped sending them. Enter your "
    "Busy login again.";

// An absent value becomes JSON null, so the key stays in the reply.
Json opt(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

Json window_json(const std::optional<ports::BusyWindowInfo>& w) {
  if (!w) return nullptr;
  return Json{{"title", w->title},
              {"company_name", opt(w->company_name)},
              {"financial_year", opt(w->financial_year)}};
}

// Starts from an explicit array, so an empty list is written as [] and not as null.
Json ports_json(const std::vector<std::uint16_t>& ports) {
  Json out = Json::array();
  for (auto p : ports) out.push_back(p);
  return out;
}

// Gives nothing both for an absent text and for one that does not parse, so a bad date never fails
// the counts it came with.
std::optional<std::string> date_text(const std::optional<std::string>& busy_text) {
  if (!busy_text) return std::nullopt;
  auto t = parse_busy_datetime(*busy_text);
  if (!t) return std::nullopt;
  return format_busy_date(t->date);
}

// A fresh call skips the lookup but still stores what it finds, so later calls that are not fresh
// can use it. The detection is kept under the given key; settle_failure passes no key because it
// has no company to name.
Task<ports::BusyDetection> detect_busy_cached(const AppState& state,
                                              const std::optional<std::string>& key, bool fresh) {
  if (!fresh)
    if (auto kept = remembered_busy_detection(state.busy_runtime, key)) co_return *kept;
  auto found = co_await busy_detect(*state.busy);
  remember_busy_detection(state.busy_runtime, key, found);
  co_return found;
}

// settle_failure: the state, detail and window facts of a failed probe or read.
Task<void> settle_failure(const AppState& state, std::int64_t company_id, BusyStatus& status,
                          const ports::BusyError& e, const SavedBusyLogin& login,
                          bool password_sent) {
  std::tie(status.state, status.detail) = busy_state_from_error(e);
  // Only a login that was really sent can be noted as refused. A failed probe passes password_sent
  // as false, since it carries no password and proves nothing about it.
  if (e.kind() == K::BadLogin && password_sent && login.password)
    note_refused_busy_login(*state.busy_runtime, company_id, login.port, login.user,
                            *login.password);
  // In these states something did answer on the port, so no new detection is run. A remembered one
  // fills the window facts, and without one they stay as they are.
  if (status.state != BusyState::NotReachable) {
    if (auto kept = remembered_busy_detection(state.busy_runtime, std::nullopt))
      fill_window_facts(status, *kept, login.port);
    co_return;
  }
  auto d = co_await detect_busy_cached(state, std::nullopt, false);
  status.program_running = d.program_running;
  fill_window_facts(status, d, login.port);
  // The other kinds that map to NotReachable bring their own detail, such as the text of a
  // refusal, which the port hint below would overwrite.
  if (e.kind() != K::NotReachable && e.kind() != K::Timeout) co_return;
  // The first detected port that differs from the saved one gives the hint. With 981 saved and 982
  // detected, the detail reads "Busy answered on port 982, not on the saved port 981."
  for (auto p : d.ports)
    if (p != login.port) {
      status.detail = "Busy answered on port " + std::to_string(p) + ", not on the saved port " +
                      std::to_string(login.port) + ".";
      break;
    }
}

}  // namespace

// The permit in held lives until the coroutine ends, so it is released only after the answer has
// arrived. The same holds for busy_query and busy_detect.
Task<Result<void, ports::BusyError>> busy_probe(ports::BusyClient& busy, std::uint16_t port) {
  auto held = co_await busy_request_permit().lock();
  co_return co_await busy.probe(port);
}

// Takes login and sql by value so that the coroutine owns them while it waits for the permit. The
// client is a reference and must outlive the call.
Task<Result<std::vector<ports::BusyRow>, ports::BusyError>> busy_query(ports::BusyClient& busy,
                                                                       ports::BusyLogin login,
                                                                       std::string sql) {
  auto held = co_await busy_request_permit().lock();
  co_return co_await busy.query(std::move(login), std::move(sql));
}

Task<ports::BusyDetection> busy_detect(ports::BusyClient& busy) {
  auto held = co_await busy_request_permit().lock();
  co_return co_await busy.detect();
}

// Several kinds share NotReachable and differ only in the detail. The switch has no default, so a
// compiler that checks enum switches can point out a new kind; the return after it covers a value
// outside the enum.
std::pair<BusyState, std::optional<std::string>> busy_state_from_error(const ports::BusyError& e) {
  switch (e.kind()) {
    case K::NotReachable:
    case K::Timeout:
      return {BusyState::NotReachable, std::nullopt};
    case K::NotBusy:
      return {BusyState::NotBusy, std::nullopt};
    case K::NotFound:
      return {BusyState::DialogOpen, std::nullopt};
    case K::NoCompany:
      return {BusyState::NoCompany, std::nullopt};
    case K::BadLogin:
      return {BusyState::BadLogin, std::nullopt};
    case K::Refused:
      return {BusyState::NotReachable, std::string(text::trim(e.text()))};
    case K::Unreadable:
      return {BusyState::NotReachable, "could not read Busy's reply: " + e.text()};
    case K::Network:
      return {BusyState::NotReachable, "network error: " + e.text()};
    case K::WriteBlocked:
      return {BusyState::NotReachable, "only read requests are sent to Busy"};
  }
  return {BusyState::NotReachable, std::nullopt};
}

// A colon in the host marks an IPv6 address, which needs brackets to keep its own colons apart
// from the port: "::1" with 981 gives "[::1]:981".
std::string busy_address(const std::string& host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Clears the window and the other companies first, so a status that is filled twice holds nothing
// from the earlier detection.
void fill_window_facts(BusyStatus& status, const ports::BusyDetection& d, std::uint16_t port) {
  status.open_windows = d.open_windows;
  status.window.reset();
  status.other_companies.clear();
  const ports::BusyProcessInfo* answering = nullptr;
  bool any_port = false;
  for (const auto& p : d.processes) {
    any_port = any_port || !p.ports.empty();
    // The first process that lists the port wins. The loop still runs to the end because any_port
    // has to cover every process.
    for (auto q : p.ports)
      if (q == port && !answering) answering = &p;
  }
  // Once the answering process is known its window is taken even if it is empty. Other windows
  // count only when their company name is known, and a name appears twice if two processes show
  // it.
  if (answering) {
    status.window = answering->window;
    for (const auto& p : d.processes)
      if (p.pid != answering->pid && p.window && p.window->company_name)
        status.other_companies.push_back(*p.window->company_name);
    return;
  }
  // Without an answering process, the detection's own window is used only if no process lists a
  // port and no more than one window is known to be open. With two windows open, or a process
  // listed on port 982 while 981 is saved, the window stays empty, as it could belong to another
  // company.
  if (!any_port && !(d.open_windows && *d.open_windows > 1)) status.window = d.window;
}

// Runs two queries, and each takes and releases the permit itself, so another request to Busy may
// come between them. The first failure ends the count and is returned unchanged.
Task<Result<BusyBookCounts, ports::BusyError>> count_busy_books(ports::BusyClient& busy,
                                                                ports::BusyLogin login) {
  const auto unreadable = ports::BusyError::unreadable("a count could not be read");
  auto masters = co_await busy_query(busy, login, "select count(*) as Cnt from Master1");
  if (!masters) co_return std::unexpected(masters.error());
  auto vouchers = co_await busy_query(
      busy, login,
      "select count(*) as Cnt, min([Date]) as FirstDate, max([Date]) as LastDate from Tran1");
  if (!vouchers) co_return std::unexpected(vouchers.error());
  // An answer without rows is treated as unreadable. It must be ruled out before front() is
  // called, which is undefined on an empty vector.
  if (masters->empty() || vouchers->empty()) co_return std::unexpected(unreadable);
  auto m = busy_column_count(masters->front(), "Cnt");
  auto v = busy_column_int(vouchers->front(), "Cnt");
  // A negative voucher count is rejected here because the cast below would turn -1 into a huge
  // unsigned number.
  if (!m || !v || *v < 0) co_return std::unexpected(unreadable);
  BusyBookCounts counts;
  counts.masters = static_cast<std::uint64_t>(*m);
  counts.vouchers = static_cast<std::uint64_t>(*v);
  counts.first_voucher_date = date_text(busy_column(vouchers->front(), "FirstDate"));
  counts.last_voucher_date = date_text(busy_column(vouchers->front(), "LastDate"));
  co_return counts;
}

Task<BusyAssessment> assemble_busy_status(const AppState& state, std::int64_t company_id,
                                          bool fresh) {
  auto& vault = *state.vault;
  BusyAssessment a;
  a.login = co_await load_busy_login(vault, company_id);
  a.link = co_await load_busy_link(vault, company_id);
  BusyStatus& s = a.status;
  auto tally = co_await load_tally_binding(vault, company_id);
  // Either source is enough: a Tally binding saved in the vault or a use the runtime remembers.
  s.tally_linked = tally.has_value() || remembered_tally_use(*state.busy_runtime, company_id);
  // Filled before the first return, so a status that ends in a failure still shows the link.
  if (a.link)
    s.link = BusyLinkView{a.link->integration_id, a.link->company_name, a.link->year_from,
                          a.link->books_from, a.link->last_sync_at};
  s.checked_at = busy_timestamp_text(state.clock->now());
  // Without a login there is no port to ask, so no request is made. The failure field stays empty
  // here and in the two password cases below, so callers must read the state as well.
  if (!a.login) {
    s.state = BusyState::NotSetUp;
    co_return a;
  }
  const SavedBusyLogin& login = *a.login;
  const std::string host = state.busy->host();
  s.address = busy_address(host, login.port);
  s.settings = BusySettingsView{login.port, login.user, login.password.has_value()};

  // The probe needs only the port, so it comes before the password checks. A Busy that cannot be
  // reached is reported as such even when no password is saved.
  if (auto probed = co_await busy_probe(*state.busy, login.port); !probed) {
    a.failure = probed.error();
    co_await settle_failure(state, company_id, s, probed.error(), login, false);
    co_return a;
  }
  if (!login.password) {
    s.state = BusyState::BadLogin;
    s.detail = std::string(kNoPassword);
    co_return a;
  }
  // Checked before the first query that carries the password, so a login noted by settle_failure
  // is not sent again on each poll.
  if (is_refused_busy_login(*state.busy_runtime, company_id, login.port, login.user,
                            *login.password)) {
    s.state = BusyState::BadLogin;
    s.detail = std::string(kRefusedBefore);
    co_return a;
  }
  const ports::BusyLogin busy_login{login.port, login.user, *login.password, host};
  // This one query does two jobs: it shows that Busy takes the login, and its rows give the key of
  // the open company.
  auto groups = co_await busy_query(*state.busy, busy_login, std::string(kBusyGroupsQuery));
  if (!groups) {
    a.failure = groups.error();
    co_await settle_failure(state, company_id, s, groups.error(), login, true);
    co_return a;
  }
  const std::string key = busy_company_key_from_rows(*groups);

  std::optional<BusyBookCounts> counts;
  // The lookup includes the key just read, so counts of one company are not asked for under
  // another that has since been opened on the same port.
  if (!fresh)
    counts = remembered_busy_facts(state.busy_runtime, company_id, login.port, login.user, key);
  if (!counts) {
    // Read before the count starts. Taken afterwards, it would hide a change in the runtime that
    // happened while the queries were running.
    const auto generation = busy_generation(*state.busy_runtime);
    auto counted = co_await count_busy_books(*state.busy, busy_login);
    if (!counted) {
      a.failure = counted.error();
      co_await settle_failure(state, company_id, s, counted.error(), login, true);
      co_return a;
    }
    counts = *counted;
    remember_busy_facts(state.busy_runtime, company_id,
                        {std::chrono::steady_clock::now(), login.port, login.user, key, *counts},
                        generation);
  }

  // The detection is looked up under the company key, unlike in settle_failure, so it is tied to
  // the company that is open now.
  auto d = co_await detect_busy_cached(state, key, fresh);
  fill_window_facts(s, d, login.port);

  s.state = BusyState::Ready;
  BusyCompanyFacts facts{key,
                         counts->masters,
                         counts->vouchers,
                         counts->first_voucher_date,
                         counts->last_voucher_date,
                         std::nullopt};
  // The label is a view into s.window, so the window must not be changed before
  // busy_year_start_from_label has used it.
  std::optional<std::string_view> label;
  if (s.window && s.window->financial_year) label = *s.window->financial_year;
  std::optional<BusyDate> reference;
  // The first voucher date is preferred, and the last one serves only if the first is missing or
  // does not parse.
  if (facts.first_voucher_date) reference = parse_busy_date_only(*facts.first_voucher_date);
  if (!reference && facts.last_voucher_date)
    reference = parse_busy_date_only(*facts.last_voucher_date);
  std::optional<BusyDate> start_day;
  // For a linked company the books-from day comes first, and the start of the linked year stands
  // in if that day is absent or unreadable.
  if (a.link) {
    if (a.link->books_from) start_day = parse_busy_date_only(*a.link->books_from);
    if (!start_day) start_day = parse_busy_date_only(a.link->year_from);
  }
  if (auto y = busy_year_start_from_label(label, reference, start_day))
    facts.suggested_year_from = format_busy_date(*y);
  s.company = std::move(facts);
  // Compares key and not facts.key, because facts has just been moved from. This is the only place
  // that sets the gate, so a status that stopped earlier keeps NotLinked even when a link is
  // present.
  if (a.link) s.gate = a.link->company_key == key ? BusyGate::Matched : BusyGate::Mismatch;
  co_return a;
}

Task<BusyStatus> busy_status_for_company(AppStatePtr state, std::int64_t company_id) {
  auto& runtime = *state->busy_runtime;
  struct Activity {
    bool sync = false;
    bool own = false;
  };
  // Copies the two flags out of the runtime, so nothing below refers to the activity across an
  // await, when it may already have ended.
  const Activity activity = runtime.with([&](const BusyRuntime& r) {
    Activity a;
    a.sync = r.activity && r.activity->kind == BusyActivity::Kind::Sync;
    a.own = a.sync && r.activity->company_id == company_id;
    return a;
  });
  // A sync of any company counts here, not only of this one. If no status is remembered, control
  // falls through to a new assessment.
  if (activity.sync) {
    if (auto kept = remembered_busy_status(state->busy_runtime, company_id)) {
      if (activity.own) {
        // During the company's own sync an earlier failure is replaced by Ready, but only if the
        // remembered status holds company facts. Otherwise it is returned unchanged.
        if (kept->company) {
          kept->state = BusyState::Ready;
          kept->detail.reset();
          kept->program_running.reset();
        }
        co_return *kept;
      }
      if (kept->state != BusyState::Ready) co_return *kept;
      // The link can change without Busy being asked, so for another company's sync the link and
      // gate are worked out again from the vault and the remembered company key.
      auto link = co_await load_busy_link(*state->vault, company_id);
      kept->link.reset();
      kept->gate = BusyGate::NotLinked;
      if (link) {
        kept->link = BusyLinkView{link->integration_id, link->company_name, link->year_from,
                                  link->books_from, link->last_sync_at};
        kept->gate = kept->company && kept->company->key == link->company_key ? BusyGate::Matched
                                                                              : BusyGate::Mismatch;
      }
      co_return *kept;
    }
  }
  // Taken before the assessment, for the same reason as before the book count.
  const auto generation = busy_generation(runtime);
  auto a = co_await assemble_busy_status(*state, company_id, false);
  remember_busy_status(state->busy_runtime, company_id, a.status, generation);
  const auto ex = co_await asio::this_coro::executor;
  const BusyStatusFacts facts{.ready = a.status.state == BusyState::Ready,
                              .tally_linked = a.status.tally_linked};
  // Runs after the status is remembered and does not wait for the tasks, so what they find can
  // show only in a later status.
  start_busy_background_checks(ex, state, company_id, facts, a.link);
  co_return a.status;
}

// Every key is written each time, with null for what is unknown. Of the password, only whether one
// is saved is passed on.
Json serialize_busy_status(const BusyStatus& s) {
  Json settings = nullptr;
  if (s.settings)
    settings = Json{{"port", s.settings->port},
                    {"user", s.settings->user},
                    {"has_password", s.settings->has_password}};
  Json company = nullptr;
  if (s.company)
    company = Json{{"key", s.company->key},
                   {"masters", s.company->masters},
                   {"vouchers", s.company->vouchers},
                   {"first_voucher_date", opt(s.company->first_voucher_date)},
                   {"last_voucher_date", opt(s.company->last_voucher_date)},
                   {"suggested_year_from", opt(s.company->suggested_year_from)}};
  Json link = nullptr;
  if (s.link)
    link = Json{{"integration_id", s.link->integration_id},
                {"company_name", s.link->company_name},
                {"financial_year_from", s.link->financial_year_from},
                {"books_from", opt(s.link->books_from)},
                {"last_sync_at", opt(s.link->last_sync_at)}};
  Json others = Json::array();
  for (const auto& c : s.other_companies) others.push_back(c);
  return Json{{"state", std::string(busy_state_name(s.state))},
              {"address", opt(s.address)},
              {"settings", std::move(settings)},
              {"program_running", s.program_running ? Json(*s.program_running) : Json(nullptr)},
              {"window", window_json(s.window)},
              {"open_windows", s.open_windows ? Json(*s.open_windows) : Json(nullptr)},
              {"other_companies", std::move(others)},
              {"company", std::move(company)},
              {"link", std::move(link)},
              {"gate", std::string(busy_gate_name(s.gate))},
              {"tally_linked", s.tally_linked},
              {"detail", opt(s.detail)},
              {"checked_at", s.checked_at}};
}

Json serialize_busy_detection(const ports::BusyDetection& d) {
  Json processes = Json::array();
  for (const auto& p : d.processes)
    processes.push_back(
        Json{{"pid", p.pid}, {"ports", ports_json(p.ports)}, {"window", window_json(p.window)}});
  return Json{{"ports", ports_json(d.ports)},
              {"program_running", d.program_running ? Json(*d.program_running) : Json(nullptr)},
              {"window", window_json(d.window)},
              {"processes", std::move(processes)},
              {"open_windows", d.open_windows ? Json(*d.open_windows) : Json(nullptr)}};
}

// These names go into the JSON reply, so renaming one changes what its readers receive. A value
// outside the enum falls back to "not_reachable".
std::string_view busy_state_name(BusyState s) {
  switch (s) {
    case BusyState::NotSetUp:
      return "not_set_up";
    case BusyState::NotReachable:
      return "not_reachable";
    case BusyState::NotBusy:
      return "not_busy";
    case BusyState::DialogOpen:
      return "dialog_open";
    case BusyState::NoCompany:
      return "no_company";
    case BusyState::BadLogin:
      return "bad_login";
    case BusyState::Ready:
      return "ready";
  }
  return "not_reachable";
}

std::string_view busy_gate_name(BusyGate g) {
  switch (g) {
    case BusyGate::NotLinked:
      return "not_linked";
    case BusyGate::Matched:
      return "matched";
    case BusyGate::Mismatch:
      return "mismatch";
  }
  return "not_linked";
}

}  // namespace qx::app
