// FakeTlsSocketServer: a websocket endpoint behind TLS on 127.0.0.1 (port 0), as the live-events
// service stands behind a company's TLS proxy: its certificate is made for this run and signed
// by nobody (it is its own root, `root_pem`), for the address 127.0.0.1. Every TLS client that
// trusts that root gets its websocket upgrade answered at any path; the socket is then held until
// the client leaves.
//
//   qx::testing::FakeTlsSocketServer proxy;
//   write proxy.root_pem() to a file, point SSL_CERT_FILE at it, connect to proxy.socket_url()
#pragma once

#include <memory>
#include <string>

namespace qx::testing {

class FakeTlsSocketServer {
 public:
  FakeTlsSocketServer();
  ~FakeTlsSocketServer();
  FakeTlsSocketServer(const FakeTlsSocketServer&) = delete;
  FakeTlsSocketServer& operator=(const FakeTlsSocketServer&) = delete;

  // socket_url: "wss://127.0.0.1:<port>/cable".
  std::string socket_url() const;
  // root_pem: the server's certificate, PEM.
  const std::string& root_pem() const;
  // upgrades: the websocket upgrades answered so far.
  int upgrades() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qx::testing
