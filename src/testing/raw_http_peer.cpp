/*
 * Accepts one loopback connection and sends canned bytes on it, one reply for each request head it
 * reads. The constructor binds the socket and starts the thread that does this. answered() and the
 * destructor join that thread, so they wait until a client has connected and been dealt with.
 */
#include "testing/raw_http_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace qx::testing {

RawHttpPeer::RawHttpPeer(std::vector<std::string> replies, bool keep) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 1) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return;
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this, replies = std::move(replies), keep] {
    const int c = ::accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    std::string taken;
    char buf[4096];
    for (const auto& reply : replies) {
      std::size_t head_end;
      while ((head_end = taken.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        taken.append(buf, static_cast<std::size_t>(n));
      }
      if (head_end == std::string::npos) break;
      // Bytes after the head stay in `taken`, so two requests that arrive in one recv still get a
      // reply each.
      taken.erase(0, head_end + 4);
      ++answered_;
      for (std::size_t at = 0; at < reply.size();) {
        const ssize_t n = ::send(c, reply.data() + at,
                                 std::min<std::size_t>(reply.size() - at, 8192), MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
    }
    // Holding the socket open leaves a client with a short reply waiting for the rest, where a
    // close would show it the end.
    while (keep && ::recv(c, buf, sizeof buf, 0) > 0) {
    }
    ::close(c);
  });
}

RawHttpPeer::~RawHttpPeer() {
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::string RawHttpPeer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/r"; }

int RawHttpPeer::answered() {
  if (thread_.joinable()) thread_.join();
  return answered_;
}

// `announced` is independent of the body: `reply_of("abc", 10)` promises 10 bytes and carries 3.
std::string RawHttpPeer::reply_of(std::string_view body, std::size_t announced) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
         std::to_string(announced) + "\r\n\r\n" + std::string(body);
}

}  // namespace qx::testing
