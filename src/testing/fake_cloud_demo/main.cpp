// qx_fake_cloud: the stateful fake cloud as a program, for the demo and for browser tests.
// Seeds one signed-up user with a company and a CA firm, prints one line
//   QX_FAKE_CLOUD_URL=http://127.0.0.1:<port>
// and serves until SIGINT or SIGTERM. Point the program at it with QUORVANE_API_URL.
#include <csignal>
#include <cstdio>

#include "testing/fake_cloud.hpp"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the server's threads start

  qx::testing::FakeCloud cloud;
  const auto user = cloud.add_user({.email = "demo@quorvane.test",
                                    .password = "demo-password",
                                    .full_name = "Demo User",
                                    .phone_number = "919800000000"});
  cloud.add_company(user, {.name = "Demo Traders", .gst = "27AAAPD1234C1Z5"}, true);
  cloud.add_firm(user, {.name = "Demo & Co"});
  cloud.add_gstin({.gstin = "29AAACB1234D1Z2",
                   .legal_name = "Bharat Supplies Pvt Ltd",
                   .state_code = "29",
                   .state_name = "Karnataka"});
  std::printf("QX_FAKE_CLOUD_URL=%s\n", cloud.base_url().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
