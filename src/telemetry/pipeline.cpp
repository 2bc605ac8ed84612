#include "telemetry/pipeline.hpp"

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "telemetry/file_writer.hpp"
#include "telemetry/scrub.hpp"
#include "telemetry/span.hpp"

namespace qx::telemetry {

namespace {

void append_timestamp(std::string& out) {
  using namespace std::chrono;
  auto now = time_point_cast<microseconds>(system_clock::now());
  auto secs = time_point_cast<seconds>(now);
  auto us = (now - secs).count();
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900,
                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, us);
}

// JSON string escaping as nlohmann writes it (UTF-8 kept, "/" not escaped); invalid UTF-8 is
// left to the value path below, which replaces it.
void append_escaped(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { ++i; continue; }
    std::size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += len;
  }
  return true;
}

void append_text(std::string& out, std::string_view raw) {
  std::string clean = scrub_text(raw);
  if (valid_utf8(clean)) append_escaped(out, clean);
  else out += to_compact(Json(clean));  // replaces invalid sequences
}

// Texts as strings, numbers as numbers, booleans as booleans, other values as their text.
void append_value(std::string& out, const Json& v) {
  if (v.is_string()) append_text(out, v.get_ref<const std::string&>());
  else if (v.is_number() || v.is_boolean() || v.is_null()) out += v.dump();
  else append_text(out, v.dump());
}

void append_span(std::string& out, const SpanNode& s) {
  out.push_back('{');
  for (auto it = s.fields.begin(); it != s.fields.end(); ++it) {
    append_escaped(out, it.key());
    out.push_back(':');
    append_value(out, it.value());
    out.push_back(',');
  }
  out += "\"name\":";
  append_escaped(out, s.name);
  out.push_back('}');
}

}  // namespace

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields) {
  std::string out;
  out.reserve(256);
  out += "{\"timestamp\":\"";
  append_timestamp(out);
  out += "\",\"level\":\"";
  out += level_name(level);
  out += "\",\"fields\":{\"message\":";
  append_text(out, message);
  for (const auto& f : fields) {
    out.push_back(',');
    append_escaped(out, f.key);
    out.push_back(':');
    append_value(out, f.value);
  }
  out += "},\"target\":";
  append_escaped(out, target);
  if (auto span = current_span()) {
    out += ",\"span\":";
    append_span(out, *span);
    std::vector<const SpanNode*> nodes;
    for (auto* n = span.get(); n; n = n->parent.get()) nodes.push_back(n);
    out += ",\"spans\":[";
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      if (it != nodes.rbegin()) out.push_back(',');
      append_span(out, **it);
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

const Json& RecordView::record() const {
  if (!record_) record_ = Json::parse(line, nullptr, false);
  return *record_;
}

Pipeline& Pipeline::instance() {
  static Pipeline p;
  return p;
}

Pipeline::Pipeline() : filter_(*LevelFilter::parse(kDefaultDirectives)) {}
Pipeline::~Pipeline() = default;

void Pipeline::init(LevelFilter filter, bool console) {
  std::unique_lock lk(mu_);
  if (initialised_.load()) return;
  filter_ = std::move(filter);
  if (console) {
    // Standard output may be a file or a full pipe: the caller never waits for it either.
    console_writer_ = std::make_unique<NonBlockingWriter>([](std::string_view l) {
      std::fwrite(l.data(), 1, l.size(), stdout);
      std::fflush(stdout);
    });
    console_ = true;
  }
  initialised_.store(true, std::memory_order_release);
}

bool Pipeline::enabled(Level level, std::string_view target) const {
  std::shared_lock lk(mu_);
  return filter_.enabled(level, target);
}

void Pipeline::write(Level level, std::string_view target, std::string_view message,
                     std::initializer_list<Field> fields) {
  std::string line = format_line(level, target, message, fields);
  RecordView view(level, target, line);
  std::shared_lock lk(mu_);
  if (file_) file_(view);
  if (console_) {
    std::string out;
    out.reserve(line.size() + 1);
    out.append(line).push_back('\n');
    console_writer_->push(std::move(out));
  }
  for (const auto& b : bridges_) b(view);
  for (const auto& [id, c] : captures_) c(view);
}

void Pipeline::flush_console() {
  std::shared_lock lk(mu_);
  if (console_writer_) console_writer_->flush();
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
