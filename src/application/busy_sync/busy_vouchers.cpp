#include "application/busy_sync/busy_vouchers.hpp"

#include <nlohmann/json.hpp>
#include <set>

#include "application/busy_sync/busy_text.hpp"
#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::app {
namespace {

using SortedJson = nlohmann::json;

std::string json_string(std::string_view s) {
  return SortedJson(std::string(s)).dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

// skip_white: past Unicode white space.
std::size_t skip_white(std::string_view t, std::size_t at) {
  while (at < t.size()) {
    std::size_t next = at;
    const char32_t c = text::next_code_point(t, next);
    if (!text::is_white_space(c)) break;
    at = next;
  }
  return at;
}

}  // namespace

std::string busy_vouchers_by_code_query(const std::vector<std::int64_t>& codes) {
  std::string list;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i) list += ", ";
    list += std::to_string(codes[i]);
  }
  return "select * from Tran1 where VchCode in (" + list + ")";
}

std::optional<std::int64_t> busy_voucher_type(const ports::BusyRow& row) {
  return busy_column_int(row, "VchType");
}

std::string busy_voucher_reference(const ports::BusyRow& row, std::int64_t code) {
  auto no = busy_column(row, "VchNo");
  if (no && !no->empty()) return "No. " + *no;
  return "Busy code " + std::to_string(code);
}

bool busy_voucher_cancelled(const ports::BusyRow& row) {
  const std::string v = text::ascii_lower(busy_column(row, "Cancelled").value_or(""));
  return v == "1" || v == "-1" || v == "t" || v == "y" || v == "yes" || v == "true";
}

std::string busy_voucher_header_stamp(const ports::BusyRow& row) {
  std::uint64_t h = fnv1a("");
  for (const char* col : {"Stamp", "ModificationTime", "CreationTime", "Cancelled", "Date",
                          "VchAmtBaseCur", "VchNo", "VchType"}) {
    if (auto v = busy_column(row, col)) h = fnv1a(*v, h);
    h = fnv1a("\x1f", h);
  }
  return hex16(h);
}

std::string busy_row_json(const ports::BusyRow& row) {
  SortedJson o = SortedJson::object();
  for (const auto& [k, v] : row) o[k] = v;
  return o.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

std::optional<BusyResourceType> busy_voucher_kind(std::string_view xml) {
  std::size_t at = 0;
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (xml.substr(at).starts_with(kBom)) at += kBom.size();
  for (;;) {
    at = skip_white(xml, at);
    if (at >= xml.size() || xml[at] != '<' || at + 1 >= xml.size()) return std::nullopt;
    std::string_view rest = xml.substr(at);
    std::string_view close;
    if (rest.starts_with("<?"))
      close = "?>";
    else if (rest.starts_with("<!--"))
      close = "-->";
    else if (rest.starts_with("<!"))
      close = ">";
    if (close.empty()) break;
    const std::size_t skip = rest.starts_with("<!--") ? 4 : 2;
    const auto end = xml.find(close, at + skip);
    if (end == std::string_view::npos) return std::nullopt;
    at = end + close.size();
    if (at >= xml.size()) return std::nullopt;
  }
  std::size_t end = at + 1;
  while (end < xml.size()) {
    std::size_t next = end;
    const char32_t c = text::next_code_point(xml, next);
    if (c == '/' || c == '>' || text::is_white_space(c)) break;
    end = next;
  }
  const std::string name = text::ascii_lower(xml.substr(at + 1, end - at - 1));
  if (name.empty()) return std::nullopt;
  using T = BusyResourceType;
  if (name == "sale") return T::SalesInvoice;
  if (name == "purchase") return T::PurchaseInvoice;
  if (name == "receipt" || name == "payment") return T::InvoicePayment;
  if (name == "salereturn" || name == "salesreturn" || name == "creditnote" || name == "crnote")
    return T::CreditNote;
  if (name == "purchasereturn" || name == "debitnote" || name == "drnote") return T::DebitNote;
  if (name == "saleorder" || name == "salesorder") return T::SalesOrder;
  if (name == "purchaseorder") return T::PurchaseOrder;
  return T::JournalEntry;
}

std::string busy_voucher_payload(std::optional<std::int64_t> vch_type, std::string_view header_json,
                                 std::string_view xml, const BusyAccountGroups& groups) {
  const std::string lower = text::ascii_lower(xml);
  std::set<std::int64_t> codes;
  constexpr std::string_view kKey = "tmpacccode";
  for (std::size_t at = lower.find(kKey); at != std::string::npos; at = lower.find(kKey, at)) {
    at += kKey.size();
    std::size_t p = at;
    for (;;) {
      p = skip_white(lower, p);
      if (p < lower.size() &&
          (lower[p] == '"' || lower[p] == '\'' || lower[p] == '=' || lower[p] == '>')) {
        ++p;
        continue;
      }
      break;
    }
    std::size_t q = p;
    while (q < lower.size() && lower[q] >= '0' && lower[q] <= '9') ++q;
    if (q > p) {
      auto c = parse_busy_int(std::string_view(lower).substr(p, q - p));
      if (c && *c != 0) codes.insert(*c);
    }
  }
  SortedJson entries = SortedJson::object();
  for (auto c : codes)
    if (auto it = groups.find(c); it != groups.end()) entries[std::to_string(c)] = it->second;
  std::string out = "\"vch_type\":" + (vch_type ? std::to_string(*vch_type) : std::string("null"));
  out += ",\"header\":";
  out += header_json;
  out += ",\"xml\":" + json_string(xml);
  if (!entries.empty())
    out +=
        ",\"account_groups\":" + entries.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
  return out;
}

}  // namespace qx::app
