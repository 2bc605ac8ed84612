#include "adapters/tally/import_result.hpp"

#include "adapters/tally/xml_text.hpp"

namespace qx::adapters::tally {

Result<ImportCounts, ports::TallyError> read_import_result(std::string_view reply) {
  auto errors = line_errors(reply);
  if (!errors.empty()) return fail(ports::TallyError::responded(join(errors, "; ")));
  ImportCounts c{tag_count(reply, "CREATED"), tag_count(reply, "ALTERED"),
                 tag_count(reply, "EXCEPTIONS")};
  // Added wide, so that counts near the 64-bit limits cannot overflow the sum.
  if (static_cast<__int128>(c.created) + c.altered < 1)
    return fail(ports::TallyError::responded(std::string(kCreatedNothing)));
  return c;
}

}  // namespace qx::adapters::tally
