// RawHttpPeer: an HTTP/1.1 peer on 127.0.0.1 that writes its replies byte for byte as given, for
// the cases a scripted server cannot show: a reply that announces more than it sends, or a long
// reply on a connection kept open. It takes one connection and answers each request on it, in
// turn, with the next of `replies` (sent in pieces of 8 KiB), then closes the connection or,
// kept, waits for the client to close it.
//
//   qx::testing::RawHttpPeer peer({reply}, /*keep=*/false);
//   ... client sends to peer.url() ...
//   EXPECT_EQ(peer.answered(), 1);
#pragma once

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qx::testing {

class RawHttpPeer {
 public:
  RawHttpPeer(std::vector<std::string> replies, bool keep);
  ~RawHttpPeer();
  RawHttpPeer(const RawHttpPeer&) = delete;
  RawHttpPeer& operator=(const RawHttpPeer&) = delete;

  // url: where the peer listens, with the path "/r" (any path is answered the same).
  std::string url() const;
  // answered: the requests answered, all on the one connection; waits until the client has gone.
  int answered();

  // reply_of: a 200 reply of `body` that announces `announced` bytes.
  static std::string reply_of(std::string_view body, std::size_t announced);

 private:
  int listener_ = -1;
  int port_ = 0;
  int answered_ = 0;
  std::thread thread_;
};

}  // namespace qx::testing
