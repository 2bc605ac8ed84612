// RecordWriter: the member writers the push records share, writing compact JSON straight into
// one text (the kit's escaping, qx::json::append_string). Callers write members in ascending
// byte order of their keys themselves (each record's function lists them in that order), so
// no record is built as a tree and sorted. Keys are the records' own plain ASCII names and are
// written as they are; a member whose value needs no escaping goes in as one piece. The
// writers are inlined so that each key, a literal, is copied as a known number of bytes.
#pragma once

#include <algorithm>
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
  explicit RecordWriter(std::string out) : out_(std::move(out)), len_(out_.size()) { open_room(); }

  [[gnu::always_inline]] void begin() {
    char* p = room(1);
    *p++ = '{';
    done(p);
    first_ = true;
  }
  [[gnu::always_inline]] void end() {
    close('}');
    first_ = false;
  }
  // begin_array: the member `k` opening an array of objects (begin()/end() each).
  [[gnu::always_inline]] void begin_array(std::string_view k) {
    char* p = put_key(room(k.size() + 4), k);
    *p++ = '[';
    done(p);
    first_ = true;
  }
  [[gnu::always_inline]] void end_array() {
    close(']');
    first_ = false;
  }

  // The plain value is copied while it is checked; a value that needs escaping is written
  // again after the key by the kit.
  [[gnu::always_inline]] void text(std::string_view k, std::string_view v) {
    char* p = put_key(room(k.size() + v.size() + 5), k);
    if (!qx::json::copy_plain(p + 1, v)) {
      done(p);
      append_escaped(v);
      return;
    }
    *p = '"';
    p += v.size() + 1;
    *p++ = '"';
    done(p);
  }
  [[gnu::always_inline]] void text(std::string_view k, const std::string& v) {
    text(k, std::string_view(v));
  }
  [[gnu::always_inline]] void text(std::string_view k, const char* v) {
    text(k, std::string_view(v));
  }
  [[gnu::always_inline]] void integer(std::string_view k, std::int64_t v) {
    char* p = put_key(room(k.size() + 3 + 20), k);
    done(std::to_chars(p, p + 20, v).ptr);
  }
  [[gnu::always_inline]] void boolean(std::string_view k, bool v) {
    const std::string_view word = v ? std::string_view("true") : std::string_view("false");
    char* p = put_key(room(k.size() + 3 + word.size()), k);
    std::memcpy(p, word.data(), word.size());
    done(p + word.size());
  }
  // Optional members: left out when absent.
  [[gnu::always_inline]] void text(std::string_view k, const OptionalText& v) {
    if (v) text(k, *v);
  }
  [[gnu::always_inline]] void text(std::string_view k, const std::optional<std::string>& v) {
    if (v) text(k, *v);
  }
  [[gnu::always_inline]] void text(std::string_view k, const std::optional<std::string_view>& v) {
    if (v) text(k, *v);
  }
  [[gnu::always_inline]] void integer(std::string_view k, const std::optional<std::int64_t>& v) {
    if (v) integer(k, *v);
  }
  [[gnu::always_inline]] void boolean(std::string_view k, const std::optional<bool>& v) {
    if (v) boolean(k, *v);
  }
  [[gnu::always_inline]] void text_if(std::string_view k, const std::string* v) {
    if (v) text(k, *v);
  }

  std::string take() {
    out_.resize(len_);
    return std::move(out_);
  }

 private:
  // The text is kept at its full capacity, the bytes past len_ not yet written, so that a
  // member costs one room check and its copies instead of a resize of the string.
  void open_room() {
    const std::size_t room = out_.capacity();
    out_.resize_and_overwrite(room, [room](char*, std::size_t) { return room; });
  }
  [[gnu::noinline]] void grow(std::size_t need) {
    out_.resize(len_);
    out_.reserve(std::max(out_.capacity() * 2, len_ + need + 256));
    open_room();
  }
  // room: where the next value goes, with room for it (`most` bytes) and the comma before it,
  // which it writes; done() takes where the value stopped.
  [[gnu::always_inline]] char* room(std::size_t most) {
    if (out_.size() - len_ < most + 1) grow(most + 1);
    char* q = out_.data() + len_;
    if (!first_) *q++ = ',';
    first_ = false;
    return q;
  }
  [[gnu::always_inline]] void done(char* end) {
    len_ = static_cast<std::size_t>(end - out_.data());
  }
  [[gnu::always_inline]] void close(char c) {
    if (out_.size() == len_) grow(1);
    out_[len_++] = c;
  }
  void append_escaped(std::string_view v) {
    out_.resize(len_);
    qx::json::append_string(out_, v);
    len_ = out_.size();
    open_room();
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
  std::size_t len_ = 0;  // the bytes written; out_.size() is the room
  bool first_ = true;
};

}  // namespace qx::app::push
