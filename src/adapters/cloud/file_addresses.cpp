/*
 * Picks file addresses out of API replies and passes them to the client's note_file_address. The
 * walkers look under fixed keys only, and skip members of an unexpected type without reporting
 * anything.
 */
#include "adapters/cloud/file_addresses.hpp"

#include <string_view>

namespace qx::adapters::cloud {
namespace {

// each_record: f on each object of the reply's "data" (or of the reply, without one), in order.
template <class F>
void each_record(const Json& reply, F&& f) {
  // Points into the reply, so nothing is copied. A "data" that is present but null is neither
  // object nor array, so f is not called.
  const Json* value = &reply;
  if (reply.is_object()) {
    auto data = reply.find("data");
    if (data != reply.end()) value = &*data;
  }
  if (value->is_object()) f(*value);
  if (value->is_array())
    for (const auto& e : *value)
      if (e.is_object()) f(e);
}

void note_member(const CloudClient& client, const Json& object, std::string_view key) {
  if (!object.is_object()) return;
  auto it = object.find(key);
  if (it != object.end() && it->is_string())
    client.note_file_address(it->get_ref<const std::string&>());
}

}  // namespace

void note_upload_files(const CloudClient& client, const Json& reply) {
  each_record(reply, [&](const Json& upload) { note_member(client, upload, "file_path"); });
}

void note_attachment_files(const CloudClient& client, const Json& reply) {
  each_record(reply, [&](const Json& record) {
    auto list = record.find("attachments");
    // A record without an attachment list is normal and adds nothing.
    if (list == record.end() || !list->is_array()) return;
    for (const auto& file : *list) note_member(client, file, "file_path");
  });
}

// Reads "url" from the top of the reply, with no step into "data".
void note_statement_file(const CloudClient& client, const Json& reply) {
  note_member(client, reply, "url");
}

}  // namespace qx::adapters::cloud
