// activity_log_query: the query parameters of the firm activity-log request, in their fixed
// order: "page" and "per_page" in decimal when given, then each text filter, trimmed, only
// when given and not blank. The firm client URL-encodes the pairs into the query string.
//
// Templated over the query record (the firm port's ActivityLogQuery) so this header does not
// depend on the firm port.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ports/text_helpers.hpp"

namespace qx::ports {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

namespace detail {

template <class T>
void put_number(QueryPairs& out, std::string_view key, const std::optional<T>& v) {
  if (v) out.emplace_back(std::string(key), std::to_string(*v));
}

template <class T>
void put_text(QueryPairs& out, std::string_view key, const std::optional<T>& v) {
  if (!v) return;
  if constexpr (std::is_arithmetic_v<T>) {
    out.emplace_back(std::string(key), std::to_string(*v));
  } else {
    const auto t = trim(std::string_view(*v));
    if (!t.empty()) out.emplace_back(std::string(key), std::string(t));
  }
}

}  // namespace detail

template <class Query>
QueryPairs activity_log_query(const Query& q) {
  QueryPairs out;
  detail::put_number(out, "page", q.page);
  detail::put_number(out, "per_page", q.per_page);
  detail::put_text(out, "search", q.search);
  detail::put_text(out, "category", q.category);
  detail::put_text(out, "result", q.result);
  detail::put_text(out, "actor_type", q.actor_type);
  detail::put_text(out, "status", q.status);
  detail::put_text(out, "module_name", q.module_name);
  detail::put_text(out, "action_type", q.action_type);
  detail::put_text(out, "company_id", q.company_id);
  detail::put_text(out, "request_id", q.request_id);
  detail::put_text(out, "sort_by", q.sort_by);
  detail::put_text(out, "sort_direction", q.sort_direction);
  detail::put_text(out, "start_date", q.start_date);
  detail::put_text(out, "end_date", q.end_date);
  return out;
}

}  // namespace qx::ports
