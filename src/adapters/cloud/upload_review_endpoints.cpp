// The uploads port's review endpoints: the reviewer's actions on an upload, the staged
// document, the invoices and notes booked from uploads, and undoing or correcting a booking.
// Some actions name the upload rather than a record booked from it: they carry ("ref",
// "upload").
#include "adapters/cloud/file_addresses.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "common/text/white_space.hpp"

namespace qx::adapters::cloud {
namespace {

// Built afresh on each call because the senders take the pairs by value and move them on.
ports::QueryPairs ref_upload() { return {{"ref", "upload"}}; }

// The id is encoded but the action is appended as it is, so pass only fixed action names. Id "7"
// with "undo" gives "/vasp_uploads/7/undo"; without an action the path is "/vasp_uploads/7", the
// staged document itself.
std::string upload_path(std::string_view id, std::string_view action = {}) {
  std::string path = "/vasp_uploads/" + segment(id);
  if (!action.empty()) {
    path += '/';
    path += action;
  }
  return path;
}

// The kind picks the collection and only the id is encoded. Callers append a further action
// themselves, as change_approval_status and create_invoice_payment do.
std::string record_path(ports::ReviewKind kind, std::string_view id) {
  return "/" + std::string(ports::review_kind_collection(kind)) + "/" + segment(id);
}

// not_blank: the text, when given and more than white space.
bool not_blank(const std::optional<std::string>& text) {
  // The presence test guards the dereference after it. Nullopt, "" and "  " all count as blank; "
  // a " does not, and the text itself is left untrimmed.
  return text && !text::trim(*text).empty();
}

// Keeps the member in the body with an explicit null when there is no text. An empty string stays
// an empty string, so the two remain distinct to the cloud.
Json text_or_null(std::optional<std::string> text) {
  return text ? Json(std::move(*text)) : Json(nullptr);
}

}  // namespace

// Review actions

auto CloudUploadsGateway::hand_to_auditor(std::string token, std::int64_t company_id,
                                          std::string upload_id) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "POST",
                          upload_path(upload_id, "hand_to_auditor"), std::nullopt);
}

// The filters and paging are whatever the caller puts in the pairs; nothing is added or checked
// here, and the reply goes back whole.
auto CloudUploadsGateway::review_queue(std::string token, std::int64_t company_id,
                                       ports::QueryPairs query) -> R<Json> {
  co_return co_await send_query(std::move(token), company_id, "GET", "/vasp_uploads/review_queue",
                                std::move(query), std::nullopt);
}

auto CloudUploadsGateway::duplicate_decision(std::string token, std::int64_t company_id,
                                             std::string upload_id, std::string decision,
                                             std::optional<std::string> reason) -> R<Json> {
  Json body = Json::object();
  body["decision"] = std::move(decision);
  // The reason is present in the body either way: without one the member is null rather than
  // missing.
  body["reason"] = text_or_null(std::move(reason));
  co_return co_await send_query(std::move(token), company_id, "POST",
                                upload_path(upload_id, "duplicate_decision"), ref_upload(),
                                std::move(body));
}

auto CloudUploadsGateway::attach_to_existing(std::string token, std::int64_t company_id,
                                             std::string upload_id, bool replace_file) -> R<Json> {
  Json body = Json::object();
  // Sent for false as well as true, so the choice is explicit in each request.
  body["replace_file"] = replace_file;
  co_return co_await send(std::move(token), company_id, "POST",
                          upload_path(upload_id, "attach_to_existing"), std::move(body));
}

auto CloudUploadsGateway::adopt_party_gstin(std::string token, std::int64_t company_id,
                                            std::string upload_id, std::string party_id,
                                            std::string gstin, bool retype, bool typed) -> R<Json> {
  Json body = Json::object();
  body["party_id"] = std::move(party_id);
  body["gstin"] = std::move(gstin);
  // The two flags are sent differently: "retype" goes out with either value, while "typed" appears
  // only when true. A call with both false sends "retype": false and no "typed" member.
  body["retype"] = retype;
  if (typed) body["typed"] = true;
  co_return co_await send_query(std::move(token), company_id, "POST",
                                upload_path(upload_id, "adopt_party_gstin"), ref_upload(),
                                std::move(body));
}

auto CloudUploadsGateway::classification_answer(std::string token, std::int64_t company_id,
                                                std::string upload_id, std::string answer)
    -> R<Json> {
  Json body = Json::object();
  // The answer is passed on as given; it is not checked against a set of known answers here.
  body["answer"] = std::move(answer);
  co_return co_await send_query(std::move(token), company_id, "POST",
                                upload_path(upload_id, "classification_answer"), ref_upload(),
                                std::move(body));
}

auto CloudUploadsGateway::unlock_document(std::string token, std::int64_t company_id,
                                          std::string upload_id, std::string password,
                                          bool remember_password) -> R<Json> {
  Json body = Json::object();
  // The password goes in the body, not in the path or the query, and exactly as typed: trimming it
  // could change a password that begins or ends with a space.
  body["password"] = std::move(password);
  body["remember_password"] = remember_password;
  co_return co_await send(std::move(token), company_id, "POST", upload_path(upload_id, "unlock"),
                          std::move(body));
}

auto CloudUploadsGateway::reread_document(std::string token, std::int64_t company_id,
                                          std::string upload_id,
                                          std::optional<std::string> read_level,
                                          std::optional<std::string> note) -> R<Json> {
  Json body = Json::object();
  // This flag sets the request apart from retry_parsing, which posts to the same path with
  // "force_type" or with no body.
  body["reread"] = true;
  // A note goes only with a stronger read: without one the file is read exactly as before.
  if (not_blank(read_level)) {
    // Both texts are trimmed before sending: a level of " x " goes out as "x". The note's test is
    // nested in the level's, so a note given with a blank level is dropped and the body is just
    // {"reread": true}.
    body["read_level"] = std::string(text::trim(*read_level));
    if (not_blank(note)) body["reread_note"] = std::string(text::trim(*note));
  }
  co_return co_await send(std::move(token), company_id, "POST",
                          upload_path(upload_id, "retry_parsing"), std::move(body));
}

// Undo and corrections

auto CloudUploadsGateway::undo_preview(std::string token, std::int64_t company_id,
                                       std::string upload_id) -> R<Json> {
  // A GET that asks about the undo; undo_review is the call that posts it. Nothing here makes a
  // caller ask first.
  co_return co_await send(std::move(token), company_id, "GET",
                          upload_path(upload_id, "undo_preview"), std::nullopt);
}

auto CloudUploadsGateway::undo_review(std::string token, std::int64_t company_id,
                                      std::string upload_id, std::optional<std::string> note)
    -> R<Json> {
  std::optional<Json> body;
  // A blank note leaves the body at nullopt, so the POST carries none. The blank test looks at a
  // trimmed view, but the note is sent untrimmed: " wrong party " keeps its outer spaces.
  if (not_blank(note)) body = Json{{"note", std::move(*note)}};  // sent as typed
  co_return co_await send(std::move(token), company_id, "POST", upload_path(upload_id, "undo"),
                          std::move(body));
}

// Asks only; correct_booking posts the correction and does not make this call itself, so the order
// is up to the caller.
auto CloudUploadsGateway::correction_eligibility(std::string token, std::int64_t company_id,
                                                 std::string upload_id) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "GET",
                          upload_path(upload_id, "correction_eligibility"), std::nullopt);
}

auto CloudUploadsGateway::correct_booking(std::string token, std::int64_t company_id,
                                          std::string upload_id, Json body) -> R<Json> {
  // The body is the caller's own, passed through without adding or checking members.
  co_return co_await send(std::move(token), company_id, "POST", upload_path(upload_id, "correct"),
                          std::move(body));
}

auto CloudUploadsGateway::set_account_override(std::string token, std::int64_t company_id,
                                               std::string upload_id, std::string line_role,
                                               std::string account_id) -> R<Json> {
  // One role and one account per call, so changing several lines takes several calls.
  Json body = Json::object();
  body["line_role"] = std::move(line_role);
  body["account_id"] = std::move(account_id);
  co_return co_await send_query(std::move(token), company_id, "PUT",
                                upload_path(upload_id, "account_overrides"), ref_upload(),
                                std::move(body));
}

// Invoices, notes and the staged document

auto CloudUploadsGateway::delete_invoice(std::string token, std::int64_t company_id,
                                         ports::ReviewKind kind, std::string id) -> R<Json> {
  // The reply goes back whole here, while get_invoice and save_invoice unwrap "data".
  co_return co_await send(std::move(token), company_id, "DELETE", record_path(kind, id),
                          std::nullopt);
}

auto CloudUploadsGateway::get_invoice(std::string token, std::int64_t company_id,
                                      ports::ReviewKind kind, std::string id) -> R<Json> {
  QX_CO_TRY(Json reply, co_await send(std::move(token), company_id, "GET", record_path(kind, id),
                                      std::nullopt));
  // Must run before unwrap_data, because the reply is moved from on the next line and its
  // attachments could no longer be read.
  note_attachment_files(*client_, reply);
  co_return unwrap_data(std::move(reply));
}

auto CloudUploadsGateway::prefetch_invoices(std::string token, std::int64_t company_id,
                                            ports::ReviewKind kind, std::vector<std::string> ids)
    -> R<std::vector<Json>> {
  // No ids means no request: the answer is an empty list at once. Without this the query would
  // carry no ids to narrow it.
  if (ids.empty()) co_return std::vector<Json>{};
  ports::QueryPairs query;
  // One pair per id under the same name, so ids 3 and 5 make two "ids[]" entries. This relies on
  // the query being a list of pairs; a map would keep just one of them.
  for (auto& id : ids) query.emplace_back("ids[]", std::move(id));
  QX_CO_TRY(Json reply, co_await send_query(
                            std::move(token), company_id, "GET",
                            "/" + std::string(ports::review_kind_collection(kind)) + "/bulk_show",
                            std::move(query), std::nullopt));
  // The shape is checked after unwrapping, so it is the content under "data" that has to be a
  // list.
  Json data = unwrap_data(std::move(reply));
  // A reply of another shape cannot say which records exist: an error, never "none of them"
  // (the parked-link check would drop the links of records the cloud still has).
  if (!data.is_array())
    co_return fail(ports::CloudError::decode("bulk_show: the answer is not a list"));
  // The records come out in the reply's order, and they are not matched against the ids asked for.
  // With 3 ids and 2 records returned the result has 2 entries, so callers must identify each
  // record by its content, not by its position.
  std::vector<Json> out;
  for (auto& item : data) out.push_back(std::move(item));
  co_return out;
}

auto CloudUploadsGateway::save_invoice(std::string token, std::int64_t company_id,
                                       ports::ReviewKind kind, std::string id, Json body)
    -> R<Json> {
  // The whole body is the caller's; the record under "data" in the reply is what the caller gets
  // back.
  QX_CO_TRY(Json reply, co_await send(std::move(token), company_id, "PUT", record_path(kind, id),
                                      std::move(body)));
  co_return unwrap_data(std::move(reply));
}

auto CloudUploadsGateway::set_invoice_client(std::string token, std::int64_t company_id,
                                             std::string invoice_id, std::string client_name,
                                             std::optional<std::string> client_gst) -> R<Json> {
  Json body = Json::object();
  body["client_name"] = std::move(client_name);
  // Without a number the member is sent as null, not left out.
  body["client_gst"] = text_or_null(std::move(client_gst));
  // The collection is fixed in the path, which is why this method takes no kind, unlike its
  // neighbours.
  QX_CO_TRY(Json reply, co_await send(std::move(token), company_id, "PATCH",
                                      "/sales_invoices/" + segment(invoice_id) + "/set_client",
                                      std::move(body)));
  co_return unwrap_data(std::move(reply));
}

auto CloudUploadsGateway::change_approval_status(std::string token, std::int64_t company_id,
                                                 ports::ReviewKind kind, std::string id,
                                                 std::string status) -> R<Json> {
  Json body = Json::object();
  // The status text is forwarded unchecked. This one changes a booked record;
  // review_staged_document sends a status for an upload, under "review_status".
  body["approval_status"] = std::move(status);
  QX_CO_TRY(Json reply,
            co_await send(std::move(token), company_id, "PATCH",
                          record_path(kind, id) + "/change_approval_status", std::move(body)));
  co_return unwrap_data(std::move(reply));
}

auto CloudUploadsGateway::get_staged_document(std::string token, std::int64_t company_id,
                                              std::string upload_id) -> R<Json> {
  // With no action, the path is the upload itself. The "ref" pair goes along on each staged
  // document call, so reading, updating and reviewing all name the upload in the same way.
  QX_CO_TRY(Json reply, co_await send_query(std::move(token), company_id, "GET",
                                            upload_path(upload_id), ref_upload(), std::nullopt));
  co_return unwrap_data(std::move(reply));
}

auto CloudUploadsGateway::update_staged_document(std::string token, std::int64_t company_id,
                                                 std::string upload_id, Json body) -> R<Json> {
  // Same path and pair as get_staged_document with PATCH in place of GET, so the document read is
  // the one changed. No version is added here; one would have to be in the caller's body.
  QX_CO_TRY(Json reply, co_await send_query(std::move(token), company_id, "PATCH",
                                            upload_path(upload_id), ref_upload(), std::move(body)));
  co_return unwrap_data(std::move(reply));
}

auto CloudUploadsGateway::review_staged_document(std::string token, std::int64_t company_id,
                                                 std::string upload_id, std::string status,
                                                 std::optional<std::string> expected_version)
    -> R<Json> {
  Json body = Json::object();
  body["review_status"] = std::move(status);
  // An absent or empty version is left out, so the request then states no expectation about which
  // version it acts on.
  if (expected_version && !expected_version->empty())
    body["expected_version"] = std::move(*expected_version);
  // The whole reply: a booking answers the new record's id and slug at its top level.
  co_return co_await send_query(std::move(token), company_id, "PATCH",
                                upload_path(upload_id, "review"), ref_upload(), std::move(body));
}

auto CloudUploadsGateway::create_invoice_payment(std::string token, std::int64_t company_id,
                                                 ports::ReviewKind kind, std::string invoice_id,
                                                 Json payment) -> R<Json> {
  Json body = Json::object();
  // The payment is nested one level down: a caller passes {"amount": 5} and the body becomes
  // {"payment": {"amount": 5}}. Passing an object already wrapped would nest it twice.
  body["payment"] = std::move(payment);
  // The result is the content under "data" of this reply; the invoice is not read again.
  QX_CO_TRY(Json reply,
            co_await send(std::move(token), company_id, "POST",
                          record_path(kind, invoice_id) + "/create_payment", std::move(body)));
  co_return unwrap_data(std::move(reply));
}

}  // namespace qx::adapters::cloud
