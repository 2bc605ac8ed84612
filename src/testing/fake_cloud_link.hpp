// The back end of the Tally link, stateful, on 127.0.0.1:
// - FakeCloudLink: the integrations service's integration records of every cloud company
//   (create, list, configure, bind, delete, heartbeat, who holds a Tally file);
// - install_link_routes: the fake cloud's Tally link endpoints (link events, ledger links,
//   party ledgers), an area of FakeCloud.
//
//   qx::testing::FakeCloudLink svc;
//   auto held = svc.add_integration(7, "tally", "guid-1", "Acme Traders");  // company 7 holds it
//   ... link through the dispatcher ...
//   EXPECT_EQ(svc.holders_of("guid-1"), std::vector<std::int64_t>{9});
//   EXPECT_EQ(cloud_link_events(cloud).back()["event"], "linked");
//
// Replies follow the service: JSON bodies, 404 for an unknown integration, failures with
// {"code", "detail"}. `fail_next` scripts one failure of a route.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "testing/fake_cloud.hpp"
#include "testing/loopback_http_server.hpp"

namespace qx::testing {

class FakeCloudLink {
 public:
  struct Integration {
    std::int64_t id = 0;
    std::int64_t company_id = 0;
    std::string type;  // "tally" or "busy"
    std::string name;
    std::optional<std::string> guid;          // Tally company GUID (tally) or company key (busy)
    std::optional<std::string> company_name;  // Tally (or Busy) company name
    std::optional<std::string> books_from;    // where the linked books start, "YYYY-MM-DD"
    bool deleted = false;
    std::string delete_reason;
    int heartbeats = 0;
    // The push side: the watermarks the desktop stored, the sessions it opened, the record
    // batches it asked to delete.
    std::optional<std::int64_t> watermark_master;
    std::optional<std::int64_t> watermark_voucher;
    std::vector<nlohmann::json> sessions;
    std::vector<std::string> deleted_batches;
    std::map<std::int64_t, std::string> dispatches;  // dispatch id -> batch key, as answered
    struct Batch {
      std::string session_id;
      std::string resource_type;
      std::vector<std::string> guids;    // of the records, as first accepted
      std::size_t updated = 0;           // of them, records an earlier batch had brought in
      std::size_t deleted = 0;           // of them, removals
      std::vector<std::string> refused;  // of them, records the service did not import
      std::size_t kept_newer = 0;        // of them, records it kept its own newer copy of
      int posts = 0;
      std::string imported_at;  // when the first post was imported, RFC 3339 (UTC)
    };
    std::map<std::string, Batch> batches;        // accepted record batches by key
    std::unordered_set<std::string> held_guids;  // every record GUID a batch brought in
    // received: how many accepted batches brought each record (Busy records are named
    // "master:17", "voucher:5001", "receipt:5001", "removed master:17").
    std::map<std::string, int> received;
    std::vector<nlohmann::json> finished_sessions;  // finish reports, each with "_session_id"
  };

  FakeCloudLink();
  ~FakeCloudLink();  // ends a stall, so that no held reply outlives the server

  std::string base_url() const { return server_.base_url(); }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  // count: requests whose method matches and whose path begins with `path_prefix`.
  std::size_t count(const std::string& method, const std::string& path_prefix) const;

  // add_integration: an integration record of a company, bound when a GUID is given.
  std::int64_t add_integration(std::int64_t company_id, const std::string& type,
                               std::optional<std::string> guid = std::nullopt,
                               std::optional<std::string> company_name = std::nullopt);
  // unlink_by_admin: the integration answers heartbeats, configurations and a delete with the
  // service's "unlinked" refusal from now on.
  void unlink_by_admin(std::int64_t integration_id);
  // set_books_from: the day a Busy integration's linked books start, sent in its configuration
  // and heartbeat answers (none: the member is left out).
  void set_books_from(std::int64_t integration_id, std::optional<std::string> day);
  // remove: the integration vanishes (as deleted from another computer).
  void remove(std::int64_t integration_id);

  std::optional<Integration> integration(std::int64_t id) const;
  std::vector<Integration> integrations_of(std::int64_t company_id) const;  // live ones
  // holders_of: the companies whose live Tally integration is bound to the GUID.
  std::vector<std::int64_t> holders_of(const std::string& guid) const;

  // set_watermarks: the server's stored watermarks of an integration.
  void set_watermarks(std::int64_t integration_id, std::optional<std::int64_t> master,
                      std::optional<std::int64_t> voucher);

  // refuse_watermarks: every watermark update is answered `status` with {"code", "detail"} and
  // stores nothing, until take_watermarks.
  void refuse_watermarks(int status, const std::string& code, const std::string& detail);
  void take_watermarks();

  // fail_records_randomly: that share of record posts fails, drawn from `seed`: a 500 before
  // the batch is accepted, a reply that comes after `late` (the batch accepted), or a reply cut
  // off part-way (the batch accepted). No batch fails more than three times in a row, so a
  // sender that keeps trying gets through.
  void fail_records_randomly(double share, std::uint64_t seed, std::chrono::milliseconds late);
  // hold_dispatches: record posts are accepted but stay queued, and every look at a dispatch
  // answers queued, until it is turned off.
  void hold_dispatches(bool on);
  // hold_dispatches_as: the same, with that status ("queued" or "processing") and no counts,
  // so the dispatch shows no progress.
  void hold_dispatches_as(const std::string& status);
  // finish_on_cancel: a cancel of a held dispatch finds it already done and answers it
  // completed, as the service does when the import ended before the cancel came.
  void finish_on_cancel(bool on);
  // stall_after: the reply to the n-th batch accepted (counted from now) is held, and so is
  // every record post after it, until end_stall: the moment just after the service took a
  // batch and before the sender heard of it. stalled: whether that batch has come in. At
  // end_stall the held replies go out; a post held before it was accepted is answered 503 and
  // never accepted.
  void stall_after(std::size_t n);
  bool stalled() const;
  std::string stalled_batch_key() const;  // the key of the batch whose reply was held
  void end_stall();
  // refuse_batches_over: a record post of more than `records` records is refused 413, as the
  // service refuses a body past its size limit (0: none refused).
  void refuse_batches_over(std::size_t records);
  // refuse_resource_type: a record post of that resource type ("sales_order") is refused 422
  // with {"code": "invalid", "detail": detail}, as the service refuses a kind it does not take.
  void refuse_resource_type(const std::string& resource_type, const std::string& detail);
  // refuse_records: Busy records named as in `received` ("voucher:100003") are not imported:
  // a batch holding any is answered partial, counted failed, with one error per refused record
  // naming it by busy_kind and busy_code, less the last `unnamed` errors of each batch.
  void refuse_records(std::set<std::string> ids, std::size_t unnamed = 0);
  // warn_records: Busy records named as in `received` are imported with a warning (code
  // "gstin_unverified"); the warning names its record by busy_kind and busy_code, or, when
  // `named` is false, names no record at all.
  void warn_records(std::set<std::string> ids, bool named = true);
  // hold_newer_copies: the service holds a newer copy of the Busy records named as in
  // `received` (another computer synced them): it keeps its own and counts them skipped.
  void hold_newer_copies(std::set<std::string> ids);
  // records_latency: every record post is answered after this long.
  void records_latency(std::chrono::milliseconds latency);
  // hold_sessions: a session start or finish report waits, unanswered and not yet taken,
  // until it is turned off (a service that does not answer).
  void hold_sessions(bool on);
  // hold_heartbeats: a link's heartbeat waits unanswered until it is turned off.
  void hold_heartbeats(bool on);
  // records_in_flight: record posts being answered now; max_records_in_flight: the most at once.
  int records_in_flight() const { return records_in_flight_.load(); }
  int max_records_in_flight() const { return max_records_in_flight_.load(); }
  // records_post_cost: the record posts answered so far, the time spent answering them
  // (parsing the body, the bookkeeping, the reply; without the latency they are held for),
  // summed over the posts and as wall time while at least one was being answered.
  struct PostCost {
    std::uint64_t posts = 0;
    std::uint64_t bytes = 0;  // of the posts' bodies
    double seconds = 0;
    double busy_seconds = 0;
    // When the first record post arrived (its request read whole); none before it.
    std::optional<std::chrono::system_clock::time_point> first_post_at;
  };
  PostCost records_post_cost() const {
    std::lock_guard lk(cost_mu_);
    return cost_;
  }
  // forget_requests: drops the requests recorded so far (a long bench keeps none).
  void forget_requests() { server_.clear_requests(); }
  // accepted_guids: the GUIDs of every record of every batch accepted so far.
  std::set<std::string> accepted_guids(std::int64_t integration_id) const;

  // fail_next: the next `times` requests to (method, path) fail with `status` and the body
  // {"code": code, "detail": detail}.
  void fail_next(const std::string& method, const std::string& path, int status,
                 const std::string& code, const std::string& detail, int times = 1);

  // RecordsPost: a record post's body as the fake needs it, read outside the lock with a
  // streaming reader, so that posts answered side by side do not queue behind each other's parse.
  struct RecordsPost {
    struct Record {
      std::optional<std::string> guid;
      std::optional<std::string> kind;
      std::optional<std::int64_t> code;
      bool sale_xml = false;  // its "xml" opens with <Sale
      bool deleted = false;
    };
    bool well_formed = false;  // an object with a string "batch_key" and a "records" array
    std::string batch_key, session_id, resource_type;
    std::vector<Record> records;  // the array's objects, in order
  };
  static RecordsPost read_records_post(const std::string& body);

 private:
  ScriptedReply route(const RecordedRequest& req, const RecordsPost* post = nullptr);
  ScriptedReply config_reply(const Integration& i) const;
  // push_route: sessions, watermarks and record batches of one integration
  // (fake_cloud_link_push.cpp).
  std::optional<ScriptedReply> push_route(Integration& i, const RecordedRequest& req,
                                          const std::string& rest, const RecordsPost* post);

  LoopbackHttpServer server_;
  mutable std::mutex mu_;
  std::int64_t next_id_ = 100;
  std::map<std::int64_t, Integration> integrations_;
  std::vector<std::int64_t> admin_unlinked_;
  struct Failure {
    std::string method, path, code, detail;
    int status = 500;
    int times = 1;
  };
  std::vector<Failure> failures_;
  std::optional<Failure> watermark_refusal_;
  double record_failure_share_ = 0;
  std::uint64_t record_failure_state_ = 0;
  std::chrono::milliseconds record_late_{0};
  std::chrono::milliseconds records_latency_{0};
  bool hold_dispatches_ = false;
  std::string held_status_ = "queued";
  bool finish_on_cancel_ = false;
  bool hold_sessions_ = false;
  bool hold_heartbeats_ = false;
  std::set<std::string> refused_records_;
  std::size_t refused_unnamed_ = 0;
  std::set<std::string> warned_records_;
  std::set<std::string> newer_copies_;
  bool warned_named_ = true;
  std::size_t refuse_over_ = 0;
  std::map<std::string, std::string> refused_types_;  // resource type -> the refusal's detail
  std::size_t fresh_batches_ = 0;                     // accepted since stall_after
  std::optional<std::size_t> stall_at_;               // the batch whose reply is held
  bool stall_tripped_ = false;
  std::string stalled_key_;
  std::condition_variable stall_cv_;
  std::map<std::string, int> record_failures_in_a_row_;  // by batch key
  std::uint64_t next_dispatch_id_ = 1;
  std::atomic<int> records_in_flight_{0};
  std::atomic<int> max_records_in_flight_{0};
  mutable std::mutex cost_mu_;
  PostCost cost_;
  int answering_ = 0;
  std::chrono::steady_clock::time_point busy_since_;
};

// The fake cloud's Tally link area: what it recorded, in order.
struct CloudLinkArea {
  std::vector<Json> link_events;  // each with "_company_id", the X-Company-Id it came with
  std::vector<Json> ledger_links;
  std::map<std::int64_t, std::map<std::string, std::string>>
      party_ledgers;  // company -> GSTIN -> ledger
};

void install_link_routes(FakeCloud& cloud);
std::vector<Json> cloud_link_events(FakeCloud& cloud);

}  // namespace qx::testing
