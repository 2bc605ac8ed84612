// RecordWriter: the member writers the push records share over the kit's Writer. Callers
// write members in ascending byte order of their keys themselves (each record's function
// lists them in that order), so no record is built as a tree and sorted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/writer.hpp"
#include "common/optional_text.hpp"

namespace qx::app::push {

class RecordWriter {
 public:
  RecordWriter() = default;
  // Writes on after the text already in `out`.
  explicit RecordWriter(std::string out) : w_(std::move(out)) {}

  qx::json::Writer& raw() { return w_; }

  void begin() { w_.begin_object(); }
  void end() { w_.end_object(); }
  void key(std::string_view k) { w_.key(k); }

  void text(std::string_view k, std::string_view v) {
    w_.key(k);
    w_.string(v);
  }
  void text(std::string_view k, const std::string& v) { text(k, std::string_view(v)); }
  void text(std::string_view k, const char* v) { text(k, std::string_view(v)); }
  void integer(std::string_view k, std::int64_t v) {
    w_.key(k);
    w_.i64(v);
  }
  void boolean(std::string_view k, bool v) {
    w_.key(k);
    w_.boolean(v);
  }
  // Optional members: left out when absent.
  void text(std::string_view k, const OptionalText& v) {
    if (v) text(k, *v);
  }
  void text(std::string_view k, const std::optional<std::string>& v) {
    if (v) text(k, *v);
  }
  void integer(std::string_view k, const std::optional<std::int64_t>& v) {
    if (v) integer(k, *v);
  }
  void boolean(std::string_view k, const std::optional<bool>& v) {
    if (v) boolean(k, *v);
  }
  void text_if(std::string_view k, const std::string* v) {
    if (v) text(k, *v);
  }

  std::string take() { return w_.take(); }

 private:
  qx::json::Writer w_;
};

}  // namespace qx::app::push
