/*
 * Listens on a loopback port the kernel picks, read back with getsockname after the bind, and
 * never accepts, so clients stay in the listen queue.
 */
#include "testing/silent_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace qx::testing {

SilentPort::SilentPort() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("SilentPort: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listener_);
    // A destructor does not run when its constructor throws, so the socket is closed just before
    // this.
    throw std::runtime_error("SilentPort: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
}

SilentPort::~SilentPort() {
  if (listener_ >= 0) ::close(listener_);
}

}  // namespace qx::testing
