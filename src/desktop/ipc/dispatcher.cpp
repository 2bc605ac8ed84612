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
#define QX_SPAN(level, module, fields) \
  CommandSpan { telemetry::Level::level, "qx_application::commands::" #module, fields }
#define QX_IPC_SPAN \
  CommandSpan {}
#define QX_INLINE_COMMAND(name, area) \
  {#name, #area, RunMode::Inline, "", false, false, {}, &cmd_##name, nullptr},
#define QX_TASK_COMMAND(name, area, channel, raw, bytes, span) \
  {#name, #area, RunMode::Task, channel, raw, bytes, span, nullptr, &cmd_##name},
#include "desktop/ipc/commands.def"
#undef QX_INLINE_COMMAND
#undef QX_TASK_COMMAND
#undef QX_SPAN
#undef QX_IPC_SPAN
});

// valid_span_fields: the field list of a span is blank-separated entries `name`, `name=key`
// or `name=#key.member...`, each perhaps ending in "{}": snake_case names, camelCase keys.
constexpr bool valid_span_fields(std::string_view list) {
  auto lower = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  auto alnum = [&](char c) { return lower(c) || (c >= 'A' && c <= 'Z'); };
  while (!list.empty()) {
    const auto end = list.find(' ');
    std::string_view entry = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    if (end != std::string_view::npos && list.empty()) return false;  // a trailing blank
    if (entry.ends_with("{}")) entry.remove_suffix(2);
    const auto eq = entry.find('=');
    const std::string_view name = entry.substr(0, eq);
    if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z')) return false;
    for (char c : name)
      if (!lower(c) && c != '_') return false;
    if (eq == std::string_view::npos) continue;
    std::string_view source = entry.substr(eq + 1);
    if (source.starts_with('#')) source.remove_prefix(1);
    if (source.empty() || source.front() == '.' || source.back() == '.') return false;
    for (std::size_t i = 0; i < source.size(); ++i) {
      if (source[i] == '.' ? source[i + 1] == '.' : !alnum(source[i])) return false;
    }
  }
  return true;
}

static_assert(std::ranges::all_of(kRowsUnsorted,
                                  [](const CommandRow& r) {
                                    return valid_span_fields(r.span.fields) &&
                                           (!r.span.target.empty() || r.span.fields.empty());
                                  }),
              "a span's field list in commands.def does not read");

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

namespace {

// camel_key: the camelCase argument key of a snake_case field name (upload_id: "uploadId").
std::string camel_key(std::string_view name) {
  std::string key;
  bool upper = false;
  for (char c : name) {
    if (c == '_') {
      upper = true;
      continue;
    }
    key.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return key;
}

// unnamed_texts_masked: `value` with every list that holds a text masked: in a record, such a
// list is either a record in its array form (its values without their names) or a list of
// texts no member name vouches for.
Json unnamed_texts_masked(Json value) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) member = unnamed_texts_masked(std::move(member));
  } else if (value.is_array()) {
    if (std::ranges::any_of(value, [](const Json& e) { return e.is_string(); }))
      return Json(kMasked);
    for (auto& element : value) element = unnamed_texts_masked(std::move(element));
  }
  return value;
}

// field_value: what one entry of a span's field list records from the arguments. A record
// field ("{}") is recorded only by its named members: in any other form it is masked whole.
Json field_value(std::string_view source, const Json& args, bool record) {
  const bool count = source.starts_with('#');
  if (count) source.remove_prefix(1);
  const Json* at = &args;
  while (!source.empty()) {
    const auto dot = source.find('.');
    const std::string key(source.substr(0, dot));
    source = dot == std::string_view::npos ? std::string_view{} : source.substr(dot + 1);
    if (!at->is_object() || !at->contains(key)) return nullptr;
    at = &(*at)[key];
  }
  if (count) return at->is_structured() ? Json(at->size()) : Json(nullptr);
  if (record && !at->is_structured() && !at->is_null()) return Json(kMasked);
  return record ? unnamed_texts_masked(masked(*at)) : masked(*at);
}

}  // namespace

telemetry::SpanPtr command_span(const CommandRow& row, const Json* body) {
  const Json none = Json::object();
  const Json& args = body != nullptr && body->is_object() ? *body : none;
  const CommandSpan& span = row.span;
  Json fields = Json::object();
  if (span.target.empty()) {
    if (!telemetry::enabled(telemetry::Level::Debug, kTarget)) return nullptr;
    // Argument values may carry a person's data: only their keys are recorded, and values
    // (masked) only when tracing.
    fields = telemetry::enabled(telemetry::Level::Trace, kTarget) ? redacted_fields(args)
                                                                  : argument_keys(args);
    // A banking body may hold a statement's password or bank details, under any key: never
    // logged, whatever its members are called.
    if (row.area == "banking") fields.erase("body");
  } else {
    if (!telemetry::enabled(span.level, span.target)) return nullptr;
    for (std::string_view list = span.fields; !list.empty();) {
      const auto end = list.find(' ');
      std::string_view entry = list.substr(0, end);
      list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
      const bool record = entry.ends_with("{}");
      if (record) entry.remove_suffix(2);
      const auto eq = entry.find('=');
      const std::string name(entry.substr(0, eq));
      const std::string source =
          eq == std::string_view::npos ? camel_key(name) : std::string(entry.substr(eq + 1));
      // A field named after a tax or bank identifier is masked like such a member of a record.
      const std::string_view leaf = std::string_view(source).substr(source.rfind('.') + 1);
      Json value = field_value(source, args, record);
      if (identifier_key(leaf) && !source.starts_with('#') && !value.is_null()) value = kMasked;
      fields[name] = std::move(value);
    }
  }
  return std::make_shared<telemetry::SpanNode>(
      telemetry::SpanNode{std::string(row.name), std::move(fields), telemetry::current_span()});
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
  // The handler's span is current at each of its resumptions, on whatever thread.
  if (auto span = command_span(*row, call->json_body()))
    executor = telemetry::span_executor(executor, std::move(span));
  boost::asio::co_spawn(executor, run_command(std::move(call)), boost::asio::detached);
  return true;
}

}  // namespace qx::desktop::ipc
