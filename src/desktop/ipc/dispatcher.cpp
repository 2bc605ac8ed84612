#include "desktop/ipc/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>

#include "common/runtime.hpp"
#include "telemetry/log.hpp"
#include "telemetry/span.hpp"

namespace qx::desktop::ipc {
namespace {

constexpr std::string_view kTarget = "quorvane_desktop_lib::ipc";

constexpr auto kRowsUnsorted = std::to_array<CommandRow>({
#define QX_INLINE_COMMAND(name, area) \
  {#name, #area, RunMode::Inline, "", false, false, &cmd_##name, nullptr},
#define QX_TASK_COMMAND(name, area, channel, raw, bytes) \
  {#name, #area, RunMode::Task, channel, raw, bytes, nullptr, &cmd_##name},
#include "desktop/ipc/commands.def"
#undef QX_INLINE_COMMAND
#undef QX_TASK_COMMAND
});

constexpr auto kRows = [] {
  auto rows = kRowsUnsorted;
  std::ranges::sort(rows, {}, &CommandRow::name);
  return rows;
}();

static_assert(std::ranges::adjacent_find(kRows, {}, &CommandRow::name) == kRows.end(),
              "a command name appears twice in commands.def");

Task<void> run_command(std::shared_ptr<CommandCall> call) {
  try {
    co_await call->row().run_task(*call);
  } catch (const std::exception& e) {
    QX_ERROR(kTarget, "command failed unexpectedly", {"command", call->name()}, {"err", e.what()});
    call->reject_text(std::string("internal error: ") + e.what());
  }
}

}  // namespace

std::span<const CommandRow> command_table() { return kRows; }

const CommandRow* find_command(std::string_view name) {
  auto it = std::ranges::lower_bound(kRows, name, {}, &CommandRow::name);
  if (it == kRows.end() || it->name != name) return nullptr;
  return &*it;
}

bool Dispatcher::operator()(host::Invocation& inv) const {
  const CommandRow* row = find_command(inv.command);
  if (row == nullptr) return false;
  if (row->mode == RunMode::Inline) {
    CommandCall call(std::move(inv), services_, *row);
    row->run_inline(call);
    return true;
  }
  auto call = std::make_shared<CommandCall>(std::move(inv), services_, *row);
  auto executor = services_.runtime->executor();
  if (telemetry::enabled(telemetry::Level::Debug, kTarget)) {
    // Argument values may carry a person's data: only their keys are recorded, and values
    // (masked) only when tracing.
    const Json* body = call->json_body();
    const Json none = Json::object();
    Json fields = telemetry::enabled(telemetry::Level::Trace, kTarget)
                      ? redacted_fields(body ? *body : none)
                      : argument_keys(body ? *body : none);
    // A banking body may hold a statement's password or bank details, under any key: never
    // logged, whatever its members are called.
    if (row->area == "banking") fields.erase("body");
    auto span = std::make_shared<telemetry::SpanNode>(
        telemetry::SpanNode{std::string(row->name), std::move(fields), telemetry::current_span()});
    executor = telemetry::span_executor(executor, span);
  }
  boost::asio::co_spawn(executor, run_command(std::move(call)), boost::asio::detached);
  return true;
}

}  // namespace qx::desktop::ipc
