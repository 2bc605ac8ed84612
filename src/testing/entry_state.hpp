// What stands at a name, in words a test compares before and after the program ran: the kind,
// permission bits and owner of the entry as lstat sees it (a link is not followed), and a file's
// bytes or a link's target.
//
//   const auto before = testing::tree_state(dir / "elsewhere");
//   ... the program runs ...
//   EXPECT_EQ(testing::tree_state(dir / "elsewhere"), before);
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace qx::testing {

// entry_state: e.g. "file 0640 uid 0: my notes", "link 0777 uid 0 -> ../notes", "folder 0755 uid
// 65534", "fifo 0600 uid 0"; "nothing" when the name is free.
std::string entry_state(const std::filesystem::path& path);

// tree_state: the entry_state of `dir` and of everything under it (links not followed), keyed by
// the path below `dir` ("" for `dir` itself).
std::map<std::string, std::string> tree_state(const std::filesystem::path& dir);

// plant_tree: makes `top` a folder holding "file" and "sub/file", with a usual umask's modes
// (folders 0755, files 0644), as another user's folder or what a planted link points at may be.
void plant_tree(const std::filesystem::path& top);

}  // namespace qx::testing
