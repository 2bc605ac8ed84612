// FakeStorage: the object store behind presigned upload forms and signed document links, on
// 127.0.0.1. A form posted to "/" with a "key" field (and the "policy" the cloud's form
// carries) stores its "file" part under that key; GET "/<key>" serves it back with its
// content type. A second form with the same key replaces the first, as a real store does.
//
//   FakeStorage storage;
//   cloud.with_state([&](auto& s) { s.area<FakeUploadsState>().storage_url = storage.url(); });
//   ... upload through a presigned form ...
//   auto stored = storage.object("acme/vasp-uploads-invoices/42/bill.pdf");
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "testing/loopback_http_server.hpp"

namespace qx::testing {

// upload_key_has_shape: the shape the service gives an uploaded file's key and checks on every
// key it is handed: four non-empty segments joined by "/", the second "vasp-uploads-invoices"
// ("acme/vasp-uploads-invoices/42/3f2a-bill.pdf").
inline bool upload_key_has_shape(std::string_view key) {
  std::size_t segments = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = key.find('/', start);
    const std::string_view part =
        key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (++segments == 2 && part != "vasp-uploads-invoices") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments == 4;
}

struct StoredObject {
  std::string bytes;
  std::string file_name;
  std::string content_type;
};

class FakeStorage {
 public:
  // The policy value a presigned form must carry; a form without it is refused (403, XML).
  static constexpr const char* kPolicy = "fake-policy";

  FakeStorage();
  std::string url() const { return server_.base_url() + "/"; }
  LoopbackHttpServer& server() { return server_; }

  std::optional<StoredObject> object(const std::string& key) const;
  std::size_t object_count() const;
  // link: the download address of a stored key.
  std::string link(const std::string& key) const { return server_.base_url() + "/" + key; }
  // put: an object as if a form had stored it.
  void put(const std::string& key, StoredObject object);

 private:
  LoopbackHttpServer server_;
  mutable std::mutex mu_;
  std::map<std::string, StoredObject> objects_;
};

}  // namespace qx::testing
