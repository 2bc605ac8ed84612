// The small readers every Busy sync step uses (columns and integers of Busy's reply rows,
// Busy's date texts, fingerprints), the financial-year rules, and the plain sentences a Busy
// sync stops with.
//
//   auto code = parse_busy_int(busy_column(row, "VchCode").value_or(""));  // "17.0" -> 17
//   std::string why = busy_sync_stop_text(ports::BusyError::timeout());
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ports/busy_client.hpp"
#include "ports/busy_error.hpp"
#include "ports/integrations_error.hpp"

namespace qx::app {

using BusyDate = std::chrono::year_month_day;

// BusyDateTime: a date with a time of day (no zone), as Busy writes them.
struct BusyDateTime {
  BusyDate date;
  std::chrono::microseconds time_of_day{0};
  auto operator<=>(const BusyDateTime& o) const {
    if (auto c = std::chrono::sys_days(date) <=> std::chrono::sys_days(o.date); c != 0) return c;
    return time_of_day <=> o.time_of_day;
  }
  bool operator==(const BusyDateTime&) const = default;
};

// fnv_hex: the 64-bit FNV-1a hash of the bytes as 16 lowercase hexadecimal digits.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t state = 14695981039346656037ull);
std::string hex16(std::uint64_t value);
inline std::string fnv_hex(std::string_view bytes) { return hex16(fnv1a(bytes)); }

// parse_busy_int: a signed 64-bit decimal (optional sign), or one whose fraction is all zeros
// ("42.000"); nothing otherwise.
std::optional<std::int64_t> parse_busy_int(std::string_view text);
// busy_column: the exact column, else the first (in name order) equal ignoring ASCII case;
// the value trimmed.
std::optional<std::string> busy_column(const ports::BusyRow& row, std::string_view name);
// busy_column_count: as busy_column, falling back to a row's only column; 0 or more.
std::optional<std::int64_t> busy_column_count(const ports::BusyRow& row, std::string_view name);
inline std::optional<std::int64_t> busy_column_int(const ports::BusyRow& row,
                                                   std::string_view name) {
  auto v = busy_column(row, name);
  return v ? parse_busy_int(*v) : std::nullopt;
}
// parse_busy_datetime: "%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%d %H:%M:%S%.f" or "%Y-%m-%d"; a date on
// or before 30 December 1899 (Busy's empty date) is nothing.
std::optional<BusyDateTime> parse_busy_datetime(std::string_view text);
std::optional<BusyDate> parse_busy_date_only(std::string_view text);  // "%Y-%m-%d", trimmed

std::string format_busy_date(BusyDate d);     // "2024-04-01"
std::string display_busy_date(BusyDate d);    // "1 Apr 2024"
std::string day_month_busy_date(BusyDate d);  // "1 April"
BusyDate year_after(BusyDate start);          // same day a year later (29 Feb -> 1 Mar)
bool in_financial_year(BusyDate date, BusyDate start);
std::string financial_year_label(BusyDate start);  // "2024-25", or "2025" for a calendar year
// busy_year_start_from_label: the first day of the financial year from the label of Busy's
// window ("2024-25"), a date in the year, and a date giving the month and day years start on
// (1 April without one); nothing when it cannot be told.
std::optional<BusyDate> busy_year_start_from_label(std::optional<std::string_view> label,
                                                   std::optional<BusyDate> reference,
                                                   std::optional<BusyDate> start_day);

// busy_sync_stop_text: the sentence a sync stops with for a Busy failure.
std::string busy_sync_stop_text(const ports::BusyError& e);
// integrations_sync_text: the sentence a sync stops with for a cloud failure.
std::string integrations_sync_text(const ports::IntegrationsError& e);
// strip_busy_code: what follows `code` at the very start of the text (leading ':' dropped,
// trimmed), or nothing when the text does not begin with it.
std::optional<std::string> strip_busy_code(std::string_view text, std::string_view code);
std::string server_text_or(std::string_view text, std::string_view fallback);
// busy_conflict_code: the QX code and sentence of a conflict text that begins with one.
struct BusyConflict {
  std::string_view code;
  std::string text;
};
std::optional<BusyConflict> busy_conflict_code(std::string_view server_text);
// busy_year_refusal_text: the sentence of a year refusal of the cloud, or nothing.
std::optional<std::string> busy_year_refusal_text(const ports::IntegrationsError& e,
                                                  const std::optional<std::string>& year_from,
                                                  BusyDate busy_year_start);

// BusyMismatchFacts: what the company-mismatch sentence knows of Busy.
struct BusyMismatchFacts {
  std::optional<std::string> open_company;
  std::optional<std::uint32_t> open_windows;
  std::optional<std::uint16_t> port;
};
std::string busy_mismatch_text(std::string_view linked_name, const BusyMismatchFacts& facts);
// busy_open_company: the company Busy shows on the port, from a detection.
std::optional<std::string> busy_open_company(const ports::BusyDetection& d, std::uint16_t port);

// busy_timestamp_text: "%Y-%m-%dT%H:%M:%S%.3fZ".
std::string busy_timestamp_text(std::chrono::system_clock::time_point t);

}  // namespace qx::app
