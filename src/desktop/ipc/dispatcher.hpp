// Dispatcher: matches an invocation's command name against the command table (exact bytes)
// and starts its wrapper: inline for "app_info", as a detached task on the runtime otherwise.
// Unknown names are left to the host, which answers "Command <name> not found".
#pragma once

#include <span>
#include <string_view>

#include "common/task.hpp"
#include "desktop/host/invocation.hpp"
#include "desktop/ipc/command_call.hpp"
#include "telemetry/span.hpp"

namespace qx::desktop::ipc {

enum class RunMode { Inline, Task };

// CommandSpan: the log span a task command's handler runs in (see commands.def). An empty
// target is the dispatcher's own span of the argument keys.
struct CommandSpan {
  telemetry::Level level = telemetry::Level::Debug;
  std::string_view target;
  std::string_view fields;  // "name name=key name=#key.member", blank-separated
};

struct CommandRow {
  std::string_view name;
  std::string_view area;
  RunMode mode = RunMode::Task;
  std::string_view channel_arg;  // the key of the channel argument, "" for none
  bool raw_body = false;         // arguments come as raw bytes with "x-..." headers
  bool byte_reply = false;       // the reply is bytes, not JSON
  CommandSpan span;
  void (*run_inline)(CommandCall&) = nullptr;
  Task<void> (*run_task)(CommandCall&) = nullptr;
};

// command_table: every row, sorted by name.
std::span<const CommandRow> command_table();

// find_command: the row named exactly `name`, or null.
const CommandRow* find_command(std::string_view name);

// command_span: the span a task command runs in, its fields read from `args` (its JSON
// arguments; null for a raw body); null when the filter does not pass the span's level.
telemetry::SpanPtr command_span(const CommandRow& row, const Json* args);

class Dispatcher {
 public:
  explicit Dispatcher(Services services) : services_(services) {}
  // The host's invoke handler: true when a row matched and the invocation was taken over.
  bool operator()(host::Invocation& inv) const;

 private:
  Services services_;
};

// Wrappers, one per row of commands.def.
#define QX_INLINE_COMMAND(name, area) void cmd_##name(CommandCall& call);
#define QX_TASK_COMMAND(name, area, channel, raw, bytes, span) \
  Task<void> cmd_##name(CommandCall& call);
#include "desktop/ipc/commands.def"
#undef QX_INLINE_COMMAND
#undef QX_TASK_COMMAND

}  // namespace qx::desktop::ipc
