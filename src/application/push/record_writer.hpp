// RecordWriter: the member writers the push records share, writing compact JSON straight into
// one text (the kit's escaping, qx::json::append_string). Callers write members in ascending
// byte order of their keys themselves (each record's function lists them in that order), so
// no record is built as a tree and sorted. Keys are the records' own plain ASCII names and are
// written as they are; a member whose value needs no escaping goes in as one piece. The
// writers are inlined so that each key, a literal, is copied as a known number of bytes.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/writer.hpp"
#include "common/optional_text.hpp"

namespace qx::app::push {

class RecordWriter {
 public:
  RecordWriter() = default;
  // Writes on after the text already in `out`; the first value gets no comma.
  explicit RecordWriter(std::string out) : out_(std::move(out)) {}

  void begin() {
    put(1, [](char* p) {
      *p++ = '{';
      return p;
    });
    first_ = true;
  }
  void end() {
    out_ += '}';
    first_ = false;
  }
  // begin_array: the member `k` opening an array of objects (begin()/end() each).
  void begin_array(std::string_view k) {
    put(k.size() + 4, [&](char* p) {
      p = put_key(p, k);
      *p++ = '[';
      return p;
    });
    first_ = true;
  }
  void end_array() {
    out_ += ']';
    first_ = false;
  }

  // The plain value is copied while it is checked; a value that needs escaping is written
  // again after the key by the kit.
  [[gnu::always_inline]] void text(std::string_view k, std::string_view v) {
    bool plain = true;
    put(k.size() + v.size() + 5, [&](char* p) {
      p = put_key(p, k);
      if (!qx::json::copy_plain(p + 1, v)) {
        plain = false;
        return p;
      }
      *p = '"';
      p += v.size() + 1;
      *p++ = '"';
      return p;
    });
    if (!plain) qx::json::append_string(out_, v);
  }
  void text(std::string_view k, const std::string& v) { text(k, std::string_view(v)); }
  void text(std::string_view k, const char* v) { text(k, std::string_view(v)); }
  [[gnu::always_inline]] void integer(std::string_view k, std::int64_t v) {
    put(k.size() + 3 + 20, [&](char* p) {
      p = put_key(p, k);
      return std::to_chars(p, p + 20, v).ptr;
    });
  }
  [[gnu::always_inline]] void boolean(std::string_view k, bool v) {
    const std::string_view word = v ? std::string_view("true") : std::string_view("false");
    put(k.size() + 3 + word.size(), [&](char* p) {
      p = put_key(p, k);
      std::memcpy(p, word.data(), word.size());
      return p + word.size();
    });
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

  std::string take() { return std::move(out_); }

 private:
  // put: room for the comma before a value and `most` bytes more; `write(char*)` fills them
  // and returns where it stopped. (GCC 12's library passes the operation the grown capacity
  // rather than the size asked for, so the size is never taken from it.)
  template <class Write>
  [[gnu::always_inline]] void put(std::size_t most, Write&& write) {
    const std::size_t at = out_.size();
    const bool comma = !first_;
    out_.resize_and_overwrite(at + most + 1, [&](char* p, std::size_t) {
      char* q = p + at;
      if (comma) *q++ = ',';
      return static_cast<std::size_t>(write(q) - p);
    });
    first_ = false;
  }
  [[gnu::always_inline]] static char* put_key(char* p, std::string_view k) {
    *p++ = '"';
    std::memcpy(p, k.data(), k.size());
    p += k.size();
    *p++ = '"';
    *p++ = ':';
    return p;
  }

  std::string out_;
  bool first_ = true;
};

}  // namespace qx::app::push
