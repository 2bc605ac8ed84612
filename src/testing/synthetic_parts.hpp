// Pieces the synthetic books share (synthetic_company.cpp and trader_book.cpp): the hash every
// figure is drawn from, Tally's way of writing days, amounts and GUIDs, and the book's states,
// tax rates, duty ledgers, units and godowns. For the books' own files only.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qx::testing::synthetic_parts {

using namespace std::chrono;

inline std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The replies of a large book are written for every window it is read in: its numbers are
// written by hand rather than through printf, whose cost would be the fake's, not the reader's.
inline void put_digits(char* at, unsigned v, int width) {
  for (int k = width - 1; k >= 0; --k, v /= 10) at[k] = static_cast<char>('0' + v % 10);
}

inline std::string ymd(sys_days d) {
  year_month_day v{d};
  std::string out(8, '0');
  put_digits(out.data(), static_cast<unsigned>(static_cast<int>(v.year())), 4);
  put_digits(out.data() + 4, static_cast<unsigned>(v.month()), 2);
  put_digits(out.data() + 6, static_cast<unsigned>(v.day()), 2);
  return out;
}

inline std::string money(std::uint64_t paise, bool negative) {
  std::string out = negative ? "-" : "";
  out += std::to_string(paise / 100);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + paise % 100 / 10));
  out.push_back(static_cast<char>('0' + paise % 10));
  return out;
}

// put_hex: the low `width` hexadecimal digits of v, in lower case.
inline void put_hex(char* at, std::uint64_t v, int width) {
  for (int k = width - 1; k >= 0; --k, v >>= 4) at[k] = "0123456789abcdef"[v & 0xF];
}

// guid_for: "%08llx-%c%03zx-4%03zx-a000-%012zx" of the seed's low half, the kind and i.
inline std::string guid_for(std::uint64_t seed, char kind, std::size_t i) {
  std::string out = "00000000-k000-4000-a000-000000000000";
  put_hex(out.data(), seed & 0xFFFFFFFFull, 8);
  out[9] = kind;
  put_hex(out.data() + 10, (i >> 24) & 0xFFF, 3);
  put_hex(out.data() + 15, (i >> 12) & 0xFFF, 3);
  if (i >> 48) {  // wider than its twelve digits, as printf writes it
    char buf[32];
    std::snprintf(buf, sizeof buf, "%zx", i);
    out.replace(24, 12, buf);
  } else {
    put_hex(out.data() + 24, i, 12);
  }
  return out;
}

inline constexpr const char* kStates[] = {"Maharashtra", "Karnataka", "Tamil Nadu", "Gujarat",
                                          "Delhi"};

// The two-digit GST state codes of kStates.
inline constexpr const char* kStateCodes[] = {"27", "29", "33", "24", "07"};

// GST books: the rates a voucher charges, and the duty ledgers its taxes go to (output, then
// input; each central, state, integrated).
inline constexpr unsigned kGstRates[] = {5, 12, 18, 28};

inline constexpr const char* kDuties[] = {"Output CGST", "Output SGST", "Output IGST",
                                          "Input CGST",  "Input SGST",  "Input IGST"};

struct UnitDef {
  const char* symbol;
  const char* formal;
};

inline constexpr UnitDef kUnits[] = {
    {"Nos", "Numbers"}, {"Kgs", "Kilograms"}, {"Mtr", "Metres"}, {"Box", "Boxes"}};

inline constexpr const char* kGodowns[] = {"Main Location", "Pune Warehouse", "Nashik Depot"};

}  // namespace qx::testing::synthetic_parts
