// SilentPort: a loopback port that takes every connection and never answers: a Tally whose
// gateway is on but hung (or busy past any wait). The kernel completes each connection in the
// listen queue, so a client's connect succeeds and its request is taken, and nothing comes back
// until the port is closed.
//
//   qx::testing::SilentPort silent;
//   ... point the client at 127.0.0.1:silent.port() ...
#pragma once

namespace qx::testing {

class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
};

}  // namespace qx::testing
