// FakeCableServer: a scripted live-events service on 127.0.0.1 (port 0): the cable-ticket
// route ("POST /api/v1/cable_tickets", JSON reply) and the ActionCable websocket ("/cable",
// plain ws) on one port, as the cloud API host serves both.
//
// The ticket in the socket URL is the credential: a socket whose "ticket" is not the one the
// ticket route gives is sent the unauthorized disconnect (reconnect false) in place of the
// welcome.
//
// Script: the ticket reply; whether a new socket is welcomed; which channels are rejected
// (every other subscribe is confirmed). Tests push frames, ask for a disconnect, and read what
// the client sent.
//
//   qx::testing::FakeCableServer cable;
//   cable.reject_channel("QuotesChannel");
//   ... connect a client to cable.base_url() ...
//   cable.wait_until([&] { return cable.received().size() == 2; });
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx::testing {

class FakeCableServer {
 public:
  struct TicketRequest {
    std::string authorization;
    std::string company_id;
    std::string user_agent;
  };
  struct Upgrade {
    std::string target;  // path and query
    std::string origin;
  };

  FakeCableServer();
  ~FakeCableServer();
  FakeCableServer(const FakeCableServer&) = delete;
  FakeCableServer& operator=(const FakeCableServer&) = delete;

  // base_url: "http://127.0.0.1:<port>".
  std::string base_url() const;

  // Script.
  void set_ticket_reply(int status, std::string body);
  void set_welcome(bool welcome);  // default: welcome every new socket
  void reject_channel(std::string channel);
  void set_accept_upgrade(bool accept);  // false: answer the upgrade with 200
  void set_stall_upgrade(bool stall);    // true: read the upgrade and never answer
  // forward_to: every other HTTP request is passed on to that service ("http://host:port")
  // and its answer returned, so the live channel and a fake cloud share one base URL.
  void forward_to(std::string base_url);

  // Actions on the newest socket.
  void push(std::string text);
  void disconnect(bool reconnect);  // an ActionCable disconnect frame
  void drop();                      // closes the newest socket's TCP connection

  // What happened.
  std::vector<TicketRequest> ticket_requests() const;
  std::vector<Upgrade> upgrades() const;
  std::vector<std::string> received() const;  // text frames from the client, all sockets
  int open_sockets() const;
  int closed_sockets() const;

  // wait_until: polls `done` until it holds or `limit` passes; returns whether it held. The
  // limit only stops a broken build hanging: a loaded machine may take many seconds.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qx::testing
