// Value types shared by the records of every port.
#pragma once

#include <chrono>

namespace qx::ports {

// A calendar date (the books' dates: periods, books-from, voucher windows).
using Date = std::chrono::year_month_day;

// An instant in UTC.
using UtcTime = std::chrono::system_clock::time_point;

}  // namespace qx::ports
