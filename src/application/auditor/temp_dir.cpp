#include "application/auditor/temp_dir.hpp"

#include <system_error>

namespace qx::app {

std::filesystem::path auditor_temp_dir() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  return base / "quorvane-auditor";
}

void clear_auditor_temp_dir() {
  std::error_code ec;
  std::filesystem::remove_all(auditor_temp_dir(), ec);
}

}  // namespace qx::app
