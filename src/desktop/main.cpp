#include <cstdio>

#include "common/version.hpp"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("quorvane desktop %.*s\n", static_cast<int>(qx::kAppVersion.size()),
              qx::kAppVersion.data());
  return 0;
}
