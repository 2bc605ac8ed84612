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
  RecordWriter() : out_(&own_) { open_room(); }
  // Writes on at the end of `*out`, which must outlive the writer; the first value gets no
  // comma, and the text is whole once finish() is called.
  explicit RecordWriter(std::string* out) : out_(out) { open_room(); }
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;
  // A writer left early (an exception) still leaves the text ending at its last value.
  ~RecordWriter() {
    if (cur_) finish();
  }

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
  [[gnu::always_inline]] void text(std::string_view k, const CompactText& v) { text(k, v.view()); }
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

  // finish: the text ends after the last value written.
  void finish() {
    out_->resize(length());
    cur_ = end_ = nullptr;
  }
  // take: the text of a writer made without one.
  std::string take() {
    finish();
    return std::move(*out_);
  }

 private:
  // The text is kept at its full capacity, the bytes from cur_ on not yet written. The cursor
  // lives in the writer rather than in the text, and a writer onto a text of its caller holds
  // no text itself: the bytes written cannot then be the writer's own, so the compiler keeps
  // the cursor in a register instead of reloading it after every byte stored.
  std::size_t length() const { return static_cast<std::size_t>(cur_ - out_->data()); }
  void open_room() {
    const std::size_t at = out_->size();
    const std::size_t room = out_->capacity();
    out_->resize_and_overwrite(room, [room](char*, std::size_t) { return room; });
    cur_ = out_->data() + at;
    end_ = out_->data() + room;
  }
  [[gnu::noinline]] void grow(std::size_t need) {
    const std::size_t at = length();
    out_->resize(at);
    out_->reserve(std::max(out_->capacity() * 2, at + need + 256));
    open_room();
  }
  // room: where the next value goes, with room for it (`most` bytes) and the comma before it,
  // which it writes; done() takes where the value stopped.
  [[gnu::always_inline]] char* room(std::size_t most) {
    if (static_cast<std::size_t>(end_ - cur_) < most + 1) grow(most + 1);
    char* q = cur_;
    if (!first_) *q++ = ',';
    first_ = false;
    return q;
  }
  [[gnu::always_inline]] void done(char* end) { cur_ = end; }
  [[gnu::always_inline]] void close(char c) {
    if (cur_ == end_) grow(1);
    *cur_++ = c;
  }
  void append_escaped(std::string_view v) {
    out_->resize(length());
    qx::json::append_string(*out_, v);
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

  std::string own_;  // the text of a writer made without one
  std::string* out_;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  bool first_ = true;
};

}  // namespace qx::app::push
