/*
 * Turns each log record into one scrubbed JSON line and hands that line to the file slot, the
 * console queue, the bridges and the captures. Formatting happens once, before any lock; delivery
 * then runs under a shared lock, while changes to the sinks or the filter take it exclusively.
 * Until a file sink is set, lines collect in a bounded buffer that is replayed into it. A failure
 * in one sink is counted and does not reach the caller or the other sinks.
 */
#include "telemetry/pipeline.hpp"

#include <chrono>
#include <cstdio>
#include <exception>

#include "common/json/writer.hpp"
#include "common/text/time_text.hpp"
#include "telemetry/file_writer.hpp"
#include "telemetry/scrub.hpp"
#include "telemetry/span.hpp"

namespace qx::telemetry {

namespace {

// A text value, scrubbed; the writer turns ill-formed UTF-8 into U+FFFD, so every line is
// well-formed JSON that the crash-report bridges can read back.
void write_text(json::Writer& w, std::string_view raw) { w.string(scrub_text(raw)); }

// Texts as strings, numbers as numbers, booleans as booleans, other values as their text.
void write_value(json::Writer& w, const Json& v) {
  // Arrays and objects go out as one scrubbed string, so secrets nested inside them pass through
  // the scrubber too.
  if (v.is_string())
    write_text(w, v.get_ref<const std::string&>());
  else if (v.is_number() || v.is_boolean() || v.is_null())
    w.json(v);
  else
    write_text(w, json::write_compact(v, json::KeyOrder::Declared));
}

void write_span(json::Writer& w, const SpanNode& s) {
  w.begin_object();
  for (auto it = s.fields.begin(); it != s.fields.end(); ++it) {
    w.key(it.key());
    write_value(w, it.value());
  }
  w.key("name");
  w.string(s.name);
  w.end_object();
}

}  // namespace

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields) {
  json::Writer w;
  w.begin_object();
  w.key("timestamp");
  w.string(text::log_time_text(std::chrono::system_clock::now()));
  w.key("level");
  w.string(level_name(level));
  w.key("fields");
  w.begin_object();
  w.key("message");
  write_text(w, message);
  for (const auto& f : fields) {
    w.key(f.key);
    write_value(w, f.value);
  }
  w.end_object();
  w.key("target");
  w.string(target);
  if (auto span = current_span()) {
    w.key("span");
    write_span(w, *span);
    // The walk runs from the innermost span to the root and is written in reverse: B inside A
    // gives "span" B and "spans" [A, B]. The raw pointers stay valid because `span` holds the
    // chain.
    std::vector<const SpanNode*> nodes;
    for (auto* n = span.get(); n; n = n->parent.get()) nodes.push_back(n);
    w.key("spans");
    w.begin_array();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) write_span(w, **it);
    w.end_array();
  }
  w.end_object();
  return w.take();
}

std::string dropped_lines_line(std::uint64_t count) {
  auto line =
      format_line(Level::Warn, "qx_telemetry", std::to_string(count) + " lines dropped", {});
  line.push_back('\n');
  return line;
}

const Json& RecordView::record() const {
  // Parsing without exceptions turns an ill-formed line into a discarded value, which is cached
  // like a good one.
  if (!record_) record_ = Json::parse(line, nullptr, false);
  return *record_;
}

Pipeline& Pipeline::instance() {
  static Pipeline p;
  return p;
}

Pipeline::Pipeline() : filter_(*LevelFilter::parse(kDefaultDirectives)) {}
// Defined here because destroying the unique_ptr needs the complete NonBlockingWriter, which the
// header only declares.
Pipeline::~Pipeline() = default;

void Pipeline::init(LevelFilter filter, bool console) {
  std::unique_lock lk(mu_);
  // Tested under the exclusive lock, so of two concurrent callers only one installs its filter; a
  // later call changes nothing, not even the console setting.
  if (initialised_.load()) return;
  filter_ = std::move(filter);
  if (console) {
    // Standard error, so that standard output carries only the lines a script reads (the
    // loopback URL). It may be a file or a full pipe: the caller never waits for it either.
    auto put = [](std::string_view l) { std::fwrite(l.data(), 1, l.size(), stderr); };
    console_writer_ = std::make_unique<NonBlockingWriter>(
        put, kLogQueueLines,
        WriterHooks{.batch_done = [] { std::fflush(stderr); },
                    .dropped = [put](std::uint64_t n) { put(dropped_lines_line(n)); }});
    console_ = true;
  }
  initialised_.store(true, std::memory_order_release);
}

bool Pipeline::enabled(Level level, std::string_view target) const {
  // write() does not repeat this test, so callers have to ask here first.
  std::shared_lock lk(mu_);
  return filter_.enabled(level, target);
}

void Pipeline::write(Level level, std::string_view target, std::string_view message,
                     std::initializer_list<Field> fields) noexcept {
  // Logging never takes the program down: a record that cannot be formatted, or a sink that
  // fails on one, is dropped and counted, and the other sinks still get it.
  std::string line;
  try {
    line = format_line(level, target, message, fields);
  } catch (...) {
    failures_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  RecordView view(level, target, line);
  auto deliver = [&](const Sink& sink) {
    try {
      sink(view);
    } catch (...) {
      failures_.fetch_add(1, std::memory_order_relaxed);
    }
  };
  // Threads may hold this lock together, so a sink can run on several at once. It must not call
  // back into methods that take mu_: add_bridge, for one, would wait for the lock its own caller
  // holds.
  std::shared_lock lk(mu_);
  if (file_) {
    deliver(file_);
  } else {
    try {
      // The shared lock does not keep other writers off the vector, hence the second mutex. Once
      // the buffer is full, further records are skipped without counting as failures.
      std::lock_guard early(early_mu_);
      if (early_open_ && early_.size() < kEarlyRecords)
        early_.push_back({level, std::string(target), line});
    } catch (...) {
      failures_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (console_) {
    try {
      std::string out;
      out.reserve(line.size() + 1);
      out.append(line).push_back('\n');
      console_writer_->push(std::move(out));
    } catch (...) {
      failures_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  for (const auto& b : bridges_) deliver(b);
  for (const auto& [id, c] : captures_) deliver(c);
}

void Pipeline::flush_console() {
  std::shared_lock lk(mu_);
  if (console_writer_) console_writer_->flush();
}

void Pipeline::set_file_sink(Sink sink) {
  // Held through the replay, so no new record can reach the file ahead of the kept ones.
  std::unique_lock lk(mu_);
  file_ = std::move(sink);
  std::lock_guard early(early_mu_);
  if (file_) {
    for (const auto& r : early_) {
      try {
        file_(RecordView(r.level, r.target, r.line));
      } catch (...) {
        failures_.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }
  early_.clear();
  early_.shrink_to_fit();
  // Buffering ends for good, even when an empty sink was passed and the kept records were
  // discarded.
  early_open_ = false;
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
  // The exclusive lock waits for writes in progress, so the capture is no longer running once this
  // returns. An unknown id removes nothing.
  std::unique_lock lk(mu_);
  std::erase_if(captures_, [id](const auto& p) { return p.first == id; });
}

void Pipeline::override_filter(LevelFilter filter) {
  std::unique_lock lk(mu_);
  filter_ = std::move(filter);
}

}  // namespace qx::telemetry
