#include "adapters/sqlite/statement.hpp"

#include <sqlite3.h>

namespace qx::adapters::sqlite {
namespace {

const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

SqlError last_error(sqlite3* db) {
  return SqlError{sqlite3_errmsg(db), sqlite3_extended_errcode(db)};
}

SqlResult<void> exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    SqlError e{err ? err : sqlite3_errstr(rc), sqlite3_extended_errcode(db)};
    sqlite3_free(err);
    return fail(std::move(e));
  }
  return {};
}

SqlResult<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return fail(last_error(db));
  }
  if (!st) return fail(SqlError{"empty statement"});
  return Statement(db, st);
}

Statement::~Statement() {
  if (st_) sqlite3_finalize(st_);
}

SqlResult<void> Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return {};
  if (rc == SQLITE_RANGE)
    return fail(SqlError{"wrong number of parameters: no parameter at that position", rc});
  return fail(last_error(db_));
}

SqlResult<void> Statement::bind(int pos, std::string_view text) {
  // A null pointer would bind NULL; an empty view must bind the empty text.
  return check_bind(sqlite3_bind_text64(st_, pos, text.data() ? text.data() : "", text.size(),
                                        SQLITE_TRANSIENT, SQLITE_UTF8));
}
SqlResult<void> Statement::bind_unowned(int pos, std::string_view text) {
  return check_bind(sqlite3_bind_text64(st_, pos, text.data() ? text.data() : "", text.size(),
                                        SQLITE_STATIC, SQLITE_UTF8));
}
SqlResult<void> Statement::bind_unowned_blob(int pos, std::string_view bytes) {
  return check_bind(
      sqlite3_bind_blob64(st_, pos, bytes.data() ? bytes.data() : "", bytes.size(), SQLITE_STATIC));
}
SqlResult<void> Statement::bind(int pos, std::int64_t v) {
  return check_bind(sqlite3_bind_int64(st_, pos, v));
}
SqlResult<void> Statement::bind_null(int pos) { return check_bind(sqlite3_bind_null(st_, pos)); }
SqlResult<void> Statement::bind(int pos, const std::optional<std::string>& text) {
  return text ? bind(pos, std::string_view(*text)) : bind_null(pos);
}
SqlResult<void> Statement::bind(int pos, std::optional<std::int64_t> v) {
  return v ? bind(pos, *v) : bind_null(pos);
}

SqlResult<bool> Statement::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(last_error(db_));
}

SqlResult<void> Statement::run() {
  while (QX_TRY(step())) {
  }
  return {};
}

SqlResult<void> Statement::reset() {
  if (sqlite3_reset(st_) != SQLITE_OK) return fail(last_error(db_));
  return {};
}

SqlError Statement::type_error(int col, const char* wanted) const {
  const char* name = sqlite3_column_name(st_, col);
  return SqlError{std::string("Invalid column type ") + type_name(sqlite3_column_type(st_, col)) +
                  " at index: " + std::to_string(col) + ", name: " + (name ? name : "") +
                  " (expected " + wanted + ")"};
}

// The column reads take the column's value once (sqlite3_column_value) and read its type and
// contents from it: each sqlite3_column_* call looks the column up again, and a list read of
// some thirty columns a row spent more on those lookups than on SQLite's own decoding of the
// row. The value is used only within the read, with the connection held by this job.
bool Statement::is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

bool Statement::is_blob(int col) const { return sqlite3_column_type(st_, col) == SQLITE_BLOB; }

int Statement::columns() const { return sqlite3_column_count(st_); }

std::string Statement::shown(int col) const {
  if (is_null(col)) return "NULL";
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  return std::string(p ? p : "", std::size_t(sqlite3_column_bytes(st_, col)));
}

namespace {

// text_of: a text value's bytes (SQLite's own buffer), the text first, then its size.
std::string_view text_of(sqlite3_value* v) {
  auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return std::string_view(p ? p : "", std::size_t(sqlite3_value_bytes(v)));
}

}  // namespace

SqlError Statement::index_error(int col) {
  return SqlError{"Invalid column index: " + std::to_string(col)};
}

SqlResult<std::string> Statement::text(int col) const {
  return std::string(QX_TRY(text_view(col)));
}

SqlResult<std::string_view> Statement::text_view(int col) const {
  if (col >= sqlite3_column_count(st_)) return fail(index_error(col));
  sqlite3_value* v = sqlite3_column_value(st_, col);
  if (sqlite3_value_type(v) != SQLITE_TEXT) return fail(type_error(col, "Text"));
  return text_of(v);
}

SqlResult<std::optional<std::string_view>> Statement::opt_text_view(int col) const {
  if (col >= sqlite3_column_count(st_)) return fail(index_error(col));
  sqlite3_value* v = sqlite3_column_value(st_, col);
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) return std::optional<std::string_view>{};
  if (type != SQLITE_TEXT) return fail(type_error(col, "Text"));
  return std::optional<std::string_view>(text_of(v));
}

SqlResult<void> Statement::append_bytes(int col, std::string& out) const {
  if (col >= sqlite3_column_count(st_)) return fail(index_error(col));
  const int type = sqlite3_column_type(st_, col);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return fail(type_error(col, "Blob"));
  // The bytes first, then their count: the order SQLite documents.
  auto p = static_cast<const char*>(sqlite3_column_blob(st_, col));
  const auto n = std::size_t(sqlite3_column_bytes(st_, col));
  if (p) out.append(p, n);
  return {};
}

SqlResult<std::string_view> Statement::blob_view(int col) const {
  if (col >= sqlite3_column_count(st_)) return fail(index_error(col));
  if (sqlite3_column_type(st_, col) != SQLITE_BLOB) return fail(type_error(col, "Blob"));
  // The bytes first, then their count: the order SQLite documents.
  auto p = static_cast<const char*>(sqlite3_column_blob(st_, col));
  const auto n = std::size_t(sqlite3_column_bytes(st_, col));
  return std::string_view(p ? p : "", n);
}

SqlResult<std::optional<std::string>> Statement::opt_text(int col) const {
  auto text = QX_TRY(opt_text_view(col));
  if (!text) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(*text));
}

SqlResult<std::int64_t> Statement::int64(int col) const {
  if (col >= sqlite3_column_count(st_)) return fail(index_error(col));
  sqlite3_value* v = sqlite3_column_value(st_, col);
  if (sqlite3_value_type(v) != SQLITE_INTEGER) return fail(type_error(col, "Integer"));
  return std::int64_t(sqlite3_value_int64(v));
}

SqlResult<std::optional<std::int64_t>> Statement::opt_int64(int col) const {
  if (col >= sqlite3_column_count(st_)) return fail(index_error(col));
  sqlite3_value* v = sqlite3_column_value(st_, col);
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) return std::optional<std::int64_t>{};
  if (type != SQLITE_INTEGER) return fail(type_error(col, "Integer"));
  return std::optional<std::int64_t>(std::int64_t(sqlite3_value_int64(v)));
}

}  // namespace qx::adapters::sqlite
