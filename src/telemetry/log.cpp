/*
 * Gives the level names and forwards the free logging functions to the one process-wide Pipeline,
 * which does the filtering and writing.
 */
#include "telemetry/log.hpp"

#include <cstdio>

#include "telemetry/pipeline.hpp"

namespace qx::telemetry {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  // Reached only by a value outside the enum, for example one made by a cast.
  return "INFO";
}

bool enabled(Level level, std::string_view target) {
  return Pipeline::instance().enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
  Pipeline::instance().write(level, target, message, fields);
}

}  // namespace qx::telemetry
