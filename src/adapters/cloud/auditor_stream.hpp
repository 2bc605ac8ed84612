// BodyStream: one streamed reply of the auditor service (a chat turn, a schedule stream),
// read piece by piece as it arrives. The transfer runs on the shared HTTP client; the reader
// waits for the head, then for each piece of the body, at most one tick at a time, so it can
// look at the clock and its stop conditions while the service is silent.
//
//   auto stream = BodyStream::start(http, std::move(request), strand);
//   for (;;) {
//     auto next = co_await stream->next(tick);   // on `strand` only
//     if (next.kind == BodyStream::Kind::Chunk) ...;
//   }
//   co_await stream->close();                    // aborts a transfer still running
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/task.hpp"
#include "http/http_client.hpp"

namespace qx::adapters::cloud {

class BodyStream : public std::enable_shared_from_this<BodyStream> {
 public:
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;
  enum class Kind { Head, Chunk, End, Failed, Tick };
  struct Next {
    Kind kind = Kind::Tick;
    long status = 0;                    // Head
    std::vector<http::Header> headers;  // Head
    std::string chunk;                  // Chunk
    http::HttpError error;              // Failed
  };

  // start: sends the request; every wait and the reader run on `strand`.
  static std::shared_ptr<BodyStream> start(const http::HttpClientPtr& http, http::Request request,
                                           Strand strand);
  ~BodyStream();

  // next: the next event, or Tick when none came within `tick`. Call on the strand.
  Task<Next> next(std::chrono::milliseconds tick);
  // close: aborts the transfer if it still runs and waits until it has ended. On the strand.
  Task<void> close();

 private:
  explicit BodyStream(Strand strand);
  void push(Next next);

  Strand strand_;
  boost::asio::steady_timer timer_;
  boost::asio::cancellation_signal cancel_;
  std::mutex mu_;
  std::deque<Next> items_;
  bool ended_ = false;  // the transfer has completed (End or Failed queued)
};

}  // namespace qx::adapters::cloud
