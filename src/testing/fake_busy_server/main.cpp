// busy_fake_server: the fake Busy web server as a program of its own, so that detection can
// find it among this computer's processes (its name starts with "busy", as Busy's does).
// Prints "QX_FAKE_BUSY_PORT=<port>" once it listens, then serves until it is ended.
#include <unistd.h>

#include <cstdio>

#include "testing/fake_busy.hpp"

int main() {
  qx::testing::FakeBusy busy;
  busy.start();
  std::printf("QX_FAKE_BUSY_PORT=%d\n", busy.port());
  std::fflush(stdout);
  for (;;) ::pause();
}
