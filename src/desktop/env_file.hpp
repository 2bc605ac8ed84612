// load_env_file: the ".env" lookup at start: the first ".env" in the working directory or one
// of its parents is read as KEY=VALUE lines into the environment (a variable already set keeps
// its value). A malformed line stops the loading there; the file then does not count as loaded.
#pragma once

#include <filesystem>
#include <optional>

namespace qx::desktop {

// The path of the file when the whole of it was loaded.
std::optional<std::filesystem::path> load_env_file(const std::filesystem::path& start);

}  // namespace qx::desktop
