// Small shapes shared by the cloud ports (uploads, agent, dashboard, auditor).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qx::ports {

// QueryPairs: the query of a list request, sent in the given order.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Bytes: a file's content as it travels through a port.
using Bytes = std::vector<std::uint8_t>;
// FileBytes: a file's contents on their way to the storage service, in the buffer they were
// read or received into, so a large file is moved along and never copied.
using FileBytes = std::string;

// ProgressCallback: told (sent, total) byte counts while a file goes out; may be called from
// any thread.
using ProgressCallback = std::function<void(std::uint64_t sent, std::uint64_t total)>;

// StopCheck: answers true once the caller wants a streamed operation to end.
using StopCheck = std::function<bool()>;

// FrameSink<F>: takes the frames of a streamed operation one at a time, in order.
template <class F>
using FrameSink = std::function<void(F frame)>;

// unsupported_text: "<what> is not supported by this gateway", the sentence of a default body.
inline std::string unsupported_text(std::string_view what) {
  std::string text(what);
  text += " is not supported by this gateway";
  return text;
}

}  // namespace qx::ports
