// The CA-firm endpoints of the fake cloud: the user's seats and rights, client companies with
// their health and closure writes, the guided tour, profiles, members, roles and invites, the
// activity log and the archive. The firm a call acts in comes from "X-Ca-Firm-Id" and must be
// one of the bearer's firms; only the firm's owner seat manages members.
#include "testing/fake_cloud_firm.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "testing/row_value.hpp"

namespace qx::testing {
namespace {

// Answers the firm routes from one shared FirmArea, which handlers and seeding functions both
// reach through st.area<FirmArea>(). A handler that acts in the header's firm calls gate() first
// and returns its refusal, if there is one, before it touches anything else. Seats, tours and
// health reports come into being on first use, so code goes through seats_of, tour_of and
// health_of instead of reading a fresh map entry, which would be empty. The seeding functions at
// the end write the same maps inside with_state, so what a test adds shows in the next reply.
struct FirmSeat {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::string email;
  std::string role = "staff";
  std::int64_t role_id = 2;
  std::string status = "active";
};

// Handlers index these maps with operator[], so asking about a firm for the first time leaves an
// empty entry behind. An empty seat list, an empty tour or a null health report therefore means
// "not made yet" and gets filled on the next use.
struct FirmArea {
  std::map<std::int64_t, std::vector<FirmSeat>> seats;              // firm -> seats
  std::map<std::int64_t, std::map<std::string, std::string>> tour;  // firm -> task -> status
  std::map<std::int64_t, std::vector<Json>> clients;                // firm -> client rows
  // Keyed by firm first and by company inside it, so the same company under two firms has two
  // separate reports.
  std::map<std::int64_t, std::map<std::int64_t, Json>> health;      // company -> health
  std::map<std::int64_t, std::map<std::int64_t, Json>> archives;    // firm -> id -> item
  std::map<std::int64_t, std::vector<Json>> logs;                   // firm -> rows
  // Null until the user's first profile change; me_json lays these members over the ones from the
  // user record.
  std::map<std::int64_t, Json> profiles;                            // user -> me extras
};

// The firm's roles: the owner's seat, and two that a manager may grant.
struct RoleDef {
  std::int64_t id;
  const char* key;
  const char* name;
};
// role_json treats id 1 as the locked owner role and id 2 as the limited staff role, and seats_of
// and the invite route write those ids as literals. Renumbering a row here means changing those
// places too.
constexpr RoleDef kRoles[] = {
    {1, "firm_owner", "Owner"}, {2, "staff", "Staff"}, {3, "manager", "Manager"}};

// Takes raw JSON so that a request's role_id can be passed unchecked: a string, a null or a
// fraction matches no role and gives nullptr, just as an unknown number does. The pointer refers
// to the constant table and stays valid.
const RoleDef* role_by_id(const Json& id) {
  for (const auto& r : kRoles)
    if (id.is_number_integer() && id.get<std::int64_t>() == r.id) return &r;
  return nullptr;
}

ScriptedReply unauthenticated() { return message_reply(401, "Access token is invalid or expired"); }

// The seats of a firm, the owner's made on first use from the firm's own record.
std::vector<FirmSeat>& seats_of(FakeCloudState& st, std::int64_t firm_id) {
  // The reference stays good while other firms are added, since a std::map does not move its
  // values. Pointers to single seats do not survive a push_back or an erase on this vector.
  auto& area = st.area<FirmArea>();
  auto& seats = area.seats[firm_id];
  // Each user who lists the firm at this moment gets an owner seat. Once the list has a seat it is
  // not filled again, so a user whose firm_ids gain the firm later has no seat and is refused by
  // gate().
  if (seats.empty()) {
    for (auto& [uid, u] : st.users)
      if (std::ranges::find(u.firm_ids, firm_id) != u.firm_ids.end())
        seats.push_back({st.new_id(), uid, u.email, "firm_owner", 1, "active"});
  }
  return seats;
}

// Gate: the bearer, the firm named in the header and the bearer's seat in it.
struct Gate {
  // Null only when the bearer was refused.
  FakeUser* user = nullptr;
  std::int64_t firm_id = 0;
  // Points into the vector seats_of returns, so it must not be read after seats are added to or
  // erased from that firm.
  FirmSeat* seat = nullptr;
  // To be checked before anything else: when it is empty, user and seat are both set and firm_id
  // names an existing firm.
  std::optional<ScriptedReply> refusal;
};

// Checks in a fixed order, and the first failure decides the reply: 401 without a valid bearer,
// 422 without a usable firm header, 403 when the firm is unknown or not the user's, and 403 again
// when the user has no seat in it.
Gate gate(FakeCall& c) {
  Gate g;
  g.user = c.state.bearer_user(c.request);
  if (!g.user) {
    g.refusal = unauthenticated();
    return g;
  }
  // std::stoll throws both on text that starts with no number, the empty string included, and on a
  // number out of range; either one answers 422.
  try {
    g.firm_id = std::stoll(c.request.header("x-ca-firm-id"));
  } catch (...) {
    g.refusal = message_reply(422, "X-Ca-Firm-Id is required");
    return g;
  }
  if (!c.state.firms.contains(g.firm_id) ||
      std::ranges::find(g.user->firm_ids, g.firm_id) == g.user->firm_ids.end()) {
    g.refusal = message_reply(403, "You are not a member of this firm");
    return g;
  }
  for (auto& s : seats_of(c.state, g.firm_id))
    if (s.user_id == g.user->id) g.seat = &s;
  // Reached by a removed member: the delete route erases the seat but leaves the firm in the
  // user's firm_ids, so only this check turns them away.
  if (!g.seat) g.refusal = message_reply(403, "You are not a member of this firm");
  return g;
}

// The role named "manager" does not count here, and no row of kRoles has the key "firm_admin", so
// a seat given a role from that table manages the firm only as "firm_owner".
bool manages(const Gate& g) {
  return g.seat && (g.seat->role == "firm_owner" || g.seat->role == "firm_admin");
}

// Everything but the count follows from the id. Role 3, for example, comes out unlocked and
// assignable with "all_clients" and "full", while role 2 gets "assigned_clients" and "view_only".
Json role_json(const RoleDef& r, std::int64_t members) {
  return {{"id", r.id},
          {"key", r.key},
          {"name", r.name},
          {"system_role", true},
          {"locked", r.id == 1},
          {"client_scope", r.id == 2 ? "assigned_clients" : "all_clients"},
          {"in_books_access", r.id == 2 ? "view_only" : "full"},
          {"members_count", members},
          {"assignable", r.id != 1}};
}

// viewer is the calling user's id, so the same seat reads differently for different callers:
// is_current_user is true only for one's own seat, and manageable is false for that seat and for
// an owner's.
Json seat_json(FakeCloudState& st, std::int64_t firm_id, const FirmSeat& s, std::int64_t viewer) {
  // The e-mail is the copy held in the seat, while the full name is read from the user record each
  // time, so a profile change shows here at once. An invited seat has user_id 0, and full_name is
  // left out when no user has the seat's id.
  Json user = {{"id", s.user_id}, {"email", s.email}};
  if (auto it = st.users.find(s.user_id); it != st.users.end())
    user["full_name"] = it->second.full_name;
  return {{"id", s.id},
          {"ca_firm_id", firm_id},
          {"role", s.role},
          {"role_id", s.role_id},
          {"role_name", role_by_id(s.role_id) ? role_by_id(s.role_id)->name : s.role},
          {"role_details",
           {{"id", s.role_id}, {"key", s.role}, {"name", s.role}, {"system_role", true}}},
          {"status", s.status},
          {"is_current_user", s.user_id == viewer},
          {"manageable", s.user_id != viewer && s.role != "firm_owner"},
          {"user", user},
          {"clients", Json::array()}};
}

// A firm's tour; adding a client is done once the firm has one, as the cloud counts it.
std::map<std::string, std::string>& tour_of(FirmArea& a, std::int64_t firm_id) {
  auto& t = a.tour[firm_id];
  if (t.empty()) t = {{"profile", "done"}, {"client", "open"}, {"team", "open"}};
  // Runs on each call, so once the firm has a client a "client" task patched back to "open" is
  // "done" again at the next read. With no clients the stored status stands.
  if (!a.clients[firm_id].empty()) t["client"] = "done";
  return t;
}

// Tasks come out in the map's key order: client, profile, team. A new tour without clients gives
// done_count 1 of 3 and next_task_id "client"; after the first client it gives 2 of 3 and "team".
Json tour_json(const std::map<std::string, std::string>& t) {
  Json tasks = Json::array();
  std::int64_t done = 0;
  std::optional<std::string> next;
  for (const auto& [id, status] : t) {
    tasks.push_back({{"id", id},
                     {"status", status},
                     {"auto", id == "profile"},
                     {"optional", id == "team"},
                     {"available", true}});
    // A status other than "done" or "open" is neither counted nor offered as the next task, yet it
    // still keeps all_done false.
    if (status == "done")
      ++done;
    else if (!next && status == "open")
      next = id;
  }
  const auto total = static_cast<std::int64_t>(t.size());
  return {{"tasks", tasks},
          {"total", total},
          {"done_count", done},
          {"all_done", done == total},
          {"next_task_id", next ? Json(*next) : Json(nullptr)},
          {"hidden", false},
          {"launcher_hidden", false}};
}

// Month and day are zero-padded, so the texts sort in date order; 5 March 2027 gives "2027-03-05".
std::string ymd_text(std::chrono::sys_days day) {
  const std::chrono::year_month_day d{day};
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return out;
}

// A client's health as the cloud works it out: its sales booked 12 days short of the end of
// last month, the month before closed.
Json health_of(FirmArea& a, std::int64_t firm_id, std::int64_t company_id) {
  // The report is made once, from the clock at that moment, and then kept, so closure writes last
  // and its dates do not move if the program runs into a new month.
  auto& h = a.health[firm_id][company_id];
  if (h.is_null()) {
    using namespace std::chrono;
    // The date is the UTC one. On 2026-12-15 last_month_end is 2026-11-30, closed is 2026-10-31
    // and booked is 2026-11-18, which is the 12-day gap written below as days_behind and gap_days.
    const year_month_day today{floor<days>(system_clock::now())};
    // Takes a day off the first of this month as a count of days, so month lengths and the step
    // from January back to December need no special case.
    const sys_days last_month_end = sys_days{today.year() / today.month() / 1} - days{1};
    const year_month_day last{last_month_end};
    const sys_days closed = sys_days{last.year() / last.month() / 1} - days{1};
    const sys_days booked = last_month_end - days{12};
    h = {{"company_id", company_id},
         {"tally", {{"last_batch_at", nullptr}}},
         {"uploads", {{"pending", 0}}},
         {"bank", {{"accounts", 0}, {"statements_pending", 0}, {"open_lines", 0}}},
         {"returns", Json::array()},
         {"last_entry_at", ymd_text(booked) + "T10:00:00.000Z"},
         {"closure",
          {{"state", "behind"},
           {"closed_through", ymd_text(closed)},
           {"days_behind", 12},
           {"streams", Json::array({{{"key", "sales"},
                                     {"cadence", "monthly"},
                                     {"cadence_source", "learned"},
                                     {"booked_through", ymd_text(booked)},
                                     {"expected_through", ymd_text(last_month_end)},
                                     {"last_entry_on", ymd_text(booked)},
                                     {"gap_days", 12},
                                     {"quiet", false},
                                     {"months", Json::array()}}})},
           {"actions", Json::array()}}}};
  }
  // Returned by value: changing the result does not change the stored report, and a caller that
  // means to keep a change has to write it back to a.health.
  return h;
}

// Gives the id only when the company is a client of this very firm. Text that is no number throws
// inside std::stoll and ends as nullopt too, so callers answer one 404 for both cases.
std::optional<std::int64_t> client_id(FirmArea& a, std::int64_t firm_id, const std::string& text) {
  try {
    const auto id = std::stoll(text);
    for (const auto& c : a.clients[firm_id])
      if (c["id"] == id) return id;
  } catch (...) {
  }
  return std::nullopt;
}

// add_client: a client company of the firm; every member of the firm may open it.
Json add_client(FakeCloudState& st, std::int64_t firm_id, FakeCompany company) {
  // A company with id 7 and no company_seo gets "company-7", which also becomes the row's
  // schema_name.
  if (company.company_seo.empty()) company.company_seo = "company-" + std::to_string(company.id);
  // The row copies what it needs from company before the record is moved into st.companies below;
  // built after that move, it could read emptied strings.
  Json row = {{"id", company.id},
              {"name", company.name},
              {"schema_name", company.company_seo},
              {"gst", company.gst ? Json(*company.gst) : Json(nullptr)},
              {"role", "company_owner"},
              {"owner_manager", nullptr},
              {"created_at", "2026-11-02T09:30:00.000Z"}};
  // Access goes to the users who list the firm now; somebody who joins the firm later is not given
  // its earlier clients.
  for (auto& [uid, u] : st.users)
    if (std::ranges::find(u.firm_ids, firm_id) != u.firm_ids.end())
      u.company_ids.push_back(company.id);
  // The key is still intact here, because std::move is only a cast and the members move inside the
  // assignment, after the index has been evaluated.
  st.companies[company.id] = std::move(company);
  st.area<FirmArea>().clients[firm_id].push_back(row);
  return row;
}

// form_text: the text part `name` of a form-data body as the server records it (each part as
// `name="..."`, a blank line, its content and a line end), none when absent.
std::optional<std::string> form_text(const RecordedRequest& req, const std::string& name) {
  // The blank line is part of the search text, so a part with something after its name, such as a
  // file name, does not match.
  const std::string head = "name=\"" + name + "\"\r\n\r\n";
  for (std::size_t at = req.body.find(head); at != std::string::npos;
       at = req.body.find(head, at + 1)) {
    // A match counts only at the start of the body or of a line. This skips the tail of a longer
    // word, such as the name="..." inside filename="...".
    if (at != 0 && req.body[at - 1] != '\n') continue;
    const std::size_t from = at + head.size();
    // The value ends at the first CRLF, or at the end of the body if there is none. For
    // name="position", a blank line and Partner at the start of the body, from is 19 and end is
    // 26, which gives the 7 characters of "Partner". An empty part gives an empty string, not
    // nullopt.
    const std::size_t end = req.body.find("\r\n", from);
    return req.body.substr(from, end == std::string::npos ? std::string::npos : end - from);
  }
  return std::nullopt;
}

}  // namespace

// Handlers run after this function has returned, so the helpers they share (me_json, find_seat and
// the write factories' arguments) are captured by value; a reference to one of these locals would
// dangle.
void install_firm_routes(FakeCloud& cloud) {
  // Needs the bearer only, not gate(): this is where a client learns which firm ids it may put in
  // the header.
  cloud.route("GET", "/api/v1/ca_firm/memberships", [](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return unauthenticated();
    // Starts as an explicit array so that a user with no firm gets [] and not null. The other list
    // replies do the same.
    Json list = Json::array();
    for (auto fid : u->firm_ids) {
      auto it = c.state.firms.find(fid);
      if (it == c.state.firms.end()) continue;
      // The seat's firm as a firm profile: its contact details, and none of the seat's role
      // members that the sign-in's firm list carries.
      Json firm = c.state.firm_json(it->second);
      for (const char* key : {"role", "role_id", "role_name", "role_details"}) firm.erase(key);
      const auto text = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(); };
      firm["email"] = text(it->second.email);
      firm["phone_number"] = text(it->second.phone_number);
      firm["billing_email"] = text(it->second.billing_email);
      // A firm whose seat the user has lost adds no row, although the user's firm_ids still name
      // it.
      for (auto& s : seats_of(c.state, fid))
        if (s.user_id == u->id)
          list.push_back({{"id", s.id},
                          {"role", s.role},
                          {"role_id", s.role_id},
                          {"status", s.status},
                          {"can_manage_firm", s.role == "firm_owner"},
                          {"ca_firm", firm}});
    }
    return data_reply(list);
  });
  cloud.route("GET", "/api/v1/ca_firm/access", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    Json caps = manages(g) ? Json::array({"clients.create", "firm.manage_users"})
                           : Json::array({"clients.view"});
    return data_reply({{"role", {{"key", g.seat->role}, {"name", g.seat->role}}},
                       {"capabilities", caps},
                       {"client_scope", manages(g) ? "all_clients" : "assigned_clients"},
                       {"client_company_ids", Json::array()},
                       {"disabled_modules", Json::array()}});
  });
  // Indexing firms with operator[] creates no blank firm here, because gate() has already found
  // the id in the map.
  cloud.route("GET", "/api/v1/ca_firm/overview", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    const auto& f = c.state.firms[g.firm_id];
    return data_reply(
        {{"id", f.id},
         {"name", f.name},
         {"slug", f.slug},
         {"client_companies_count", c.state.area<FirmArea>().clients[g.firm_id].size()},
         {"current_manager_role", g.seat->role}});
  });
  cloud.route("GET", "/api/v1/ca_firm/guided_tour", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    return json_reply(200,
                      {{"guided_tour", tour_json(tour_of(c.state.area<FirmArea>(), g.firm_id))}});
  });
  cloud.route("PATCH", "/api/v1/ca_firm/guided_tour", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    // A reference to the stored tour, so the assignment in the loop below is kept without a
    // write-back.
    auto& t = tour_of(c.state.area<FirmArea>(), g.firm_id);
    // The two branches differ in value category, so the result is a temporary copy of the tasks
    // whose life the const reference extends; a body without "guided_tour" gives null and is
    // refused by the next check.
    const Json& tasks = c.body.is_object() && c.body.contains("guided_tour")
                            ? c.body["guided_tour"]["tasks"]
                            : Json();
    if (!tasks.is_object() || tasks.size() != 1) return message_reply(422, "One task is required");
    // Runs exactly once, since the size was checked above, and both refusals come before the
    // write. The body {"guided_tour": {"tasks": {"team": "done"}}} sets the one task "team"; the
    // status may be any string.
    for (const auto& [id, status] : tasks.items()) {
      if (!t.contains(id)) return message_reply(422, "Unknown task " + id);
      if (!status.is_string()) return message_reply(422, "Status is invalid");
      t[id] = status.get<std::string>();
    }
    return json_reply(200, {{"guided_tour", tour_json(t)}});
  });
  cloud.route("GET", "/api/v1/ca_firm/companies", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    Json list = Json::array();
    for (const auto& row : c.state.area<FirmArea>().clients[g.firm_id]) list.push_back(row);
    return data_reply(list);
  });
  // Only a managing seat may add a client. An empty name is refused before an id is taken, and a
  // gst that is not a string is ignored, so the client is made with a null gst.
  cloud.route("POST", "/api/v1/ca_firm/companies", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    if (!manages(g)) return message_reply(403, "Your role cannot add clients");
    const std::string name = c.text("name");
    if (name.empty()) return message_reply(422, "Name can't be blank");
    FakeCompany company{.id = c.state.new_id(), .name = name};
    if (c.body.contains("gst") && c.body["gst"].is_string())
      company.gst = c.body["gst"].get<std::string>();
    return data_reply(add_client(c.state, g.firm_id, std::move(company)), "Client created");
  });
  cloud.route("GET", "/api/v1/ca_firm/clients/health", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    auto& a = c.state.area<FirmArea>();
    Json list = Json::array();
    for (const auto& row : a.clients[g.firm_id])
      list.push_back(health_of(a, g.firm_id, row["id"].get<std::int64_t>()));
    // The "fresh" query changes only the as_of label; the reports in both cases are the stored
    // ones.
    return data_reply(
        {{"as_of", c.query_value("fresh") == "1" ? "fresh" : "cached"}, {"clients", list}});
  });
  // The closure writes: each changes one client's health and answers it.
  auto closure_write = [](const char* what) {
    // One handler body serves four routes, told apart by what. The pointer may be copied into the
    // handler because the callers pass string literals, which live as long as the program.
    return [what](FakeCall& c) {
      auto g = gate(c);
      if (g.refusal) return *g.refusal;
      auto& a = c.state.area<FirmArea>();
      auto id = client_id(a, g.firm_id, c.params["id"]);
      if (!id) return message_reply(404, "Client not found");
      // Edits go to a copy that is stored only at the end, so a refusal in any branch below leaves
      // the stored report as it was.
      Json h = health_of(a, g.firm_id, *id);
      // health_of builds a single stream, "sales", at index 0, which is why the pin branch accepts
      // no other name.
      Json& stream = h["closure"]["streams"][0];
      const std::string kind = what;
      if (kind == "pin") {
        if (c.text("stream") != "sales") return message_reply(422, "Unknown stream");
        // No cadence drops the pin: the cadence is learned from the entries again.
        const bool pin = c.body["cadence"].is_string();
        // A cadence of "weekly" is stored as "weekly" and "pinned"; a missing or non-string one
        // restores "monthly" and "learned", the values health_of starts with.
        stream["cadence"] = pin ? c.body["cadence"] : Json("monthly");
        stream["cadence_source"] = pin ? "pinned" : "learned";
      } else if (kind == "snooze") {
        if (c.text("action_key").empty()) return message_reply(422, "Action key is required");
        // An action already listed under this key, seeded ones included, only has its
        // snoozed_until replaced; an unknown key gets a new "Book sales" row.
        auto& actions = h["closure"]["actions"];
        auto it = std::ranges::find_if(
            actions, [&](const Json& a) { return a["key"] == c.text("action_key"); });
        if (it != actions.end())
          (*it)["snoozed_until"] = c.text("until");
        else
          actions.push_back({{"key", c.text("action_key")},
                             {"kind", "book"},
                             {"stream", "sales"},
                             {"label", "Book sales"},
                             {"snoozed_until", c.text("until")}});
      } else if (kind == "confirm") {
        // Each listed month becomes a row with count 0 and empty true; these are the rows the
        // withdraw branch searches.
        if (!c.body["months"].is_array()) return message_reply(422, "Months are required");
        for (const auto& m : c.body["months"])
          stream["months"].push_back({{"month", m}, {"count", 0}, {"empty", true}});
      } else {
        // The withdraw case: it takes back one month confirmed before, and a month not in the list
        // answers 422 with nothing changed.
        auto& months = stream["months"];
        const std::string month = c.text("month");
        auto it = std::ranges::find_if(months, [&](const Json& m) { return m["month"] == month; });
        if (it == months.end()) return message_reply(422, "Month was not confirmed empty");
        months.erase(it);
      }
      // Without this write-back the change would show in this reply and be gone from the next one.
      a.health[g.firm_id][*id] = h;
      return data_reply(h);
    };
  };
  cloud.route("PUT", "/api/v1/ca_firm/clients/:id/cadence_pins", closure_write("pin"));
  cloud.route("POST", "/api/v1/ca_firm/clients/:id/action_snoozes", closure_write("snooze"));
  cloud.route("POST", "/api/v1/ca_firm/clients/:id/empty_months", closure_write("confirm"));
  cloud.route("DELETE", "/api/v1/ca_firm/clients/:id/empty_months", closure_write("withdraw"));

  auto me_json = [](FakeCloudState& st, const FakeUser& u) {
    Json me = {{"id", u.id}, {"email", u.email}, {"full_name", u.full_name}};
    me["phone_number"] = u.phone_number ? Json(*u.phone_number) : Json(nullptr);
    // Laid on last, so an extra member replaces a base member of the same name. For a user without
    // extras the value is null, and iterating a null JSON value runs zero times.
    for (const auto& [k, v] : st.area<FirmArea>().profiles[u.id].items()) me[k] = v;
    return me;
  };
  cloud.route("GET", "/api/v1/ca_firm/me", [me_json](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    return data_reply(me_json(c.state, *g.user));
  });
  // Works on the bearer's own record and needs no firm header. Fields that are absent from the
  // body keep their values in both body forms.
  cloud.route("PATCH", "/api/v1/me", [me_json](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return unauthenticated();
    auto& extra = c.state.area<FirmArea>().profiles[u->id];
    // Makes the extras an object up front, so that members can be set on it whichever body form
    // arrives.
    if (extra.is_null()) extra = Json::object();
    // The multipart form must carry a picture and is refused before any field changes. The
    // picture's bytes are not kept; the profile only gets an address built from the user's id.
    if (c.request.header("content-type").starts_with("multipart/form-data")) {
      if (c.request.body.find("name=\"profile_picture\"") == std::string::npos)
        return message_reply(422, "Profile picture is missing");
      extra["profile_picture"] = "https://cdn.test/pictures/" + std::to_string(u->id) + ".png";
      // The form's text parts change the profile as the JSON body's members do.
      if (auto v = form_text(c.request, "full_name")) u->full_name = *v;
      if (auto v = form_text(c.request, "phone_number")) u->phone_number = *v;
      if (auto v = form_text(c.request, "position")) extra["position"] = *v;
    } else {
      if (c.body.contains("full_name") && c.body["full_name"].is_string())
        u->full_name = c.body["full_name"].get<std::string>();
      if (c.body.contains("phone_number") && c.body["phone_number"].is_string())
        u->phone_number = c.body["phone_number"].get<std::string>();
      // Taken as sent, whatever its JSON type, so a null position is stored as null.
      if (c.body.contains("position")) extra["position"] = c.body["position"];
    }
    return data_reply(me_json(c.state, *u));
  });
  // The firm comes from the path and not from the header, so gate() is not used; the bearer, the
  // user's firm list and the managing seat are checked here instead.
  cloud.route("PATCH", "/api/v1/onboarding/ca_firms/:id", [](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return unauthenticated();
    std::int64_t fid = 0;
    try {
      fid = std::stoll(c.params["id"]);
    } catch (...) {
      return message_reply(404, "Firm not found");
    }
    if (std::ranges::find(u->firm_ids, fid) == u->firm_ids.end() || !c.state.firms.contains(fid))
      return message_reply(403, "You cannot change this firm");
    // Only a seat that manages the firm changes its profile.
    const auto& seats = seats_of(c.state, fid);
    // The same two roles as manages(), tested on the seats directly because there is no Gate here.
    // It must match the user's own seat, not just find some owner in the firm.
    if (!std::ranges::any_of(seats, [&](const FirmSeat& s) {
          return s.user_id == u->id && (s.role == "firm_owner" || s.role == "firm_admin");
        }))
      return message_reply(403, "Your role cannot change the firm's profile");
    auto& f = c.state.firms[fid];
    // Taken before the changes below, so the three contact members have to be set again at the end
    // or the reply would show the old values.
    Json out = c.state.firm_json(f);
    if (c.request.header("content-type").starts_with("multipart/form-data")) {
      if (c.request.body.find("name=\"logo\"") == std::string::npos)
        return message_reply(422, "Logo is missing");
      // Goes into this reply only; the firm record is not given the logo.
      out["logo_url"] = "https://cdn.test/logos/" + std::to_string(fid) + ".png";
      if (auto v = form_text(c.request, "phone_number")) f.phone_number = *v;
      // An absent part leaves the billing e-mail alone, while one that is empty or only spaces and
      // tabs clears it. The phone number has no such rule and is stored as sent.
      if (auto v = form_text(c.request, "billing_email"))
        f.billing_email = v->find_first_not_of(" \t") == std::string::npos
                              ? std::nullopt
                              : std::optional<std::string>(*v);
    } else {
      if (c.body.contains("phone_number") && c.body["phone_number"].is_string())
        f.phone_number = c.body["phone_number"].get<std::string>();
      // A blank billing e-mail takes the one on file away.
      if (c.body.contains("billing_email") && c.body["billing_email"].is_string()) {
        const auto b = c.body["billing_email"].get<std::string>();
        f.billing_email = b.find_first_not_of(" \t") == std::string::npos
                              ? std::nullopt
                              : std::optional<std::string>(b);
      }
    }
    // Written for both body forms, so a cleared or never set contact detail answers as an explicit
    // null.
    out["phone_number"] = f.phone_number ? Json(*f.phone_number) : Json(nullptr);
    out["email"] = f.email ? Json(*f.email) : Json(nullptr);
    out["billing_email"] = f.billing_email ? Json(*f.billing_email) : Json(nullptr);
    return data_reply(out);
  });

  cloud.route("GET", "/api/v1/ca_firm/users", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    Json list = Json::array();
    for (const auto& s : seats_of(c.state, g.firm_id))
      list.push_back(seat_json(c.state, g.firm_id, s, g.user->id));
    return data_reply(list);
  });
  cloud.route("GET", "/api/v1/ca_firm/roles", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    Json list = Json::array();
    // The count covers seats of any status, open invites included: an owner and one invited staff
    // member give 1, 1 and 0.
    for (const auto& r : kRoles)
      list.push_back(role_json(
          r, std::ranges::count_if(seats_of(c.state, g.firm_id),
                                   [&](const FirmSeat& s) { return s.role_id == r.id; })));
    return data_reply(list);
  });
  // Sorts each e-mail into exactly one of three lists, so one bad entry does not stop the others
  // and the reply is a success even when nobody was invited.
  cloud.route("POST", "/api/v1/ca_firm/users", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    if (!manages(g)) return message_reply(403, "Your role cannot invite members");
    if (!c.body["emails"].is_array() || c.body["emails"].empty())
      return message_reply(422, "Emails are required");
    // The push_back below can move the seats and leave g.seat dangling, so after the role check
    // above only g.user is used.
    auto& seats = seats_of(c.state, g.firm_id);
    Json invited = Json::array(), already = Json::array(), errors = Json::array();
    for (const auto& e : c.body["emails"]) {
      // An entry that is not a string becomes empty text, which has no @ and so lands in errors
      // with an empty e-mail. An e-mail given twice in one call is invited the first time and
      // already_member the second, since the new seat is searched too.
      const std::string email = e.is_string() ? e.get<std::string>() : "";
      if (email.find('@') == std::string::npos) {
        errors.push_back({{"email", email}, {"message", "Email is invalid"}});
      } else if (std::ranges::any_of(seats, [&](const FirmSeat& s) { return s.email == email; })) {
        already.push_back(email);
      } else {
        // user_id 0 because the invite is not tied to a user, and "invite_sent" is the status the
        // resend route asks for. A missing or unknown role_id leaves the seat as staff.
        FirmSeat s{c.state.new_id(), 0, email, "staff", 2, "invite_sent"};
        if (const RoleDef* r = c.body.contains("role_id") ? role_by_id(c.body["role_id"]) : nullptr)
          s.role = r->key, s.role_id = r->id;
        seats.push_back(s);
        invited.push_back(seat_json(c.state, g.firm_id, s, g.user->id));
      }
    }
    return data_reply({{"invited", invited}, {"already_member", already}, {"errors", errors}});
  });
  // Looks only in the caller's firm, so another firm's seat id is not found. Comparing as text
  // means a path id that is no number simply matches nothing, with no parsing to fail.
  auto find_seat = [](FakeCall& c, const Gate& g) -> FirmSeat* {
    for (auto& s : seats_of(c.state, g.firm_id))
      if (std::to_string(s.id) == c.params["id"]) return &s;
    return nullptr;
  };
  cloud.route("PATCH", "/api/v1/ca_firm/users/:id", [find_seat](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    if (!manages(g)) return message_reply(403, "Your role cannot change members");
    FirmSeat* s = find_seat(c, g);
    if (!s) return message_reply(404, "Member not found");
    if (c.body.contains("role_id")) {
      const RoleDef* r = role_by_id(c.body["role_id"]);
      if (!r) return message_reply(422, "Role not found");
      // Id and key change together: the role counts go by role_id, while manages() goes by role.
      s->role_id = r->id;
      s->role = r->key;
    }
    // Like the real server, a change of assigned clients alone answers without the seat.
    if (!c.body.contains("role_id")) return message_reply(200, "Member updated");
    return data_reply(seat_json(c.state, g.firm_id, *s, g.user->id));
  });
  cloud.route("DELETE", "/api/v1/ca_firm/users/:id", [find_seat](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    if (!manages(g)) return message_reply(403, "Your role cannot remove members");
    FirmSeat* s = find_seat(c, g);
    if (!s) return message_reply(404, "Member not found");
    // Comparing addresses works because both pointers come from the same vector, unchanged since
    // gate(). The refusal also means the list keeps at least the caller's seat, so seats_of does
    // not fill it afresh with owners.
    if (s == g.seat) return message_reply(422, "You cannot remove yourself");
    // The id is copied into the lambda first: erase_if shifts later seats over the one s points
    // to, so reading s->id during the erase could compare against another seat.
    std::erase_if(seats_of(c.state, g.firm_id),
                  [id = s->id](const FirmSeat& x) { return x.id == id; });
    return json_reply(204, Json());
  });
  cloud.route("POST", "/api/v1/ca_firm/users/:id/resend_invite", [find_seat](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    FirmSeat* s = find_seat(c, g);
    if (!s) return message_reply(404, "Member not found");
    // Only checks that the invite is still open; the seat itself is not changed.
    if (s->status != "invite_sent") return message_reply(422, "Member has already joined");
    return message_reply(200, "Invite sent");
  });

  cloud.route("GET", "/api/v1/ca_firm/activity_logs", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    const auto& rows = c.state.area<FirmArea>().logs[g.firm_id];
    const std::string category = c.query_value("category");
    // Defaults to 25 rows on page 1 when the query leaves them out.
    const std::int64_t per_page =
        c.query_value("per_page").empty() ? 25 : std::stoll(c.query_value("per_page"));
    const std::int64_t page = c.query_value("page").empty() ? 1 : std::stoll(c.query_value("page"));
    // Filtering comes before paging, so total_count is the number of matching rows and not of all
    // the rows in the log.
    std::vector<Json> match;
    for (const auto& r : rows)
      if (category.empty() || row_value(r, "category", "") == category) match.push_back(r);
    Json out = Json::array();
    // Rows keep the order they were added in. With 30 matches, page 2 of 25 starts at index 25 and
    // gives 5 rows; a page past the end gives an empty list.
    for (std::int64_t i = (page - 1) * per_page; i < page * per_page && i < std::ssize(match); ++i)
      out.push_back(match[static_cast<std::size_t>(i)]);
    return json_reply(
        200, {{"activity_logs", out},
              {"pagination",
               {{"current_page", page}, {"per_page", per_page}, {"total_count", match.size()}}}});
  });
  cloud.route("GET", "/api/v1/ca_firm/activity_logs/filters", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    // A fixed answer that does not depend on the rows in the log.
    return json_reply(
        200, {{"filters",
               {{"categories", Json::array({{{"value", "clients"}, {"label", "Clients"}}})},
                {"results", Json::array({{{"value", "success"}, {"label", "Success"}}})}}}});
  });
  cloud.route("GET", "/api/v1/ca_firm/activity_logs/:id", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    // Relies on each row having an integer id, which add_firm_log sees to.
    for (const auto& r : c.state.area<FirmArea>().logs[g.firm_id])
      if (std::to_string(r["id"].get<std::int64_t>()) == c.params["id"])
        return json_reply(200, {{"activity_log", r}});
    return message_reply(404, "Activity log not found");
  });

  cloud.route("GET", "/api/v1/ca_firm/archives", [](FakeCall& c) {
    auto g = gate(c);
    if (g.refusal) return *g.refusal;
    Json list = Json::array();
    for (const auto& [id, item] : c.state.area<FirmArea>().archives[g.firm_id])
      list.push_back(item);
    return data_reply(list);
  });
  auto archive_write = [](bool restore) {
    // Restore and delete share this handler and both end by dropping the entry; a restore does not
    // create a record elsewhere in the state.
    return [restore](FakeCall& c) {
      auto g = gate(c);
      if (g.refusal) return *g.refusal;
      if (!manages(g)) return message_reply(403, "Your role cannot change the archive");
      auto& items = c.state.area<FirmArea>().archives[g.firm_id];
      auto it = std::ranges::find_if(
          items, [&](const auto& kv) { return std::to_string(kv.first) == c.params["id"]; });
      if (it == items.end()) return message_reply(404, "Archive entry not found");
      // A test gets the name conflict by seeding an entry called "Taken". The entry then stays in
      // the archive, and deleting it still works.
      if (restore && it->second["name"] == "Taken")
        return message_reply(422, "A record with this name exists");
      items.erase(it);
      return message_reply(200, restore ? "Restored" : "Deleted");
    };
  };
  cloud.route("PATCH", "/api/v1/ca_firm/archives/:id/restore", archive_write(true));
  cloud.route("DELETE", "/api/v1/ca_firm/archives/:id", archive_write(false));
}

std::int64_t add_firm_archive(FakeCloud& cloud, std::int64_t firm_id,
                              const std::string& resource_type, const std::string& name) {
  return cloud.with_state([&](FakeCloudState& st) {
    const auto id = st.new_id();
    // resource_id is derived from the entry's own id, so entry 12 stands for resource 1012. The
    // deleter and both times are constants, which lets a test compare them exactly.
    st.area<FirmArea>().archives[firm_id][id] = {{"id", id},
                                                 {"resource_type", resource_type},
                                                 {"resource_id", id + 1000},
                                                 {"name", name},
                                                 {"deleted_by", {{"id", 1}, {"name", "Asha"}}},
                                                 {"deleted_at", "2026-12-01T10:00:00Z"},
                                                 {"purges_at", "2026-12-31T10:00:00Z"}};
    return id;
  });
}

std::int64_t add_firm_client(FakeCloud& cloud, std::int64_t firm_id, FakeCompany company) {
  return cloud.with_state([&](FakeCloudState& st) {
    // Id 0 asks for a new one; any other id is kept, so a test can choose it.
    if (company.id == 0) company.id = st.new_id();
    // Copied out because company is moved from on the next line.
    const auto id = company.id;
    add_client(st, firm_id, std::move(company));
    return id;
  });
}

void add_firm_closure_action(FakeCloud& cloud, std::int64_t firm_id, std::int64_t company_id,
                             Json action) {
  cloud.with_state([&](FakeCloudState& st) {
    auto& a = st.area<FirmArea>();
    // Called for its effect, with the returned copy dropped: it makes sure a full report is
    // stored. Without it the line below would create one holding only the action, and health_of
    // would then take that for a finished report.
    health_of(a, firm_id, company_id);
    // The action should have a "key", because the snooze route compares that member on each listed
    // action.
    a.health[firm_id][company_id]["closure"]["actions"].push_back(std::move(action));
  });
}

std::int64_t add_firm_log(FakeCloud& cloud, std::int64_t firm_id, Json row) {
  return cloud.with_state([&](FakeCloudState& st) {
    const auto id = st.new_id();
    // Replaces any id in the row passed in, so the number returned is the one the detail route
    // finds.
    row["id"] = id;
    st.area<FirmArea>().logs[firm_id].push_back(std::move(row));
    return id;
  });
}

}  // namespace qx::testing
