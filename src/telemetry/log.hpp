// Structured logging: records with a level, a target (module path), a message, named fields
// and the chain of open spans, written as JSON lines.
//
//   QX_INFO("qx_adapter_tally::client", "company read", {"company", name}, {"elapsed_ms", 12});
//   QX_WARN("qx_telemetry", "could not open the log file", {"err", e.what()}, {"dir", dir});
//
// Targets are the module-path strings the filter matches by prefix; every call names its
// target explicitly. Records below the filter's level are rejected before any formatting.
// Message and text fields are scrubbed of secrets before they are written.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace qx::telemetry {

enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

std::string_view level_name(Level level);  // "TRACE" ... "ERROR"

// Field: one named field. Texts stay strings, numbers numbers, booleans booleans.
struct Field {
  std::string_view key;
  Json value;
};

// enabled: whether a record of this level and target passes the filter.
bool enabled(Level level, std::string_view target);

// emit: writes one record (call through the QX_* macros, which check `enabled` first).
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});

}  // namespace qx::telemetry

#define QX_LOG(level, target, message, ...)                         \
  do {                                                              \
    if (::qx::telemetry::enabled(level, target))                    \
      ::qx::telemetry::emit(level, target, message, {__VA_ARGS__}); \
  } while (0)

#define QX_TRACE(target, message, ...) \
  QX_LOG(::qx::telemetry::Level::Trace, target, message __VA_OPT__(, ) __VA_ARGS__)
#define QX_DEBUG(target, message, ...) \
  QX_LOG(::qx::telemetry::Level::Debug, target, message __VA_OPT__(, ) __VA_ARGS__)
#define QX_INFO(target, message, ...) \
  QX_LOG(::qx::telemetry::Level::Info, target, message __VA_OPT__(, ) __VA_ARGS__)
#define QX_WARN(target, message, ...) \
  QX_LOG(::qx::telemetry::Level::Warn, target, message __VA_OPT__(, ) __VA_ARGS__)
#define QX_ERROR(target, message, ...) \
  QX_LOG(::qx::telemetry::Level::Error, target, message __VA_OPT__(, ) __VA_ARGS__)
