// The reconciliation endpoints of the fake cloud.
#include "testing/fake_cloud_recon.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text/time_text.hpp"
#include "testing/row_value.hpp"

namespace qx::testing {
namespace {

// Answers a fake cloud's reconciliation and push-request calls from one FakeReconState, which the
// routes and the seeding functions at the end share. A manifest header opens a run, numbered
// chunks fill it, and the chunk that completes the set makes match turn the differences into
// items. Actions on an item settle it or queue a push request, which a desktop lists, claims and
// reports on; the report then frees or resolves the item. Each route first checks the bearer and
// company, and looks up runs and requests within that company, so another company's records read
// as not found.
ScriptedReply unauthenticated() { return message_reply(401, "Access token is invalid or expired"); }

ScriptedReply refusal(int status, const std::string& code, const std::string& message) {
  return json_reply(status, Json{{"code", code}, {"message", message}});
}

// company_of: the "X-Company-Id" when a live bearer's user belongs to that company.
std::optional<std::int64_t> company_of(FakeCall& c) {
  FakeUser* user = c.state.bearer_user(c.request);
  if (!user) return std::nullopt;
  const std::string company = c.request.header("x-company-id");
  // The ids are compared as text, so a header of "01" does not match company 1. A dead bearer and
  // a company the user is not in both end as nullopt, and the routes answer 401 for either.
  for (std::int64_t id : user->company_ids)
    if (std::to_string(id) == company) return id;
  return std::nullopt;
}

// Takes seconds since the Unix epoch, the unit of the fake clock, and writes them as UTC without a
// fraction.
std::string stamp(std::int64_t seconds) {
  return text::rfc3339(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)),
                       text::Fraction::None, text::Offset::Z);
}

// Money leaves as text with two decimals, so 1180 becomes "1180.00" and a negative difference
// keeps its sign, as in "-20.00".
std::string money(double rupees) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", rupees);
  return buf;
}

// Numbers are accepted as well as text, so an integration_id of 17 and one of "17" both read as
// "17". A missing member, a null, a boolean or a nested value reads as empty text.
std::string member_text(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  if (it == j.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return {};
}

// Unlike member_text this does not convert: a total sent as the text "1180" counts as 0.
double member_number(const Json& j, const char* key) {
  if (!j.is_object()) return 0;
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : 0;
}

// The result points into st.runs, so it must not be kept across an append to that vector. A run of
// another company gives null, just as an unknown id does.
FakeReconRun* run_by_id(FakeReconState& st, const std::string& id, std::int64_t company) {
  for (auto& r : st.runs)
    if (std::to_string(r.id) == id && r.company_id == company) return &r;
  return nullptr;
}

FakeReconRun* run_by_key(FakeReconState& st, const std::string& key, std::int64_t company) {
  for (auto& r : st.runs)
    if (r.run_key == key && r.company_id == company) return &r;
  return nullptr;
}

// completed_at stays null until match has run. The received count is the size of the chunk map, so
// it counts distinct chunk numbers and not posts. Balances count as included when the manifest
// brought some or when seeded proofs supply "ledgers".
Json run_json(const FakeReconRun& r) {
  const auto expected = member_number(r.header, "chunks_expected");
  return Json{{"id", std::to_string(r.id)},
              {"run_key", r.run_key},
              {"status", r.status},
              {"created_at", stamp(r.created_at)},
              {"completed_at", r.completed_at ? Json(stamp(*r.completed_at)) : Json(nullptr)},
              {"w0", row_value(r.header, "w0", Json::object())},
              {"w1", row_value(r.header, "w1", Json::object())},
              {"pinned", row_value(r.header, "pinned", false)},
              {"rewound", row_value(r.header, "rewound", false)},
              {"balances_included", !r.balances.empty() || r.proofs.contains("ledgers")},
              {"balances_as_on", row_value(r.header, "balances_as_on", Json(nullptr))},
              {"failure_reason", nullptr},
              {"started_by", Json{{"type", "system"}}},
              {"tally_vouchers", r.tally_vouchers},
              {"quorvane_holds", r.quorvane_holds},
              {"manifest_chunks_expected", expected},
              {"manifest_chunks_received", r.chunks.size()}};
}

// Ids and money go out as text, and both amount members carry the same signed figure. A side that
// match left null stays null here, which is how a reader tells that one system lacks the voucher.
Json item_json(const FakeReconItem& i) {
  return Json{{"id", std::to_string(i.id)},
              {"bucket", i.bucket},
              {"reason_code", i.reason_code},
              {"state", i.state},
              {"green", false},
              {"accepted_with_reason", i.accepted_with_reason},
              {"waiting_for_desktop", i.waiting_for_desktop},
              {"external_id", i.external_id},
              {"tally_side", i.tally_side},
              {"qx_side", i.qx_side},
              {"difference_amount", money(i.amount)},
              {"amount", money(i.amount)},
              {"reason", i.reason ? Json(*i.reason) : Json(nullptr)},
              {"note", i.note ? Json(*i.note) : Json(nullptr)},
              {"age_days", 0}};
}

Json side_json(const std::string& number, const std::string& date, double total) {
  return Json{{"number", number}, {"date", date}, {"total", money(total)}};
}

// match: the run's manifest against the company's holdings; the differences become items.
void match(FakeReconState& st, FakeReconRun& run, std::int64_t now) {
  // The chunk map is ordered by number, so the vouchers come out in manifest order even when chunk
  // 2 arrived before chunk 1. Balances are appended to the run, so a second match of the same run
  // would double them; callers must match a run once.
  std::vector<Json> vouchers;
  for (const auto& [n, chunk] : run.chunks) {
    for (const auto& v : row_value(chunk, "vouchers", Json::array())) vouchers.push_back(v);
    for (const auto& b : row_value(chunk, "balances", Json::array())) run.balances.push_back(b);
  }
  // The test is whether the company has an entry, not whether its list is empty. Seeding an empty
  // list therefore makes every manifest voucher only_in_tally, while no entry at all makes the
  // manifest its own holdings.
  auto seeded = st.holdings.find(run.company_id);
  std::vector<FakeHeldVoucher> held;
  if (seeded != st.holdings.end()) {
    held = seeded->second;
  } else {
    for (const auto& v : vouchers)
      held.push_back({.external_id = member_text(v, "external_id"),
                      .number = member_text(v, "number"),
                      .date = member_text(v, "date"),
                      .total = member_number(v, "total")});
  }
  // Remembers the ids seen in the first pass, so that the second pass can pick out the held
  // vouchers the manifest never named.
  std::set<std::string> in_tally;
  auto add_item = [&](FakeReconItem item) {
    // Ids are positions in the list shared by all runs, counted from 1: with four items stored the
    // next one gets 5. They stay unique only as long as items are never removed.
    item.id = static_cast<std::int64_t>(st.items.size()) + 1;
    item.run_id = run.id;
    st.items.push_back(std::move(item));
  };
  for (const auto& v : vouchers) {
    const std::string id = member_text(v, "external_id");
    in_tally.insert(id);
    const double total = member_number(v, "total");
    Json tally = side_json(member_text(v, "number"), member_text(v, "date"), total);
    // The search does not stop at the first hit, so of several held vouchers with one external id
    // the last one is compared.
    const FakeHeldVoucher* h = nullptr;
    for (const auto& x : held)
      if (x.external_id == id) h = &x;
    if (!h) {
      add_item({.bucket = "only_in_tally",
                .reason_code = "never_delivered",
                .external_id = id,
                .tally_side = tally,
                .qx_side = nullptr,
                .amount = total});
    } else if (std::fabs(h->total - total) >= 0.005) {
      // Totals less than half a paisa apart count as equal, so floating-point noise makes no
      // difference item. The amount is held minus Tally: 1180 held against 1000 in the manifest
      // gives 180, and the reverse gives -180.
      add_item({.bucket = "in_both_different",
                .reason_code = "edited_in_quorvane",
                .external_id = id,
                .tally_side = tally,
                .qx_side = side_json(h->number, h->date, h->total),
                .amount = h->total - total});
    } else {
      // Matching vouchers get no item; they survive only in these two counters, which the run page
      // later reads for its in_both tile.
      ++run.in_both;
      run.in_both_amount += std::fabs(total);
    }
  }
  for (const auto& h : held) {
    if (in_tally.count(h.external_id)) continue;
    // Only items of this bucket carry a document type and id, which a later push action copies
    // into its request. The external id stands in when the seeded voucher has no record id.
    add_item({.bucket = "only_in_quorvane",
              .reason_code = "ready_to_push",
              .external_id = h.external_id,
              .tally_side = nullptr,
              .qx_side = side_json(h.number, h.date, h.total),
              .amount = h.total,
              .document_type = h.document_type,
              .document_id = h.document_id.empty() ? h.external_id : h.document_id});
  }
  // With no seeded holdings both counts are equal. Leaving "receiving" is what makes the chunk
  // route stop storing chunks, and so keeps match from running again.
  run.tally_vouchers = vouchers.size();
  run.quorvane_holds = held.size();
  run.status = "matched";
  run.completed_at = now;
}

// Excluded items drop out of the tile counts and amounts, but they still appear in the item list
// and in state_counts.
bool counted(const FakeReconItem& i) { return i.state != "excluded"; }

Json run_page(const FakeReconState& st, const FakeReconRun& run, const FakeCall& c) {
  // A vector keeps the tiles in this order, and each one is written even when nothing falls in it.
  // The masters tile adds up two buckets.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> kTiles = {
      {"in_both", {"in_both"}},
      {"in_both_different", {"in_both_different"}},
      {"only_in_tally", {"only_in_tally"}},
      {"deleted_in_tally", {"deleted_in_tally"}},
      {"only_in_quorvane", {"only_in_quorvane"}},
      {"masters", {"master_only_in_tally", "master_only_in_quorvane"}},
      {"future_dated", {"future_dated"}},
  };
  std::vector<const FakeReconItem*> of_run;
  for (const auto& i : st.items)
    if (i.run_id == run.id) of_run.push_back(&i);

  Json tiles = Json::array();
  for (const auto& [key, buckets] : kTiles) {
    std::size_t count = 0, open = 0;
    double amount = 0;
    for (const auto* i : of_run) {
      if (std::find(buckets.begin(), buckets.end(), i->bucket) == buckets.end() || !counted(*i))
        continue;
      ++count;
      open += i->state == "open";
      // Absolute values are summed so that differences in opposite directions do not cancel: 180
      // and -180 make 360.00.
      amount += std::fabs(i->amount);
    }
    // Matched vouchers have no items, so the loop above finds nothing for this tile and its
    // figures come from the counters that match kept.
    if (key == "in_both") {
      count = run.in_both;
      amount = run.in_both_amount;
    }
    tiles.push_back(Json{{"key", key},
                         {"buckets", buckets},
                         {"count", count},
                         {"amount", money(amount)},
                         {"open", open}});
  }

  // Groups the differences that still need someone, by bucket and reason. Items already handed to
  // a desktop are skipped although their state may still be open. The map sorts its keys, so the
  // output order is stable.
  std::map<std::pair<std::string, std::string>, std::pair<std::size_t, double>> causes;
  Json state_counts = Json::object();
  for (const auto* i : of_run) {
    // Counted before the skip below and before the query filters, so the totals cover every item
    // of the run whatever page was asked for.
    state_counts[i->state] = state_counts.value(i->state, 0) + 1;
    if (i->state != "open" || i->waiting_for_desktop) continue;
    auto& cause = causes[{i->bucket, i->reason_code}];
    ++cause.first;
    cause.second += std::fabs(i->amount);
  }
  Json cause_list = Json::array();
  for (const auto& [k, v] : causes)
    cause_list.push_back(Json{{"bucket", k.first},
                              {"reason_code", k.second},
                              {"count", v.first},
                              {"amount", money(v.second)}});

  // An empty filter lets everything through, and those given must all hold.
  const std::string bucket = c.query_value("bucket");
  const std::string state = c.query_value("state");
  const std::string reason = c.query_value("reason");
  std::vector<const FakeReconItem*> picked;
  for (const auto* i : of_run) {
    if (!bucket.empty() && i->bucket != bucket) continue;
    if (!state.empty() && i->state != state) continue;
    if (!reason.empty() && i->reason_code != reason) continue;
    picked.push_back(i);
  }
  // Pages count from 1, and a zero for either value is raised to 1. With 50 per page, page 2
  // covers indexes 50 to 99; a page past the end gives an empty list while items_meta still
  // reports the full filtered total.
  std::size_t page = 1, per_page = 50;
  if (auto p = c.query_value("page"); !p.empty()) page = std::max<std::size_t>(1, std::stoul(p));
  if (auto p = c.query_value("per_page"); !p.empty())
    per_page = std::max<std::size_t>(1, std::stoul(p));
  Json items = Json::array();
  for (std::size_t k = (page - 1) * per_page; k < picked.size() && k < page * per_page; ++k)
    items.push_back(item_json(*picked[k]));

  Json ledgers = Json::array();
  // Every ledger built from the manifest's balances is reported as agreeing, with no difference.
  // An opening of 500 and a closing of 800 give a movement of 300.00. Ledgers that disagree have
  // to come in through the run's proofs.
  for (const auto& b : run.balances) {
    const std::string closing = money(member_number(b, "closing"));
    ledgers.push_back(
        Json{{"ledger_guid", member_text(b, "ledger_guid")},
             {"ledger_name", member_text(b, "ledger_name")},
             {"status", "green"},
             {"tally_opening", money(member_number(b, "opening"))},
             {"tally_movement", money(member_number(b, "closing") - member_number(b, "opening"))},
             {"tally_closing", closing},
             {"attributed_closing", closing},
             {"difference", "0.00"},
             {"qx_only", "0.00"},
             {"qx_opening_delta", "0.00"},
             {"qx_full_closing", closing}});
  }
  // Rewound is tested first, so a header with both flags set reads "rewound".
  const char* pin = row_value(run.header, "rewound", false)  ? "rewound"
                    : row_value(run.header, "pinned", false) ? "pinned"
                                                             : "unpinned";
  Json out{{"run", run_json(run)},
           {"header", Json{{"tally_vouchers", run.tally_vouchers},
                           {"quorvane_holds", run.quorvane_holds},
                           {"pin", pin},
                           {"skip_summary", row_value(run.header, "skip_summary", Json(nullptr))},
                           {"held_summary", row_value(run.header, "held_summary", Json(nullptr))}}},
           {"tiles", std::move(tiles)},
           {"ledgers", std::move(ledgers)},
           {"stock", nullptr},
           {"cost_centres", nullptr},
           {"items", std::move(items)},
           {"items_meta", Json{{"total", picked.size()}, {"state_counts", state_counts}}},
           {"causes", std::move(cause_list)},
           {"aging", Json::object()}};
  // A proof replaces the whole member of the same name and is not merged with it. This has to come
  // before the exceptions filter, so that seeded ledgers are filtered too.
  for (const auto& [key, value] : run.proofs.items()) out[key] = value;
  // An exceptions-only page leaves out the ledgers that match.
  if (c.query_value("exceptions_only") == "true" && out["ledgers"].is_array()) {
    // A ledger without a status, or an entry that is not an object, is kept. The ledgers built
    // from balances are all green, so without proofs this list comes out empty.
    Json kept = Json::array();
    for (const auto& l : out["ledgers"])
      if (!l.is_object() || l.value("status", "") != "green") kept.push_back(l);
    out["ledgers"] = std::move(kept);
  }
  return out;
}

// Options that are not set are written as null rather than left out. The id is a number here,
// while run and item ids are text.
Json request_json(const FakePushRequest& r) {
  auto opt = [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); };
  return Json{{"id", r.id},
              {"action", r.action},
              {"state", r.state},
              {"document_type", opt(r.document_type)},
              {"document_id", opt(r.document_id)},
              {"external_id", opt(r.external_id)},
              {"date", opt(r.date)},
              {"options", r.options},
              {"integration_id", r.integration_id}};
}

// A claim that ran out puts the request back in the queue without changing its state, so the list
// may show it as "claimed". A claim expiring at 1300 is still held at 1299 and open again at 1300.
bool is_queued(const FakePushRequest& r, std::int64_t now) {
  return r.state == "queued" || (r.state == "claimed" && r.claim_expires <= now);
}

FakePushRequest* request_by_id(FakeReconState& st, const std::string& id, std::int64_t company) {
  for (auto& r : st.push_requests)
    if (std::to_string(r.id) == id && r.company_id == company) return &r;
  return nullptr;
}

// Runs store no integration of their own; it is read from the manifest header, as text, and
// compared with the query on the run list.
std::string integration_of(const FakeReconRun& run) {
  return member_text(run.header, "integration_id");
}

}  // namespace

// The state is returned by value, so a test reads a snapshot that later requests do not change;
// call it again to see their effect.
FakeReconState fake_recon_state(FakeCloud& cloud) {
  return cloud.with_state([](FakeCloudState& st) { return st.area<FakeReconState>(); });
}

void seed_recon_holdings(FakeCloud& cloud, std::int64_t company_id,
                         std::vector<FakeHeldVoucher> vouchers) {
  cloud.with_state([&](FakeCloudState& st) {
    // Replaces the company's whole list. Runs matched earlier keep their results, so seed before
    // the last chunk arrives.
    st.area<FakeReconState>().holdings[company_id] = std::move(vouchers);
  });
}

std::int64_t add_matched_run(FakeCloud& cloud, std::int64_t company_id,
                             const std::string& integration_id, std::vector<Json> vouchers,
                             Json proofs) {
  return cloud.with_state([&](FakeCloudState& st) {
    auto& recon = st.area<FakeReconState>();
    FakeReconRun run{.id = st.new_id(), .company_id = company_id, .created_at = st.now};
    run.proofs = std::move(proofs);
    run.run_key = "seeded-" + std::to_string(run.id);
    // The header imitates what the manifest route would have stored. The integration_id matters
    // most: the run list filters on it, and push requests made from the run's items inherit it.
    run.header = Json{{"run_key", run.run_key},
                      {"integration_id", integration_id},
                      {"chunks_expected", 1},
                      {"pinned", true},
                      {"rewound", false}};
    run.chunks[1] = Json{{"chunk_no", 1}, {"vouchers", std::move(vouchers)}};
    // The run is stored first and matched in place, because after the move the local object no
    // longer holds its data. The vouchers count as chunk 1 of 1.
    recon.runs.push_back(std::move(run));
    match(recon, recon.runs.back(), st.now);
    return recon.runs.back().id;
  });
}

std::int64_t add_push_request(FakeCloud& cloud, FakePushRequest request) {
  return cloud.with_state([&](FakeCloudState& st) {
    auto& recon = st.area<FakeReconState>();
    // Only the id is assigned here. The caller must set the company and integration, or the
    // desktop's list will not find the request.
    request.id = st.new_id();
    recon.push_requests.push_back(std::move(request));
    return recon.push_requests.back().id;
  });
}

void install_recon_routes(FakeCloud& cloud) {
  cloud.route("POST", "/api/v1/tally/reconciliation/manifest", [](FakeCall& c) {
    auto company = company_of(c);
    if (!company) return unauthenticated();
    auto& st = c.state.area<FakeReconState>();
    const std::string key = c.text("run_key");
    if (key.empty() || c.text("integration_id").empty() ||
        !c.body["chunks_expected"].is_number_unsigned())
      return message_reply(422, "run_key, integration_id and chunks_expected are required");
    // Logged before the lookup, so a repeated header shows up here although it opens no second
    // run.
    st.headers.push_back(c.body);
    // A key names one run within a company. Sending it again answers the existing run and leaves
    // its first header in force, even if the new one expects another number of chunks.
    FakeReconRun* run = run_by_key(st, key, *company);
    if (!run) {
      st.runs.push_back({.id = c.state.new_id(),
                         .company_id = *company,
                         .run_key = key,
                         .header = c.body,
                         .created_at = c.state.now});
      run = &st.runs.back();
    }
    return data_reply(run_json(*run));
  });

  cloud.route("POST", "/api/v1/tally/reconciliation/manifest/:run_key/chunks", [](FakeCall& c) {
    auto company = company_of(c);
    if (!company) return unauthenticated();
    auto& st = c.state.area<FakeReconState>();
    FakeReconRun* run = run_by_key(st, c.params["run_key"], *company);
    if (!run) return message_reply(404, "No manifest header for this run");
    const auto expected = member_number(run->header, "chunks_expected");
    if (!c.body.is_object() || !c.body["chunk_no"].is_number_unsigned())
      return message_reply(422, "chunk_no is required");
    const auto n = c.body["chunk_no"].get<std::uint32_t>();
    // Keeping numbers within 1 to expected is what lets the size of the map, compared further
    // down, prove that the set is complete.
    if (n < 1 || n > expected) return message_reply(422, "chunk_no is out of range");
    // Counted before the scripted failure, so tests can see attempts that were answered 503. Posts
    // refused with 404 or 422 are not counted.
    ++run->chunk_posts;
    // A failing post uses up one of the planned failures and stores nothing. With fail_chunk
    // holding 1 for chunk 2, its first post gets 503 and the resend is taken. The count goes by
    // chunk number alone, across all runs.
    if (auto f = st.fail_chunk.find(n); f != st.fail_chunk.end() && f->second > 0) {
      --f->second;
      return message_reply(503, "Service unavailable");
    }
    if (run->status != "receiving") return data_reply(run_json(*run));  // a repeat after matching
    // Overwriting by number means a resent chunk does not advance the count. With three expected,
    // posts of 1, 1, 3 and 2 give sizes 1, 1, 2 and 3, and only the last one triggers the match.
    run->chunks[n] = c.body;
    if (run->chunks.size() == static_cast<std::size_t>(expected)) match(st, *run, c.state.now);
    return data_reply(run_json(*run));
  });

  cloud.route("GET", "/api/v1/tally/reconciliation/runs", [](FakeCall& c) {
    auto company = company_of(c);
    if (!company) return unauthenticated();
    auto& st = c.state.area<FakeReconState>();
    const std::string integration = c.query_value("integration_id");
    Json list = Json::array();
    // Runs are appended as they arrive, so walking backwards lists the newest first.
    for (auto it = st.runs.rbegin(); it != st.runs.rend(); ++it)
      if (it->company_id == *company && integration_of(*it) == integration)
        list.push_back(run_json(*it));
    return data_reply(list);
  });

  cloud.route("GET", "/api/v1/tally/reconciliation/runs/:id", [](FakeCall& c) {
    auto company = company_of(c);
    if (!company) return unauthenticated();
    auto& st = c.state.area<FakeReconState>();
    FakeReconRun* run = run_by_id(st, c.params["id"], *company);
    if (!run) return message_reply(404, "Reconciliation run not found");
    return data_reply(run_page(st, *run, c));
  });

  cloud.route("POST", "/api/v1/tally/reconciliation/items/:id/actions", [](FakeCall& c) {
    auto company = company_of(c);
    if (!company) return unauthenticated();
    auto& st = c.state.area<FakeReconState>();
    FakeReconItem* item = nullptr;
    for (auto& i : st.items)
      if (std::to_string(i.id) == c.params["id"]) item = &i;
    // Items carry no company, so ownership is checked through their run.
    FakeReconRun* run = item ? run_by_id(st, std::to_string(item->run_id), *company) : nullptr;
    if (!item || !run) return message_reply(404, "Difference not found");
    // Checked before the action is read, so a settled or handed-over item refuses every action,
    // reopen included.
    if (item->state == "resolved" || item->waiting_for_desktop)
      return refusal(409, "QX-RECON-RESOLVED-SINCE",
                     "Someone settled this difference since you read it.");
    const std::string action = c.text("action");
    const std::string reason = c.text("reason");
    // The set has two uses: it demands a reason here, and at the end of the chain its remaining
    // names resolve the item at once. "exclude" is caught earlier by its own branch and can be
    // reopened.
    static const std::set<std::string> kNeedReason = {"exclude",
                                                      "revert_to_tally",
                                                      "take_tally",
                                                      "remove_mirror",
                                                      "keep_as_quorvane_only",
                                                      "not_for_tally",
                                                      "mark_master_internal"};
    if (kNeedReason.count(action) && reason.empty())
      return refusal(422, "QX-RECON-REASON", "Say why.");
    // An action sent without a reason leaves the stored one in place.
    if (!reason.empty()) item->reason = reason;
    if (action == "accept") {
      item->state = "accepted";
      item->accepted_with_reason = !reason.empty();
    } else if (action == "exclude") {
      item->state = "excluded";
    } else if (action == "reopen") {
      item->state = "open";
    } else if (action == "wait") {
      item->state = "waiting";
    } else if (action == "note") {
      item->note = c.text("note");
    } else if (action == "push" || action == "re_push" || action == "reimport" ||
               action == "create_master") {
      // The item id links the request to its difference, so that the reported result can find its
      // way back.
      FakePushRequest r{.id = c.state.new_id(),
                        .company_id = *company,
                        .integration_id = integration_of(*run),
                        .action = action,
                        .item_id = item->id};
      if (action == "reimport") {
        r.external_id = item->external_id;
        // The date comes from the Tally side, so an item that exists only in Quorvane sends none.
        if (item->tally_side.is_object()) r.date = member_text(item->tally_side, "date");
      } else if (action == "create_master") {
        r.document_type = "account";
        r.options =
            Json{{"name", member_text(c.body["target"], "name")}, {"group", c.text("group")}};
      } else {
        r.document_type = item->document_type;
        r.document_id = item->document_id;
      }
      st.push_requests.push_back(std::move(r));
      // Blocks further actions until the desktop reports, and takes the item out of the run page's
      // causes. Its state is left as it was.
      item->waiting_for_desktop = true;
    } else if (kNeedReason.count(action)) {
      item->state = "resolved";
    } else {
      return refusal(422, "QX-RECON-UNKNOWN-ACTION", "Quorvane does not know this action.");
    }
    return data_reply(item_json(*item));
  });

  cloud.route("GET", "/api/v1/tally/push_requests", [](FakeCall& c) {
    auto company = company_of(c);
    if (!company) return unauthenticated();
    auto& st = c.state.area<FakeReconState>();
    const std::string integration = c.query_value("integration_id");
    Json list = Json::array();
    for (const auto& r : st.push_requests)
      if (r.company_id == *company && r.integration_id == integration && is_queued(r, c.state.now))
        list.push_back(request_json(r));
    return data_reply(list);
  });

  cloud.route("POST", "/api/v1/tally/push_requests/:id/claim", [](FakeCall& c) {
    auto company = company_of(c);
    if (!company) return unauthenticated();
    auto& st = c.state.area<FakeReconState>();
    FakePushRequest* r = request_by_id(st, c.params["id"], *company);
    if (!r) return message_reply(404, "Push request not found");
    const std::string device = c.text("device_id");
    if (device.empty()) return message_reply(422, "device_id is required");
    // Tested before the claim check, so a finished request answers 410 to every device, the one
    // that did it included.
    if (r->state == "done" || r->state == "failed")
      return refusal(410, "QX-PUSH-REQUEST-SETTLED", "This request was settled already.");
    // The holder may claim again, which renews the full 300 seconds. With a claim made at 1000,
    // another device is refused at 1299 and takes over at 1300.
    if (r->state == "claimed" && r->claim_expires > c.state.now && r->claimed_by != device)
      return refusal(409, "QX-PUSH-REQUEST-CLAIMED", "Another desktop is doing this request.");
    r->state = "claimed";
    r->claimed_by = device;
    r->claim_expires = c.state.now + kFakeRequestClaimSeconds;
    return data_reply(
        Json{{"id", r->id}, {"state", "claimed"}, {"expires_at", stamp(r->claim_expires)}});
  });

  cloud.route("POST", "/api/v1/tally/push_requests/:id/result", [](FakeCall& c) {
    auto company = company_of(c);
    if (!company) return unauthenticated();
    auto& st = c.state.area<FakeReconState>();
    FakePushRequest* r = request_by_id(st, c.params["id"], *company);
    if (!r) return message_reply(404, "Push request not found");
    // The expiry time is not looked at here: a late report from the holder is still accepted until
    // another device has claimed the request.
    if (r->state != "claimed" || r->claimed_by != c.text("device_id"))
      return refusal(409, "QX-PUSH-REQUEST-NOT-CLAIMED", "Claim the request before reporting it.");
    // Any outcome other than "done", a missing one included, counts as failed.
    const bool done = c.text("outcome") == "done";
    r->state = done ? "done" : "failed";
    r->result = c.body;
    for (auto& i : st.items) {
      // Requests added without an item change no difference. On failure the item keeps its state
      // and is merely released, so it can be acted on again, with the desktop's message as its
      // note.
      if (!r->item_id || i.id != *r->item_id) continue;
      i.waiting_for_desktop = false;
      if (done)
        i.state = "resolved";
      else
        i.note = c.text("message");
    }
    return data_reply(Json{{"id", r->id}, {"state", r->state}});
  });
}

}  // namespace qx::testing
