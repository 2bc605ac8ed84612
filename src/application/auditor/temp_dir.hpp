// The auditor's temporary folder: "quorvane-auditor" under the system temporary directory.
#pragma once

#include <filesystem>

namespace qx::app {

std::filesystem::path auditor_temp_dir();

// clear_auditor_temp_dir: deletes the folder with everything in it; failures are ignored.
void clear_auditor_temp_dir();

}  // namespace qx::app
