/*
 * Builds crash and log reports as JSON events, scrubs them and posts them as Sentry envelopes from
 * a background thread. Log records arrive through forward, which keeps INFO records as breadcrumbs
 * and turns higher levels into messages; the terminate handler feeds capture_exception. Each
 * capture method starts from base_event, passes through scrub_crash_event, which may drop a
 * repeat, and ends in enqueue, where send_loop picks the envelope up. The process-wide client must
 * be set by init_crash_reports before the handler or the log bridge has anything to report to.
 */
#include "telemetry/crash_reports.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/rand.h>
#include <sys/utsname.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"
#include "common/version.hpp"
#include "telemetry/native_crash.hpp"
#include "telemetry/pipeline.hpp"
#include "telemetry/scrub.hpp"

#ifndef QX_SENTRY_DSN
#define QX_SENTRY_DSN ""
#endif

namespace qx::telemetry {

namespace {

constexpr std::size_t kBreadcrumbsKept = 100;
constexpr std::size_t kQueueLimit = 256;
constexpr auto kRepeatWindow = std::chrono::seconds(300);

std::string random_hex32() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  std::string out;
  // Two digits for each byte, zero-padded (0x0a gives "0a"), keep the id at exactly 32 characters.
  for (unsigned char c : b) out += fmt::format("{:02x}", c);
  return out;
}

double unix_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

Json os_context() {
  struct utsname u {};
  Json os = Json::object();
  os["name"] = "Linux";
  if (uname(&u) == 0) {
    os["version"] = u.release;
    os["kernel_version"] = u.version;
  }
  return os;
}

// Names the contexts whose values scrub_crash_event leaves as they are; a context under another
// key is scrubbed.
bool is_known_context(const std::string& key) {
  return key == "os" || key == "device" || key == "runtime" || key == "app" || key == "browser" ||
         key == "gpu" || key == "trace" || key == "culture";
}

// Claims the whole response as consumed: libcurl takes a smaller count as a write error, and
// without a callback it would print the body to stdout.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

std::string_view builtin_sentry_dsn() { return QX_SENTRY_DSN; }

std::optional<Dsn> Dsn::parse(std::string_view text) {
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  Dsn d;
  d.scheme = std::string(text.substr(0, scheme_end));
  if (d.scheme != "https" && d.scheme != "http") return std::nullopt;
  auto rest = text.substr(scheme_end + 3);
  auto at = rest.find('@');
  auto slash = rest.rfind('/');
  if (at == std::string_view::npos || slash == std::string_view::npos || slash < at)
    return std::nullopt;
  d.public_key = std::string(rest.substr(0, at));
  if (auto colon = d.public_key.find(':'); colon != std::string::npos) d.public_key.resize(colon);
  d.host = std::string(rest.substr(at + 1, slash - at - 1));
  d.project_id = std::string(rest.substr(slash + 1));
  if (d.public_key.empty() || d.host.empty() || d.project_id.empty()) return std::nullopt;
  if (d.host.find('/') != std::string::npos)
    return std::nullopt;  // path prefixes are not supported
  return d;
}

std::string Dsn::envelope_url() const {
  return scheme + "://" + host + "/api/" + project_id + "/envelope/";
}

// State shared by the callers and the sender thread. crumbs_mu guards crumbs, repeat_mu guards
// repeats, and mu guards outbox, busy and stopping. No path here holds two of them at once, so
// they need no locking order; keep it that way when adding code.
struct CrashReporter::Impl {
  Dsn dsn;
  std::string release;
  MonotonicClock clock;

  std::atomic<std::uint64_t> unreadable{0};

  std::mutex crumbs_mu;
  std::deque<Json> crumbs;

  std::mutex repeat_mu;
  std::map<std::string, std::chrono::steady_clock::time_point> repeats;

  std::mutex mu;
  std::condition_variable cv, idle_cv;
  std::deque<std::string> outbox;  // envelope bodies
  bool busy = false, stopping = false;
  std::thread sender;

  void send_loop() {
    CURL* curl = curl_easy_init();
    std::string auth =
        fmt::format("X-Sentry-Auth: Sentry sentry_version=7, sentry_key={}, sentry_client={}/{}",
                    dsn.public_key, kAppName, kAppVersion);
    std::string url = dsn.envelope_url();
    for (;;) {
      std::string body;
      {
        std::unique_lock lk(mu);
        // Each pass first marks the previous send as finished and wakes flush, even when more
        // envelopes wait; flush then checks the queue for itself.
        busy = false;
        idle_cv.notify_all();
        cv.wait(lk, [&] { return stopping || !outbox.empty(); });
        // Stopping ends the loop only once the outbox is empty, which is why the destructor clears
        // it; otherwise everything left would still be sent.
        if (outbox.empty()) break;
        body = std::move(outbox.front());
        outbox.pop_front();
        // Set under the same lock as the pop, so flush cannot see an empty outbox and an idle
        // sender while this body is still to be sent.
        busy = true;
      }
      curl_slist* headers = nullptr;
      headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
      headers = curl_slist_append(headers, auth.c_str());
      // Clears the options of the last request but keeps its open connections, so a following
      // report can reuse one.
      curl_easy_reset(curl);
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      // Keeps libcurl from using signals for its timeouts, which does not suit a process with
      // several threads.
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      // libcurl does not copy these bytes, so body must stay alive and unchanged until the
      // transfer returns; the size is given apart, so nothing depends on a terminating zero.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
      curl_easy_perform(curl);  // failures lose the report; the program is not affected
      curl_slist_free_all(headers);
    }
    curl_easy_cleanup(curl);
  }

  // Wraps the event in an envelope of three lines: header, item header and payload. The length
  // counts the payload's bytes without the closing newline. The event must already hold a string
  // event_id, which the header repeats, and must already be scrubbed, as nothing is removed after
  // this point.
  void enqueue(Json event) {
    std::string id = event["event_id"].get<std::string>();
    Json header = Json::object();
    header["event_id"] = id;
    header["sent_at"] = fmt::format("{:.3f}", unix_seconds());
    std::string payload = to_compact(event);
    Json item = Json::object();
    item["type"] = "event";
    item["length"] = payload.size();
    std::string envelope = to_compact(header) + "\n" + to_compact(item) + "\n" + payload + "\n";
    {
      std::lock_guard lk(mu);
      // When 256 envelopes are waiting the new one is dropped and the older ones stay, so a caller
      // never blocks on a slow network.
      if (outbox.size() >= kQueueLimit) return;
      outbox.push_back(std::move(envelope));
    }
    cv.notify_one();
  }

  // Fills in what every report shares, with a fresh id and a copy of the breadcrumbs taken under
  // their lock, so later crumbs do not change a report already begun.
  Json base_event(std::string_view level) {
    Json e = Json::object();
    e["event_id"] = random_hex32();
    e["timestamp"] = unix_seconds();
    e["platform"] = "native";
    e["level"] = std::string(level);
    e["release"] = release;
    e["environment"] = "production";
    Json contexts = Json::object();
    contexts["os"] = os_context();
    e["contexts"] = std::move(contexts);
    Json values = Json::array();
    {
      std::lock_guard lk(crumbs_mu);
      for (const auto& c : crumbs) values.push_back(c);
    }
    e["breadcrumbs"] = Json{{"values", std::move(values)}};
    return e;
  }
};

CrashReporter::CrashReporter(Dsn dsn, std::string release, MonotonicClock clock)
    : impl_(std::make_unique<Impl>()) {
  impl_->dsn = std::move(dsn);
  impl_->release = std::move(release);
  impl_->clock = std::move(clock);
  // Started last because send_loop reads dsn without a lock, so it must be set by then. The thread
  // keeps a plain pointer to Impl, which stays valid because the destructor joins before impl_ is
  // freed.
  impl_->sender = std::thread([impl = impl_.get()] { impl->send_loop(); });
}

CrashReporter::~CrashReporter() {
  // Gives queued reports up to 2 seconds, then discards the rest. The join still waits for a
  // request already running, which its own timeout ends after 10 seconds at most.
  flush();
  {
    std::lock_guard lk(impl_->mu);
    impl_->stopping = true;
    impl_->outbox.clear();
  }
  impl_->cv.notify_all();
  impl_->sender.join();
}

const std::string& CrashReporter::release() const { return impl_->release; }

void CrashReporter::add_breadcrumb(std::string_view category, std::string_view message, Json data) {
  Json c = Json::object();
  c["type"] = "log";
  c["category"] = std::string(category);
  c["message"] = std::string(message);
  c["data"] = std::move(data);
  c["level"] = "info";
  c["timestamp"] = unix_seconds();
  // Scrubbed before it is stored, and outside the lock, so the shared list holds only scrubbed
  // crumbs. With 100 kept, the next one pushes out the oldest.
  c = scrub_breadcrumb(std::move(c));
  std::lock_guard lk(impl_->crumbs_mu);
  impl_->crumbs.push_back(std::move(c));
  while (impl_->crumbs.size() > kBreadcrumbsKept) impl_->crumbs.pop_front();
}

void CrashReporter::capture_message(std::string_view level, std::string_view message,
                                    std::string_view logger, Json extra) {
  Json e = impl_->base_event(level);
  e["logger"] = std::string(logger);
  e["message"] = std::string(message);
  e["logentry"] = Json{{"message", std::string(message)}, {"params", Json::array()}};
  e["extra"] = std::move(extra);
  if (auto scrubbed = scrub_crash_event(std::move(e))) impl_->enqueue(std::move(*scrubbed));
}

// Describes the calling thread at this moment, so it has to run where the failure is. The event
// carries an exception entry, which exempts it from the repeat filter.
void CrashReporter::capture_exception(std::string_view type, std::string_view value) {
  Json e = impl_->base_event("fatal");
  Json ex = Json::object();
  ex["type"] = std::string(type);
  ex["value"] = std::string(value);
  ex["mechanism"] = Json{{"type", "panic"}, {"handled", false}};
  ex["stacktrace"] = current_stacktrace();
  e["exception"] = Json{{"values", Json::array({ex})}};
  e["debug_meta"] = Json{{"images", loaded_module_images()}};
  if (auto scrubbed = scrub_crash_event(std::move(e))) impl_->enqueue(std::move(*scrubbed));
}

void CrashReporter::capture_event(Json event) {
  Json e = impl_->base_event(event.value("level", "fatal"));
  e["breadcrumbs"] = Json{{"values", Json::array()}};
  // Replaces whole top-level fields without merging: an event with its own "contexts" loses the os
  // context set by base_event, and one with its own "event_id" keeps that id.
  for (auto it = event.begin(); it != event.end(); ++it) e[it.key()] = it.value();
  if (auto scrubbed = scrub_crash_event(std::move(e))) impl_->enqueue(std::move(*scrubbed));
}

void CrashReporter::forward(const RecordView& r) {
  if (r.level < Level::Info) return;
  // A line that does not read as a record is dropped and counted, never thrown into the
  // logger that called us.
  const Json& record = r.record();
  const auto fields_at = record.is_object() ? record.find("fields") : record.end();
  if (fields_at == record.end() || !fields_at->is_object()) {
    // Relaxed order is enough, since the number is only a count and no other data is published
    // through it.
    impl_->unreadable.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const Json& fields = *fields_at;
  const auto message_at = fields.find("message");
  const std::string message =
      message_at != fields.end() && message_at->is_string() ? message_at->get<std::string>() : "";
  Json data = Json::object();
  for (auto it = fields.begin(); it != fields.end(); ++it)
    if (it.key() != "message") data[it.key()] = it.value();
  if (r.level == Level::Info) {
    add_breadcrumb(r.target, message, std::move(data));
  } else {
    capture_message(r.level == Level::Warn ? "warning" : "error", message, r.target,
                    std::move(data));
  }
}

std::uint64_t CrashReporter::unreadable_lines() const {
  return impl_->unreadable.load(std::memory_order_relaxed);
}

std::optional<Json> CrashReporter::scrub_crash_event(Json e) {
  auto scrub_field = [](Json& v) { scrub_json_value(v); };
  if (e.contains("message")) scrub_field(e["message"]);
  if (e.contains("logentry")) {
    if (e["logentry"].contains("message")) scrub_field(e["logentry"]["message"]);
    if (e["logentry"].contains("params")) scrub_field(e["logentry"]["params"]);
  }
  if (e.contains("exception"))
    for (auto& ex : e["exception"]["values"])
      if (ex.contains("value")) scrub_field(ex["value"]);
  // Crumbs from add_breadcrumb are scrubbed already; this pass also covers those an outside event
  // brings to capture_event.
  if (e.contains("breadcrumbs"))
    for (auto& c : e["breadcrumbs"]["values"]) c = scrub_breadcrumb(std::move(c));
  if (e.contains("extra")) scrub_field(e["extra"]);
  if (e.contains("tags")) scrub_field(e["tags"]);
  if (e.contains("contexts"))
    for (auto it = e["contexts"].begin(); it != e["contexts"].end(); ++it)
      if (!is_known_context(it.key())) scrub_field(it.value());

  bool has_exception = e.contains("exception") && !e["exception"]["values"].empty();
  // The filter runs after scrubbing, so messages that differ only in a redacted part count as one.
  // Events with an exception, or without a text message, skip it and are not remembered.
  if (!has_exception && e.contains("message") && e["message"].is_string()) {
    const std::string& msg = e["message"].get_ref<const std::string&>();
    std::lock_guard lk(impl_->repeat_mu);
    auto now = impl_->clock();
    // Entries of 300 s or older go first, which reopens the window and keeps the map from growing
    // without end. A refused repeat does not renew its entry: let through at 0 s, a message is
    // refused at 299 s and passes again at 300 s.
    std::erase_if(impl_->repeats, [&](const auto& kv) { return now - kv.second >= kRepeatWindow; });
    if (impl_->repeats.contains(msg)) return std::nullopt;
    impl_->repeats.emplace(msg, now);
  }
  return e;
}

void CrashReporter::flush(std::chrono::milliseconds limit) {
  std::unique_lock lk(impl_->mu);
  // Returns when the queue is empty and no send is running, or when the limit passes; the caller
  // is not told which.
  impl_->idle_cv.wait_for(lk, limit, [&] { return impl_->outbox.empty() && !impl_->busy; });
}

Json scrub_breadcrumb(Json crumb) {
  if (crumb.contains("message")) scrub_json_value(crumb["message"]);
  if (crumb.contains("data")) scrub_json_value(crumb["data"]);
  return crumb;
}

namespace {
CrashReporter* g_reporter = nullptr;  // set once, lives for the process
std::terminate_handler g_previous_terminate = nullptr;

// Runs as the terminate handler. Rethrowing the current exception is the way to reach its text;
// with none active, the default text stays. The flush has to come before the previous handler,
// which may end the process and the sender thread with it.
void report_panic() {
  if (auto* r = g_reporter) {
    std::string type = "std::terminate", value = "terminate called without an active exception";
    if (auto ex = std::current_exception()) {
      try {
        std::rethrow_exception(ex);
      } catch (const std::exception& e) {
        type = "std::exception";
        value = e.what();
      } catch (...) {
        type = "unknown exception";
        value = "an exception of unknown type";
      }
    }
    note_panic_reported();  // the abort below is this panic, already reported
    r->capture_exception(type, value);
    r->flush();
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}
}  // namespace

CrashReporter* crash_reporter() { return g_reporter; }

void init_crash_reports(std::string_view version) {
  if (g_reporter) return;
  const char* env = std::getenv("SENTRY_DSN");
  // A SENTRY_DSN that is set but blank still wins over the built-in address and so turns reporting
  // off; only an unset one, or one that is not valid UTF-8, falls back.
  const std::string_view chosen =
      env && text::is_valid_utf8(env) ? std::string_view(env) : builtin_sentry_dsn();
  const std::string dsn_text(text::trim(chosen));
  if (dsn_text.empty()) return;
  auto dsn = Dsn::parse(dsn_text);
  if (!dsn) {
    std::fprintf(stderr, "crash reports are off: the crash-report address is not a valid DSN\n");
    return;
  }
  g_reporter = new CrashReporter(std::move(*dsn), fmt::format("quorvane-desktop@{}", version));
  // Installed after g_reporter is set, so the handler finds a client, and the earlier handler is
  // kept for report_panic to call.
  g_previous_terminate = std::set_terminate(report_panic);
}

void install_crash_report_bridges() {
  // A second call would add a second bridge and handle every record twice. The bridge looks the
  // client up for each record, so it can be installed before the client exists.
  static std::once_flag once;
  std::call_once(once, [] {
    Pipeline::instance().add_bridge([](const RecordView& r) {
      if (CrashReporter* rep = g_reporter) rep->forward(r);
    });
  });
}

}  // namespace qx::telemetry
