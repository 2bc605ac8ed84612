// The schedule event streams of the auditor service: the company's schedule events and one
// run's live progress. Their bodies are server-sent events read by a line reader of their own
// (data lines joined until a blank line, comment lines kept, an unfinished line dropped past
// 4 MiB) and handed on item by item; a run's events become chat frames wrapped as activity.
// The frames' JSON forms are in ports/auditor_records_json.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapters/cloud/auditor_frames.hpp"
#include "common/json.hpp"
#include "ports/auditor_records.hpp"

namespace qx::adapters::cloud {

inline constexpr std::size_t kMaxSchedLine = 4 * 1024 * 1024;

struct SchedStreamItem {
  enum class Kind { Comment, Data };
  Kind kind = Kind::Data;
  std::string text;
  bool operator==(const SchedStreamItem&) const = default;
};

struct SchedStreamReader {
  std::string buffer;
  std::size_t searched = 0;  // leading bytes of buffer already searched for a line feed
  std::vector<std::string> data_lines;
};

std::vector<SchedStreamItem> sched_stream_feed(SchedStreamReader& reader, std::string_view bytes);
std::vector<SchedStreamItem> sched_stream_finish(SchedStreamReader& reader);

std::optional<ports::ScheduleEvent> schedule_event_from_json(std::string_view text);
// run_stream_event_from_json: the frames of one run-stream event and whether it ends the run.
std::pair<std::vector<ports::RunStreamFrame>, bool> run_stream_event_from_json(
    EventStreamState& state, std::string_view text);

}  // namespace qx::adapters::cloud
