// RawJson: one JSON value kept as the text it was read from, so that a reply can pass it on
// with its key order, repeated keys and number forms exactly as the peer sent them.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/json.hpp"

namespace qx::json {

class RawJson {
 public:
  RawJson() : text_("null") {}
  // The text must be one well-formed JSON value (the kit's readers guarantee it).
  static RawJson from_trusted_text(std::string text) {
    RawJson r;
    r.text_ = std::move(text);
    return r;
  }
  // The compact writing of a value (keys in byte order).
  static RawJson from_value(const Json& value);

  const std::string& text() const { return text_; }
  bool is_null() const { return text_ == "null"; }
  // The value parsed (objects in byte order, the later of a repeated key winning).
  Json value() const;

  friend bool operator==(const RawJson&, const RawJson&) = default;

 private:
  std::string text_;
};

}  // namespace qx::json
