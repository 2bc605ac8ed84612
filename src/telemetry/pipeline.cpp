#include "telemetry/pipeline.hpp"

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "telemetry/scrub.hpp"
#include "telemetry/span.hpp"

namespace qx::telemetry {

namespace {
std::string utc_micros_now() {
  using namespace std::chrono;
  auto now = time_point_cast<microseconds>(system_clock::now());
  auto secs = time_point_cast<seconds>(now);
  auto us = (now - secs).count();
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, us);
}

Json scrubbed(const Json& v) {
  if (v.is_string()) return scrub_text(v.get_ref<const std::string&>());
  if (v.is_object() || v.is_array()) return scrub_text(v.dump());  // "debug form"
  return v;
}

Json span_json(const SpanNode& s) {
  Json out = Json::object();
  for (auto it = s.fields.begin(); it != s.fields.end(); ++it) out[it.key()] = scrubbed(it.value());
  out["name"] = s.name;
  return out;
}
}  // namespace

Json format_record(Level level, std::string_view target, std::string_view message,
                   std::initializer_list<Field> fields) {
  Json rec = Json::object();
  rec["timestamp"] = utc_micros_now();
  rec["level"] = std::string(level_name(level));
  Json f = Json::object();
  f["message"] = scrub_text(message);
  for (const auto& fld : fields) f[std::string(fld.key)] = scrubbed(fld.value);
  rec["fields"] = std::move(f);
  rec["target"] = std::string(target);
  if (auto span = current_span()) {
    rec["span"] = span_json(*span);
    Json chain = Json::array();
    std::vector<const SpanNode*> nodes;
    for (auto* n = span.get(); n; n = n->parent.get()) nodes.push_back(n);
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) chain.push_back(span_json(**it));
    rec["spans"] = std::move(chain);
  }
  return rec;
}

Pipeline& Pipeline::instance() {
  static Pipeline p;
  return p;
}

Pipeline::Pipeline() : filter_(*LevelFilter::parse(kDefaultDirectives)) {}

void Pipeline::init(LevelFilter filter, bool console) {
  std::unique_lock lk(mu_);
  if (initialised_.load()) return;
  filter_ = std::move(filter);
  console_ = console;
  initialised_.store(true, std::memory_order_release);
}

bool Pipeline::enabled(Level level, std::string_view target) const {
  std::shared_lock lk(mu_);
  return filter_.enabled(level, target);
}

void Pipeline::write(Level level, std::string_view target, std::string_view message,
                     std::initializer_list<Field> fields) {
  Json rec = format_record(level, target, message, fields);
  std::string line = to_compact(rec);
  RecordView view{level, target, rec, line};
  std::shared_lock lk(mu_);
  if (file_) file_(view);
  if (console_) {
    std::string out = line + '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  for (const auto& b : bridges_) b(view);
  for (const auto& [id, c] : captures_) c(view);
}

void Pipeline::set_file_sink(Sink sink) {
  std::unique_lock lk(mu_);
  file_ = std::move(sink);
}

void Pipeline::add_bridge(Sink sink) {
  std::unique_lock lk(mu_);
  bridges_.push_back(std::move(sink));
}

int Pipeline::add_capture(Sink sink) {
  std::unique_lock lk(mu_);
  captures_.emplace_back(next_capture_, std::move(sink));
  return next_capture_++;
}

void Pipeline::remove_capture(int id) {
  std::unique_lock lk(mu_);
  std::erase_if(captures_, [id](const auto& p) { return p.first == id; });
}

void Pipeline::override_filter(LevelFilter filter) {
  std::unique_lock lk(mu_);
  filter_ = std::move(filter);
}

}  // namespace qx::telemetry
