// FakeOpener: a stand-in for the desktop's `xdg-open`, as a small program in a folder of its
// own. It notes each target it is given (its first argument, one per line) and answers as
// xdg-open does: 0 for opened, 3 (no program for the type) for a target that contains
// "no-viewer".
//
//   FakeOpener fake;
//   XdgOpener opener(fake.program());
//   opener.open("/tmp/x.pdf");  // fake.opened() == {"/tmp/x.pdf"}
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qx::testing {

class FakeOpener {
 public:
  FakeOpener();
  ~FakeOpener();
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  std::string program() const { return (dir_ / "xdg-open").string(); }
  std::vector<std::string> opened() const;

 private:
  std::filesystem::path dir_;
};

}  // namespace qx::testing
