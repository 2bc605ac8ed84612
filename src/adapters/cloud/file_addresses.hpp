// The members of the API's replies that name a file's place, and only those. The origins they
// name are the ones a document may later be fetched from (`CloudClient::may_fetch`); every other
// text of a reply (a cost centre's or an upload's name, a note, a message) is the users' own or
// the server's prose and never widens what is fetched.
//
//   QX_CO_TRY(Json reply, co_await send_query(..., "/vasp_uploads", ...));
//   note_upload_files(*client_, reply);
//
// The storage form's own address is noted where the form is read (`get_presigned_url`).
#pragma once

#include "adapters/cloud/cloud_client.hpp"
#include "common/json.hpp"

namespace qx::adapters::cloud {

// note_upload_files: the "file_path" of each upload record of an uploads reply: its "data" (one
// record or a list of them) when it has one, else the reply itself.
void note_upload_files(const CloudClient& client, const Json& reply);
// note_attachment_files: the "file_path" of each element of a record's "attachments" (the
// record is the reply's "data" when it has one, else the reply).
void note_attachment_files(const CloudClient& client, const Json& reply);
// note_statement_file: the "url" of a statement's download reply.
void note_statement_file(const CloudClient& client, const Json& reply);

}  // namespace qx::adapters::cloud
