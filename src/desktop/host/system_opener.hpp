// SystemOpener: hands a web address or a local file to the desktop, which opens it with the
// user's own browser or viewer. The shell plug-in's open command goes through it.
//
// XdgOpener is the Linux desktop's: it starts `xdg-open` with the target as its one argument
// (never through a shell) and reads its answer for a moment; an opener still running by then
// (some hold the viewer in the foreground) counts as opened.
//
//   XdgOpener opener;
//   if (auto ok = opener.open("/tmp/quorvane-auditor-1000/x-report.pdf"); !ok) ... ok.error()
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "common/result.hpp"

namespace qx::desktop::host {

class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  // open: blocks while the desktop takes the target; the error is a sentence for the page.
  virtual Result<void, std::string> open(const std::string& target) = 0;
};
using SystemOpenerPtr = std::shared_ptr<SystemOpener>;

class XdgOpener final : public SystemOpener {
 public:
  explicit XdgOpener(std::string program = "xdg-open",
                     std::chrono::milliseconds settle = std::chrono::seconds(3))
      : program_(std::move(program)), settle_(settle) {}
  Result<void, std::string> open(const std::string& target) override;

 private:
  std::string program_;
  std::chrono::milliseconds settle_;
};

}  // namespace qx::desktop::host
