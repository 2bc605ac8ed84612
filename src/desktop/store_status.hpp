// StoreStatus: whether the local store (the encrypted database) could be opened at start, and
// where it is. Managed state of the host, set once by the composition root; the UI asks for it
// with "app_store_status" to say so when the program runs without its store, and every command
// answered from the application state then answers why instead (app_state_call.hpp).
#pragma once

#include <string>

#include "common/json.hpp"

namespace qx::desktop {

struct StoreStatus {
  bool opened = false;
  std::string path;   // the database file; empty when the data folder could not be found
  std::string error;  // why it could not be opened (empty when it was)
  // reason: the same in the store's own words, without the kind of error before them (what
  // the commands that need the store answer).
  std::string reason;
};

// to_json: {"state": "open" | "failed", "path": ..., "error": ...}; the path and error are null
// where they are empty.
Json to_json(const StoreStatus& status);

}  // namespace qx::desktop
