// CableSocket: one open websocket to the live-events service, over TLS ("wss") or plain TCP
// ("ws", used against loopback servers), with a bound on every step of opening it and on
// every send, so a server that accepts and then never answers cannot hold the client.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::adapters::events {

struct SocketTimeouts {
  std::chrono::milliseconds connect{15000};  // DNS and TCP
  std::chrono::milliseconds tls{15000};      // TLS handshake
  std::chrono::milliseconds upgrade{15000};  // websocket upgrade
  std::chrono::milliseconds send{15000};     // each text frame
};

// SocketRead: one incoming message. `ended` is set for a Close frame, end of stream or error.
struct SocketRead {
  bool ended = false;
  bool text = false;
  std::string data;
};

class CableSocket {
 public:
  virtual ~CableSocket() = default;
  // read: the next data message; one read at a time, concurrent with one send.
  virtual Task<SocketRead> read() = 0;
  // send_text: false when the frame could not be sent within the send bound.
  virtual Task<bool> send_text(std::string text) = 0;
  // close: drops the connection at once (no Close frame); pending reads and sends end.
  virtual void close() = 0;
};

// SocketError: why a socket did not open: the error's display text, and whether it was the TLS
// handshake (a certificate the trust roots do not vouch for among its causes).
struct SocketError {
  std::string text;
  bool tls = false;
};

// open_cable_socket: connects to `socket_url` ("ws://" or "wss://") and upgrades with the
// header "origin". A "wss" socket trusts the roots of make_tls_client_context (trust_roots.hpp).
Task<Result<std::shared_ptr<CableSocket>, SocketError>> open_cable_socket(std::string socket_url,
                                                                          std::string origin,
                                                                          SocketTimeouts timeouts);

}  // namespace qx::adapters::events
