// The push side of the stateful integrations fake: session starts, watermark updates and the
// deletion of record batches by key, as the integrations service answers them.

#include <rapidjson/reader.h>
#include <simdjson.h>

#include <charconv>
#include <ctime>

#include "common/json/tape.hpp"
#include "testing/fake_cloud_link.hpp"

namespace qx::testing {
namespace {

using nlohmann::json;

// Turns each "%XX" into the byte its two hex digits name, so "a%2Fb" gives "a/b". A '%' with fewer
// than two characters after it is copied as it stands, and so is a '+'.
std::string percent_decoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The held set is grown to this size once: under the standard default load factor of 1, reserving
// 131072 elements gives at least as many buckets, so the bucket_count test is false from then on.
constexpr std::size_t kHeldRoom = std::size_t{1} << 17;

ScriptedReply invalid(const std::string& detail) {
  return {.status = 422, .body = json{{"code", "invalid"}, {"detail", detail}}.dump()};
}

// RecordsPostHandler: the streaming reader's events, kept only where they name the batch (the
// top object's values) or a record (the scalars of each object of the "records" array). A key
// given twice keeps its last value, as a tree would.
struct RecordsPostHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RecordsPostHandler> {
  explicit RecordsPostHandler(FakeCloudLink::RecordsPost& out) : out(out) {}
  FakeCloudLink::RecordsPost& out;
  // Counts open arrays and objects together: 1 is inside the top value, 2 inside the "records"
  // array, 3 inside one of its objects. Values nested deeper in a record are at 4 or more and are
  // not kept.
  int depth = 0;
  bool top_object = false, has_key = false, has_records = false;
  bool in_records = false, in_record = false;
  // The last key seen at depth 1 or directly in a record. Keys of deeper objects do not overwrite
  // it.
  std::string key;

  using Record = FakeCloudLink::RecordsPost::Record;
  // Null outside a record and inside a value nested in one. The depth alone is not enough, as an
  // object two levels down under some other top key also has depth 3.
  Record* record() { return depth == 3 && in_record ? &out.records.back() : nullptr; }
  // top: a value of the top object begins; `string` when it is a string.
  void top(bool string) {
    // Each value event calls this before it changes the depth, so that a repeated key overrides
    // the earlier verdict: "records":[...] followed by "records":3 ends with has_records false.
    if (depth != 1) return;
    if (key == "batch_key") has_key = string;
    if (key == "records") has_records = false;
  }
  bool scalar() {
    top(false);
    return true;
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    const std::string_view v(s, n);
    top(true);
    if (depth == 1) {
      if (key == "batch_key") out.batch_key = v;
      if (key == "session_id") out.session_id = v;
      if (key == "resource_type") out.resource_type = v;
    } else if (auto* r = record()) {
      if (key == "guid") r->guid = std::string(v);
      if (key == "kind") r->kind = std::string(v);
      // Only the opening of the XML matters here, to tell a sale from other vouchers when
      // push_route names the record.
      if (key == "xml") r->sale_xml = v.starts_with("<Sale");
    }
    return true;
  }
  bool integer(std::int64_t v) {
    if (auto* r = record(); r && key == "code") r->code = v;
    return scalar();
  }
  bool Int(int v) { return integer(v); }
  bool Uint(unsigned v) { return integer(v); }
  bool Int64(std::int64_t v) { return integer(v); }
  bool Uint64(std::uint64_t v) {
    // The reader also reports positive values that need more than 32 bits but fit the signed range
    // through Uint64. Those are kept; 18446744073709551615 does not fit and leaves an earlier code
    // of 5 in place.
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) return integer(static_cast<std::int64_t>(v));
    return scalar();
  }
  bool Bool(bool v) {
    if (auto* r = record(); r && key == "is_deleted") r->deleted = v;
    return scalar();
  }
  // Null, floating and raw numbers keep nothing, but they must still reach top(): "batch_key":null
  // after a string key has to clear has_key.
  bool Null() { return scalar(); }
  bool Double(double) { return scalar(); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return scalar(); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    // Without this test, the inner keys of a nested value could pass for keys of the record or of
    // the top object.
    if (depth == 1 || record()) key.assign(s, n);
    return true;
  }
  bool StartObject() {
    top(false);
    if (depth == 0) top_object = true;
    // Only objects directly in the array open a record; an object in an array inside "records"
    // starts at depth 3 and is passed over.
    if (depth == 2 && in_records) {
      out.records.emplace_back();
      in_record = true;
    }
    ++depth;
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    if (--depth == 2) in_record = false;
    return true;
  }
  bool StartArray() {
    // Must come before the block below: top() clears has_records for this key, and the block then
    // sets it again because the value is an array.
    top(false);
    if (depth == 1 && key == "records") {
      // A second "records" array replaces the first, so its records are not added to the earlier
      // ones.
      out.records.clear();
      in_records = has_records = true;
    }
    ++depth;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    if (--depth == 1) in_records = false;
    return true;
  }
};

// QuickRead: the same reading through simdjson's whole-document parser, several times faster on
// a post of half a megabyte. It answers only for a text it reads exactly as the streaming reader
// would: simdjson refuses every text that reader refuses, save a few numbers that the text is
// then looked over for (Tape::quick_refused); a record "code" that simdjson reads as a
// floating-point number ("-0" among them) is left to the streaming reader as well. For any text
// it does not answer, the streaming reader decides.
struct QuickRead {
  FakeCloudLink::RecordsPost& out;
  // floats: some number was read as floating point, so the text needs the second look. zero: one
  // of them came out as 0.0, as 0e400 may. unsure: a record's code was a float, so the streaming
  // reader must decide.
  bool floats = false, zero = false, unsure = false;

  void number_seen(simdjson::dom::element v) {
    if (v.type() != simdjson::dom::element_type::DOUBLE) return;
    floats = true;
    if (double(v) == 0.0) zero = true;
  }
  // scan: notes the floating-point numbers of a value the reading does not keep.
  void scan(simdjson::dom::element v) {
    using T = simdjson::dom::element_type;
    switch (v.type()) {
      case T::ARRAY:
        for (auto e : simdjson::dom::array(v)) scan(e);
        break;
      case T::OBJECT:
        // The walk goes through values nobody keeps, because one number the streaming reader
        // refuses, however deep, makes the whole text refused.
        for (auto f : simdjson::dom::object(v)) scan(f.value);
        break;
      default:
        number_seen(v);
    }
  }
  void record(simdjson::dom::object o) {
    using T = simdjson::dom::element_type;
    // The record is added before its fields are read, so an object with no known field still
    // counts as a record, as it does in the streaming handler.
    auto& r = out.records.emplace_back();
    for (auto f : o) {
      const auto v = f.value;
      const std::string_view k = f.key;
      switch (v.type()) {
        case T::STRING: {
          const std::string_view text(v);
          if (k == "guid") r.guid = std::string(text);
          if (k == "kind") r.kind = std::string(text);
          if (k == "xml") r.sale_xml = text.starts_with("<Sale");
          break;
        }
        case T::INT64:
          // Assigning on every match gives the last value of a repeated key: "code":3,"code":4
          // leaves 4. A value of another type, such as a string, leaves the code alone, as in the
          // handler.
          if (k == "code") r.code = std::int64_t(v);
          break;
        case T::UINT64:
          break;  // beyond the signed range: the code stays as it was
        case T::DOUBLE:
          // The two readers may differ on such a number: "-0" is a float here, yet the streaming
          // reader gives the integer 0. The flag makes read() give up on the text.
          if (k == "code") unsure = true;
          number_seen(v);
          break;
        case T::BOOL:
          if (k == "is_deleted") r.deleted = bool(v);
          break;
        default:
          scan(v);
      }
    }
  }
  // read: true when the text was read here (out then holds what the streaming reader gives).
  bool read(const std::string& body) {
    // Kept per thread so its buffers are reused from post to post. The elements point into the
    // parser and last only until its next parse, so the strings wanted are copied into out.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    // Covers broken JSON and also texts the streaming reader accepts, such as bytes that are not
    // UTF-8 or an integer beyond 64 bits, so a failure here is not yet a verdict on the post.
    if (parser.parse(body.data(), body.size()).get(root) != simdjson::SUCCESS) return false;
    bool top_object = false, has_key = false, has_records = false;
    if (root.type() == simdjson::dom::element_type::OBJECT) {
      top_object = true;
      for (auto f : simdjson::dom::object(root)) {
        const std::string_view k = f.key;
        const auto v = f.value;
        const bool string = v.type() == simdjson::dom::element_type::STRING;
        if (k == "batch_key") has_key = string;
        // Cleared for every "records" value and set again only in the array branch, which matches
        // what top() and StartArray do together.
        if (k == "records") has_records = false;
        if (string) {
          const std::string_view text(v);
          if (k == "batch_key") out.batch_key = text;
          if (k == "session_id") out.session_id = text;
          if (k == "resource_type") out.resource_type = text;
        } else if (k == "records" && v.type() == simdjson::dom::element_type::ARRAY) {
          out.records.clear();
          has_records = true;
          for (auto e : simdjson::dom::array(v)) {
            if (e.type() == simdjson::dom::element_type::OBJECT)
              record(simdjson::dom::object(e));
            else
              scan(e);
          }
        } else {
          scan(v);
        }
      }
    } else {
      scan(root);
    }
    // By now out may be partly filled, so a caller must drop it when false is returned.
    if (unsure) return false;
    // The text is gone through a second time only when a floating-point number was seen; a post of
    // integers and strings skips that cost.
    if (floats) {
      qx::json::Tape look;
      look.source = body;
      if (look.quick_refused(zero)) return false;
    }
    // True from read() means "decided here", not "valid": {"batch_key":1,"records":[]} returns
    // true with well_formed false.
    out.well_formed = top_object && has_key && has_records;
    if (!out.well_formed) out.records.clear();
    return true;
  }
};

}  // namespace

// Tries the quick reader first and falls back to the streaming one. Each fills its own
// RecordsPost, so nothing from an abandoned quick reading leaks into the result.
FakeCloudLink::RecordsPost FakeCloudLink::read_records_post(const std::string& body) {
  {
    RecordsPost quick;
    if (QuickRead{quick}.read(body)) return quick;
  }
  RecordsPost out;
  RecordsPostHandler h(out);
  rapidjson::Reader reader;
  rapidjson::StringStream in(body.c_str());
  // The default parse flags refuse anything but white space after the root value, so "{...} x"
  // fails, and they do not check the encoding of strings, so bytes that are not UTF-8 pass.
  const bool parsed = !reader.Parse(in, h).IsError();
  out.well_formed = parsed && h.top_object && h.has_key && h.has_records;
  // The handler may have collected records before the error or before a later "records" value that
  // is no array; a post that is not well formed shows none.
  if (!out.well_formed) out.records.clear();
  return out;
}

// Both marks are replaced, and nullopt clears one. The integration must exist, as at() throws for
// an unknown id.
void FakeCloudLink::set_watermarks(std::int64_t integration_id, std::optional<std::int64_t> master,
                                   std::optional<std::int64_t> voucher) {
  std::lock_guard lk(mu_);
  auto& i = integrations_.at(integration_id);
  i.watermark_master = master;
  i.watermark_voucher = voucher;
}

// The refusal answers every watermark PATCH, leaving the marks untouched, until take_watermarks()
// lifts it.
void FakeCloudLink::refuse_watermarks(int status, const std::string& code,
                                      const std::string& detail) {
  std::lock_guard lk(mu_);
  watermark_refusal_ = Failure{.code = code, .detail = detail, .status = status};
}

void FakeCloudLink::take_watermarks() {
  std::lock_guard lk(mu_);
  watermark_refusal_.reset();
}

// A share of 0 turns the failures off, and 1 fails every post except the one let through after
// three failures in a row for a key. Setting the seed restarts the draws, but the counts of
// failures in a row are kept.
void FakeCloudLink::fail_records_randomly(double share, std::uint64_t seed,
                                          std::chrono::milliseconds late) {
  std::lock_guard lk(mu_);
  record_failure_share_ = share;
  record_failure_state_ = seed;
  record_late_ = late;
}

void FakeCloudLink::hold_dispatches(bool on) {
  std::lock_guard lk(mu_);
  hold_dispatches_ = on;
  // Set whether holding is turned on or off, so a status given through hold_dispatches_as() does
  // not outlast the next call here.
  held_status_ = "queued";
}

void FakeCloudLink::finish_on_cancel(bool on) {
  std::lock_guard lk(mu_);
  finish_on_cancel_ = on;
}

void FakeCloudLink::hold_dispatches_as(const std::string& status) {
  std::lock_guard lk(mu_);
  hold_dispatches_ = true;
  held_status_ = status;
}

// The ids are in the form the import gives them, such as "voucher:5002" or "removed voucher:5002".
// They are checked when a batch is first imported, so a batch already stored keeps its result. The
// last `unnamed` refusals count as failed but get no entry in "errors".
void FakeCloudLink::refuse_records(std::set<std::string> ids, std::size_t unnamed) {
  std::lock_guard lk(mu_);
  refused_records_ = std::move(ids);
  refused_unnamed_ = unnamed;
}

// Unlike refusals, warnings are looked up each time a reply is built, so a change here also shows
// in later answers about a stored batch, replays apart.
void FakeCloudLink::warn_records(std::set<std::string> ids, bool named) {
  std::lock_guard lk(mu_);
  warned_records_ = std::move(ids);
  warned_named_ = named;
}

// Records with these ids are counted as skipped and are not added to the held set.
void FakeCloudLink::hold_newer_copies(std::set<std::string> ids) {
  std::lock_guard lk(mu_);
  newer_copies_ = std::move(ids);
}

void FakeCloudLink::records_latency(std::chrono::milliseconds latency) {
  std::lock_guard lk(mu_);
  records_latency_ = latency;
}

// The ids of all batches still stored, with refused, skipped and "removed ..." ones among them. A
// batch taken out by DELETE no longer contributes, and an unknown integration gives an empty set.
std::set<std::string> FakeCloudLink::accepted_guids(std::int64_t integration_id) const {
  std::lock_guard lk(mu_);
  std::set<std::string> out;
  auto it = integrations_.find(integration_id);
  if (it == integrations_.end()) return out;
  for (const auto& [key, b] : it->second.batches) out.insert(b.guids.begin(), b.guids.end());
  return out;
}

// Matches the path below the integration and the method, and gives nullopt when no push route
// fits. It takes no lock itself, though it changes the state that the setters guard with mu_.
// `post`, when given, stands for the already read body of a records post and must come from the
// same request.
std::optional<ScriptedReply> FakeCloudLink::push_route(Integration& i, const RecordedRequest& req,
                                                       const std::string& rest,
                                                       const RecordsPost* post) {
  if (rest == "sessions" && req.method == "POST") {
    auto body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("session_id"))
      return invalid("session_id missing");
    i.sessions.push_back(body);
    return ScriptedReply{.status = 201, .body = json{{"session_id", body["session_id"]}}.dump()};
  }
  if (rest == "watermark" && req.method == "PATCH") {
    // Checked before the body is parsed, so even a malformed PATCH gets the scripted refusal.
    if (watermark_refusal_)
      return ScriptedReply{
          .status = watermark_refusal_->status,
          .body = json{{"code", watermark_refusal_->code}, {"detail", watermark_refusal_->detail}}
                      .dump()};
    auto body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return invalid("body is not JSON");
    // Each mark is taken on its own, and only from an integer; an absent, null or text value
    // leaves it as it was.
    if (body.contains("last_synced_alterid_master") &&
        body["last_synced_alterid_master"].is_number_integer())
      i.watermark_master = body["last_synced_alterid_master"].get<std::int64_t>();
    if (body.contains("last_synced_alterid_voucher") &&
        body["last_synced_alterid_voucher"].is_number_integer())
      i.watermark_voucher = body["last_synced_alterid_voucher"].get<std::int64_t>();
    return config_reply(i);
  }
  // "sessions/" has 9 characters and "/finish" 7, so a length above 16 means the session id is not
  // empty. In "sessions/s-1/finish", 19 long, substr(9, 3) gives "s-1".
  if (rest.rfind("sessions/", 0) == 0 && rest.size() > 16 &&
      rest.substr(rest.size() - 7) == "/finish" && req.method == "POST") {
    auto body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return invalid("body is not JSON");
    body["_session_id"] = rest.substr(9, rest.size() - 16);
    i.finished_sessions.push_back(std::move(body));
    return ScriptedReply{.status = 200, .body = "{}"};
  }
  // A replay answers the stored result of the dispatch that imported the batch (its status,
  // counts and errors), marked as a replay of that dispatch's session.
  auto dispatch_reply = [&](const std::string& key, const Integration::Batch& b, bool replay) {
    // Every reply gets a new dispatch id, also for a batch posted before. All ids handed out stay
    // mapped to their key, so named_batch can find the batch by any of them.
    const auto dispatch_id = static_cast<std::int64_t>(next_dispatch_id_++);
    i.dispatches[dispatch_id] = key;
    const std::size_t refused = b.refused.size();
    // Every id of a batch falls into exactly one count, so "created" is what remains. Three new
    // records with one refused give created 2, failed 1 and status "partial", while
    // accepted_records is still 3.
    json d = {{"dispatch_id", dispatch_id},
              {"batch_key", key},
              {"resource_type", b.resource_type},
              {"status", refused > 0 ? "partial" : "completed"},
              {"accepted_records", b.guids.size()},
              {"attempt_no", b.posts},
              {"counts",
               {{"created", b.guids.size() - b.updated - b.deleted - refused - b.kept_newer},
                {"updated", b.updated},
                {"deleted", b.deleted},
                {"failed", refused},
                {"skipped", b.kept_newer}}},
              {"replayed", replay}};
    if (refused > 0) {
      json errors = json::array();
      // Written as a sum because refused - refused_unnamed_ would wrap when more are unnamed than
      // refused. With 3 refused and 1 unnamed, two errors are listed; with 5 unnamed, the array is
      // empty but still sent.
      for (std::size_t k = 0; k + refused_unnamed_ < refused; ++k) {
        const std::string& id = b.refused[k];
        // A refusal that is named needs an id of the form kind:code, since stoll reads the part
        // after the colon.
        const auto colon = id.find(':');
        errors.push_back({{"busy_kind", id.substr(0, colon)},
                          {"busy_code", std::stoll(id.substr(colon + 1))},
                          {"message", "refused by the service"},
                          {"kind", "failed"}});
      }
      d["errors"] = std::move(errors);
    }
    json warnings = json::array();
    // A replay carries no warnings, even for ids that are still on the warned list.
    for (const auto& id : replay ? std::vector<std::string>{} : b.guids) {
      if (!warned_records_.contains(id)) continue;
      json w = {{"code", "gstin_unverified"},
                {"message", "The GSTIN could not be verified."},
                {"resource_type", b.resource_type}};
      if (warned_named_) {
        const auto colon = id.find(':');
        w["busy_kind"] = id.substr(0, colon);
        w["busy_code"] = std::stoll(id.substr(colon + 1));
      }
      warnings.push_back(std::move(w));
    }
    if (!warnings.empty()) d["warnings"] = std::move(warnings);
    if (replay) {
      d["replayed_from_session_id"] = b.session_id;
      d["replayed_at"] = b.imported_at;
    }
    return d;
  };
  if (rest == "records" && req.method == "POST") {
    RecordsPost read;
    if (!post) read = read_records_post(req.body);
    const RecordsPost& body = post ? *post : read;
    if (!body.well_formed) return invalid("batch_key and records are required");
    const std::string& key = body.batch_key;
    enum { Normal, Refuse, Late, CutOff } mode = Normal;
    // After three failures in a row for one key the next post goes through without a draw, so a
    // client that keeps retrying gets its batch in.
    if (record_failure_share_ > 0 && record_failures_in_a_row_[key] < 3) {
      // splitmix64: the same seed gives the same failures.
      std::uint64_t z = (record_failure_state_ += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      // The remainder gives a fraction from 0 to 0.999999: with a share of 0.25, a remainder of
      // 249999 fails and 250000 passes. The same number modulo 3 then picks the kind of failure.
      if (static_cast<double>(z % 1000000) / 1e6 < record_failure_share_)
        mode = z % 3 == 0 ? Refuse : z % 3 == 1 ? Late : CutOff;
    }
    record_failures_in_a_row_[key] = mode == Normal ? 0 : record_failures_in_a_row_[key] + 1;
    // Refuse leaves before anything is stored, so a retry is a first import. Late and CutOff spoil
    // only the reply: the batch is imported, and a retry meets the stored result.
    if (mode == Refuse)
      return ScriptedReply{.status = 500,
                           .body = json{{"code", "server_error"}, {"detail", "try later"}}.dump()};
    const std::string& session = body.session_id;
    // Only the first post of a key imports its records. The records of a later post with that key
    // are ignored, whatever they hold.
    auto [it, fresh] = i.batches.try_emplace(key);
    auto& b = it->second;
    if (fresh) {
      b.session_id = session;
      const std::time_t at = std::time(nullptr);
      std::tm utc{};
      gmtime_r(&at, &utc);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
      b.imported_at = text;
      b.resource_type = body.resource_type;
      for (const auto& r : body.records) {
        // A GUID takes precedence, and the deleted flag is then not looked at. A record with
        // neither a GUID nor both kind and code is dropped and enters no count.
        if (r.guid) {
          b.guids.push_back(*r.guid);
        } else if (r.kind && r.code) {
          // A Busy record: named by its kind and code, a receipt of a cash sale apart.
          std::string id = *r.kind + ":" + std::to_string(*r.code);
          if (key.find("-invoice_payment-") != std::string::npos && r.sale_xml)
            id = "receipt:" + std::to_string(*r.code);
          // In a journal entry batch, master 12 becomes "opening:12", which keeps it apart from
          // "master:12" of other batches in the held set.
          if (key.find("-journal_entry-") != std::string::npos && *r.kind == "master")
            id = "opening:" + std::to_string(*r.code);
          // Done after the renaming, so that cutting the prefix off again gives exactly the name
          // under which the record was held.
          if (r.deleted) id = "removed " + id;
          b.guids.push_back(std::move(id));
        }
      }
      for (const auto& g : b.guids) ++i.received[g];
      // Room for a first push of a large book at once: growing the set a batch at a time
      // rehashed every GUID held at each doubling.
      if (i.held_guids.bucket_count() < kHeldRoom) i.held_guids.reserve(kHeldRoom);
      // A record the service already holds (an edited voucher sent again) is updated, not
      // created; a removal deletes what it holds and counts as deleted.
      constexpr std::string_view kRemoved = "removed ";
      for (const auto& g : b.guids) {
        // Refusal comes first and a newer copy second; either way the held set stays unchanged, so
        // a removal that is refused removes nothing.
        if (refused_records_.contains(g)) {
          b.refused.push_back(g);
          continue;
        }
        if (newer_copies_.contains(g)) {
          ++b.kept_newer;
          continue;
        }
        if (g.starts_with(kRemoved)) {
          // "removed voucher:5001" erases "voucher:5001", so a later import of that voucher counts
          // as created again. The removal counts as deleted even when nothing was held.
          i.held_guids.erase(g.substr(kRemoved.size()));
          ++b.deleted;
        } else {
          // insert reports false for an id already held, and that makes an update. An id given
          // twice in one new batch is therefore one created and one updated.
          b.updated += i.held_guids.insert(g).second ? 0 : 1;
        }
      }
      // Fresh batches are counted only while stall_at_ is set, and the equality trips on one exact
      // batch. That batch is already imported when its key is noted.
      if (stall_at_ && ++fresh_batches_ == *stall_at_) {
        stall_tripped_ = true;
        stalled_key_ = key;
      }
    }
    ++b.posts;
    // The same key from the same session is a plain repeat: it raises attempt_no but is not marked
    // as replayed. Only another session makes it a replay.
    const bool replay = !fresh && b.session_id != session;
    json reply_json = dispatch_reply(key, b, replay);
    // Only the answer is held back. The import above has taken place, so once the hold is lifted a
    // GET gives the real status and counts.
    if (hold_dispatches_) {
      reply_json["status"] = held_status_;
      reply_json.erase("counts");
    }
    std::string text = reply_json.dump();
    ScriptedReply reply{.status = 200, .body = text, .delay = records_latency_};
    // Replaces the usual latency and is not added to it.
    if (mode == Late) reply.delay = record_late_;
    // Half of an object's text lacks its closing brace, so the client gets status 200 with a body
    // that does not parse.
    if (mode == CutOff) reply.body = text.substr(0, text.size() / 2);
    return reply;
  }
  const std::string prefix = "records/";
  // A Busy integration names a posted batch by the dispatch id the post answered, a Tally one
  // by its batch key.
  auto named_batch = [&](const std::string& name) -> std::pair<std::string, std::int64_t> {
    if (i.type != "busy") return {name, std::atoll(name.c_str())};
    std::int64_t id = 0;
    // The whole name must be a number: "12x" stops before the end and yields an empty key with id
    // 0. A number no reply gave out yields an empty key but keeps the number as id.
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (ec != std::errc() || end != name.data() + name.size()) return {"", 0};
    auto found = i.dispatches.find(id);
    return {found == i.dispatches.end() ? "" : found->second, id};
  };
  constexpr std::string_view kCancel = "/cancel";
  // The length test ensures a name between the two parts: "records/42/cancel" has 17 characters,
  // more than 8 + 7, and the name is "42".
  if (i.type == "busy" && rest.rfind(prefix, 0) == 0 && req.method == "POST" &&
      rest.ends_with(kCancel) && rest.size() > prefix.size() + kCancel.size()) {
    const auto [key, id] = named_batch(
        percent_decoded(rest.substr(prefix.size(), rest.size() - prefix.size() - kCancel.size())));
    auto it = i.batches.find(key);
    if (it == i.batches.end())
      return ScriptedReply{.status = 404,
                           .body = json{{"code", "not_found"}, {"detail", "no such batch"}}.dump()};
    // A dispatch still held is cancelled; a finished one is answered as it stands.
    json d = dispatch_reply(key, it->second, false);
    // dispatch_reply has just given out a new id; the caller must see the one it asked to cancel.
    d["dispatch_id"] = id;
    // The cancellation is not stored: the batch and the hold stay, so a GET afterwards still
    // answers with the held status.
    if (hold_dispatches_ && !finish_on_cancel_) {
      d["status"] = "cancelled";
      d.erase("counts");
    }
    return ScriptedReply{.status = 200, .body = d.dump()};
  }
  // The slash is looked for before decoding, so a batch key that contains one can be named with
  // "%2F".
  if (rest.rfind(prefix, 0) == 0 && rest.find('/', prefix.size()) == std::string::npos) {
    const auto [key, dispatch_id] = named_batch(percent_decoded(rest.substr(prefix.size())));
    auto it = i.batches.find(key);
    if (req.method == "DELETE") {
      // Noted before the lookup, so attempts on unknown batches are listed too.
      i.deleted_batches.push_back(key);
      if (it == i.batches.end())
        return ScriptedReply{
            .status = 404, .body = json{{"code", "not_found"}, {"detail", "no such batch"}}.dump()};
      // The held set is left as it is: posting the same key again is a fresh import, but records
      // still held from before count as updated, not created.
      i.batches.erase(it);
      return ScriptedReply{.status = 204, .body = "", .content_type = "text/plain"};
    }
    if (req.method == "GET") {
      // While dispatches are held, an integration that is not Busy gets the held answer for any
      // key, posted or not; a Busy one needs an id that leads to a stored batch.
      if (hold_dispatches_ && (i.type != "busy" || it != i.batches.end()))
        return ScriptedReply{.status = 200,
                             .body = json{
                                 {"dispatch_id", dispatch_id},
                                 {"batch_key", key},
                                 {"resource_type", ""},
                                 {"status", held_status_},
                                 {"accepted_records", 0},
                                 {"attempt_no",
                                  1}}.dump()};
      if (it == i.batches.end())
        return ScriptedReply{
            .status = 404, .body = json{{"code", "not_found"}, {"detail", "no such batch"}}.dump()};
      return ScriptedReply{.status = 200, .body = dispatch_reply(key, it->second, false).dump()};
    }
  }
  // Also reached when the path is known but the method is not, such as a GET of "sessions".
  return std::nullopt;
}

}  // namespace qx::testing
