// busy_fake_server: the fake Busy web server as a program of its own, so that detection can
// find it among this computer's processes: it names itself "BusyWin.exe", Busy's own program
// name, as the process table shows it. Prints "QX_FAKE_BUSY_PORT=<port>" once it listens,
// then serves until it is ended.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

#include "testing/fake_busy.hpp"

int main() {
  // Before the server's threads start, so that the process table's name is Busy's.
  ::prctl(PR_SET_NAME, "BusyWin.exe", 0, 0, 0);
  qx::testing::FakeBusy busy;
  busy.start();
  std::printf("QX_FAKE_BUSY_PORT=%d\n", busy.port());
  std::fflush(stdout);
  for (;;) ::pause();
}
