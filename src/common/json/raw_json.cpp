/*
 * Converts between RawJson text and Json values; text that fails to parse yields a null Json.
 */
#include "common/json/raw_json.hpp"

#include "common/json/record.hpp"

namespace qx::json {

RawJson RawJson::from_value(const Json& value) {
  return from_trusted_text(write_compact(value, KeyOrder::Byte));
}

Json RawJson::value() const {
  auto parsed = parse(text_);
  return parsed ? std::move(*parsed) : Json();
}

}  // namespace qx::json
