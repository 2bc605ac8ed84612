/*
 * Turns a failed HTTP reply into an IntegrationsError: a known code in the body decides first,
 * then the status. The readers each parse the body afresh and yield nothing unless it is a JSON
 * object, so an unreadable body leaves the decision to the status. map_busy_error_reply() handles
 * its own refusal codes and status 429, and hands the rest to map_error_reply().
 */
#include "adapters/integrations/error_reply.hpp"

#include <algorithm>
#include <array>

#include "common/json/record.hpp"
#include "common/json/writer.hpp"
#include "common/text/ascii.hpp"

namespace qx::adapters::integrations {
namespace {

using ports::IntegrationsError;

std::optional<Json> parse_object(std::string_view body) {
  auto v = json::parse(body);
  if (!v || !v->is_object()) return std::nullopt;
  return std::move(*v);
}

bool contains(const std::string& hay, std::string_view needle) {
  return hay.find(needle) != std::string::npos;
}

}  // namespace

std::optional<std::string> error_code_of(std::string_view body) {
  auto v = parse_object(body);
  if (!v) return std::nullopt;
  if (auto it = v->find("code"); it != v->end()) {
    if (it->is_string()) return it->get<std::string>();
    return std::nullopt;
  }
  auto d = v->find("detail");
  if (d == v->end() || !d->is_object()) return std::nullopt;
  auto c = d->find("code");
  if (c == d->end() || !c->is_string()) return std::nullopt;
  return c->get<std::string>();
}

std::optional<std::string> error_detail_of(std::string_view body) {
  auto v = parse_object(body);
  if (!v) return std::nullopt;
  auto d = v->find("detail");
  if (d == v->end()) return std::nullopt;
  if (d->is_string()) return d->get<std::string>();
  if (d->is_object()) {
    auto inner = d->find("detail");
    if (inner != d->end() && inner->is_string()) return inner->get<std::string>();
  }
  // Reached for null, lists, numbers and objects without an inner text; a null "detail" therefore
  // gives the text `null`, not an absent result.
  return json::write_compact(*d);
}

std::optional<Json> error_field_of(std::string_view body, std::string_view name) {
  auto v = parse_object(body);
  if (!v) return std::nullopt;
  if (auto it = v->find(name); it != v->end()) return *it;
  auto d = v->find("detail");
  if (d == v->end() || !d->is_object()) return std::nullopt;
  auto it = d->find(name);
  if (it == d->end()) return std::nullopt;
  return *it;
}

IntegrationsError map_error_reply(long status, std::string_view body) {
  // Without a "detail" the raw body serves as the message, so a reply that is not JSON still tells
  // the reader something.
  std::string message = error_detail_of(body).value_or(std::string(body));
  const auto code = error_code_of(body);
  if (code == "QX-INT-UNLINKED") return IntegrationsError::integration_unlinked(message);
  if (code == "QX-LINK-NOT-ALLOWED") return IntegrationsError::link_change_not_allowed(message);
  switch (status) {
    case 401:
      return IntegrationsError::unauthenticated();
    case 403: {
      const std::string lower = text::ascii_lower(message);
      // Told apart by wording alone: `Company not found` becomes company_not_accessible, while
      // `Access denied` names no company and becomes forbidden.
      if (contains(lower, "company") && (contains(lower, "access") || contains(lower, "not found")))
        return IntegrationsError::company_not_accessible(message);
      return IntegrationsError::forbidden(message);
    }
    case 404:
      return IntegrationsError::not_found();
    case 409:
      return IntegrationsError::conflict(message);
    case 413:
      return IntegrationsError::payload_too_large();
    case 422:
      return IntegrationsError::validation(message);
    default:
      break;
  }
  if (status >= 500 && status <= 599)
    return IntegrationsError::server(static_cast<std::uint16_t>(status), message);
  // Client errors without a case of their own, such as 400 or 429, end here; a 302 falls through
  // to the network error.
  if (status >= 400 && status <= 499) return IntegrationsError::validation(message);
  return IntegrationsError::network("HTTP " + std::to_string(status) + ": " + message);
}

IntegrationsError map_busy_error_reply(long status, std::string_view body) {
  static constexpr std::array<std::string_view, 4> kRefusals = {
      "QX-BUSY-EARLIER-YEAR", "QX-BUSY-YEAR-START", "QX-BUSY-OUT-OF-YEAR", "QX-INT-OTHER-BOOKS"};
  const auto code = error_code_of(body);
  const std::string detail = error_detail_of(body).value_or("");
  if (code && std::find(kRefusals.begin(), kRefusals.end(), *code) != kRefusals.end()) {
    std::string extra;
    if (*code == "QX-BUSY-OUT-OF-YEAR") {
      std::vector<std::int64_t> codes;
      if (auto list = error_field_of(body, "busy_voucher_codes"); list && list->is_array()) {
        for (const auto& e : *list) {
          // Unsigned is tested first because is_number_integer() holds for unsigned values too. A
          // value above INT64_MAX does not fit the signed list and is skipped.
          if (e.is_number_unsigned()) {
            if (e.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
              codes.push_back(static_cast<std::int64_t>(e.get<std::uint64_t>()));
          } else if (e.is_number_integer()) {
            codes.push_back(e.get<std::int64_t>());
          }
        }
      }
      // The reply's "vouchers" can raise this total but not lower it, so `total - shown` below
      // cannot wrap. A negative count is kept out before the unsigned read, which would turn -1
      // into a huge number.
      std::uint64_t total = codes.size();
      if (auto v = error_field_of(body, "vouchers");
          v && v->is_number_integer() && !v->is_number_float()) {
        const bool non_negative = v->is_number_unsigned() || v->get<std::int64_t>() >= 0;
        if (non_negative && v->get<std::uint64_t>() > total) total = v->get<std::uint64_t>();
      }
      if (!codes.empty()) {
        const std::size_t shown = std::min<std::size_t>(codes.size(), 5);
        std::string list;
        for (std::size_t i = 0; i < shown; ++i) {
          if (i) list += ", ";
          list += std::to_string(codes[i]);
        }
        extra = " Busy voucher codes: " + list;
        // Seven codes with "vouchers" 12 list five and end in ` and 7 more.`; three codes without
        // a count end in a full stop.
        extra += total == shown ? "." : " and " + std::to_string(total - shown) + " more.";
      }
    }
    return IntegrationsError::conflict(*code + ": " + detail + extra);
  }
  // Must precede map_error_reply(), which would make a 429 a validation error.
  if (status == 429) return IntegrationsError::server(429, detail);
  return map_error_reply(status, body);
}

}  // namespace qx::adapters::integrations
