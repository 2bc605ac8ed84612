// read_import_result: Tally's answer to an import, as counts or as the error to show.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.hpp"
#include "ports/tally_error.hpp"

namespace qx::adapters::tally {

struct ImportCounts {
  std::int64_t created = 0;
  std::int64_t altered = 0;
  std::int64_t exceptions = 0;
};

inline constexpr std::string_view kCreatedNothing =
    "Tally accepted the request but created nothing. Check the right company is open, then try "
    "again.";

// read_import_result: line errors (other than "already exist") give Responded with them
// joined by "; "; nothing created or altered gives the created-nothing sentence.
Result<ImportCounts, ports::TallyError> read_import_result(std::string_view reply);

}  // namespace qx::adapters::tally
