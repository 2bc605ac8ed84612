#include "desktop/host/system_opener.hpp"

#include "common/process_runner.hpp"

namespace qx::desktop::host {

Result<void, std::string> XdgOpener::open(const std::string& target) {
  // A target is an absolute path or an http(s) address (the open scope admits no other), so it
  // can never be read as one of the opener's options.
  if (target.empty() || target.front() == '-') return fail(std::string("nothing to open"));
  auto ended = launch_process(program_, {target}, settle_);
  if (!ended) {
    if (ended.error().kind == ProcessError::Kind::NotAvailable)
      return fail(std::string("this desktop has no program to open files with (xdg-open)"));
    return fail("the desktop could not be asked to open it: " + ended.error().message);
  }
  if (!ended->has_value() || **ended == 0) return {};
  // xdg-open's exit codes: 2 the file is missing, 3 no tool for it, 4 the opening failed.
  switch (**ended) {
    case 2:
      return fail(std::string("the file to open is not there"));
    case 3:
      return fail(std::string("no program on this computer opens this kind of file"));
    default:
      return fail("the desktop could not open it (status " + std::to_string(**ended) + ")");
  }
}

}  // namespace qx::desktop::host
