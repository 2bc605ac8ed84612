// StoreStatus: whether the local store (the encrypted database) could be opened at start, and
// where it is. Managed state of the host, set once by the composition root; the UI asks for it
// with "app_store_status" to say so when the program runs without its store.
#pragma once

#include <string>

#include "common/json.hpp"

namespace qx::desktop {

struct StoreStatus {
  bool opened = false;
  std::string path;   // the database file; empty when the data folder could not be found
  std::string error;  // why it could not be opened (empty when it was)
  // notice: what the open kept of a damaged write-ahead log, and where the log's copy is;
  // empty when there was nothing to say.
  std::string notice;
};

// to_json: {"state": "open" | "failed", "path": ..., "error": ...}; the path and error are null
// where they are empty. "notice" is there only when the notice is not empty.
Json to_json(const StoreStatus& status);

}  // namespace qx::desktop
