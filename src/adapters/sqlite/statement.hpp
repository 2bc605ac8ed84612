// Statement: a prepared SQLite statement with positional binds and typed column reads, every
// failure reported as the library's text. Used only inside store jobs, with the connection
// mutex held.
//
//   auto st = QX_TRY(Statement::prepare(db, "SELECT code FROM t WHERE k = ?1"));
//   QX_TRY(st.bind(1, key));
//   while (QX_TRY(st.step())) codes.push_back(QX_TRY(st.int64(0)));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace qx::adapters::sqlite {

// SqlError: a failure of the database library, with its text and the library's extended result
// code of the call that failed, taken as it failed (a ROLLBACK or a finalize after it overwrites
// the connection's own); 0 for a failure of no library call (a row that is missing, a column of
// another type).
struct SqlError {
  std::string text;
  int code = 0;
};

template <class T>
using SqlResult = Result<T, SqlError>;

// last_error: the connection's text and code for its latest failure.
SqlError last_error(sqlite3* db);

// exec: runs a batch of statements separated by semicolons.
SqlResult<void> exec(sqlite3* db, const std::string& sql);

// clamp_to_i64: unsigned sizes and counts bind as signed 64-bit values, clamped at the top.
constexpr std::int64_t clamp_to_i64(std::uint64_t n) {
  return n > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(n);
}

class Statement {
 public:
  static SqlResult<Statement> prepare(sqlite3* db, std::string_view sql);
  Statement(Statement&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  SqlResult<void> bind(int pos, std::string_view text);
  SqlResult<void> bind(int pos, const char* text) { return bind(pos, std::string_view(text)); }
  SqlResult<void> bind(int pos, const std::string& text) {
    return bind(pos, std::string_view(text));
  }
  // bind_unowned: the text without a copy; it must stay alive and unchanged until the
  // statement is rebound, reset after its last step, or destroyed.
  SqlResult<void> bind_unowned(int pos, std::string_view text);
  // bind_unowned_blob: the same, stored as bytes.
  SqlResult<void> bind_unowned_blob(int pos, std::string_view bytes);
  SqlResult<void> bind(int pos, std::int64_t v);
  SqlResult<void> bind_null(int pos);
  SqlResult<void> bind(int pos, const std::optional<std::string>& text);
  SqlResult<void> bind(int pos, std::optional<std::int64_t> v);

  // step: true while a row is ready, false when done.
  SqlResult<bool> step();
  // run: steps to the end, ignoring rows; for statements that return none.
  SqlResult<void> run();
  // reset: makes the statement ready to run again; bindings are kept until rebound.
  SqlResult<void> reset();

  // Column reads by position. A NULL or a value of another storage type fails, except in
  // the optional forms, where NULL gives none.
  SqlResult<std::string> text(int col) const;
  SqlResult<std::optional<std::string>> opt_text(int col) const;
  // text_view: the text in SQLite's own buffer, valid until the next step, reset or read of
  // the same column in another form; for a value that is parsed, not kept.
  SqlResult<std::string_view> text_view(int col) const;
  SqlResult<std::optional<std::string_view>> opt_text_view(int col) const;
  SqlResult<std::int64_t> int64(int col) const;
  SqlResult<std::optional<std::int64_t>> opt_int64(int col) const;
  // append_bytes: a blob or text column's bytes appended to `out`.
  SqlResult<void> append_bytes(int col, std::string& out) const;
  // blob_view: a blob column's bytes in SQLite's own buffer, valid as text_view's are.
  SqlResult<std::string_view> blob_view(int col) const;
  bool is_null(int col) const;
  bool is_blob(int col) const;
  int columns() const;
  // shown: the column in SQLite's own text conversion, "NULL" for NULL (for tests and logs).
  std::string shown(int col) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  SqlResult<void> check_bind(int rc);
  SqlError type_error(int col, const char* wanted) const;
  static SqlError index_error(int col);

  sqlite3* db_;
  sqlite3_stmt* st_;
};

// transaction: runs `body` between "BEGIN DEFERRED" and "COMMIT"; rolls back on any failure.
template <class F>
auto transaction(sqlite3* db, F&& body) -> decltype(body()) {
  QX_TRY(exec(db, "BEGIN DEFERRED"));
  auto r = body();
  if (r) {
    if (auto c = exec(db, "COMMIT"); !c) {
      (void)exec(db, "ROLLBACK");
      return fail(c.error());
    }
    return r;
  }
  (void)exec(db, "ROLLBACK");
  return r;
}

}  // namespace qx::adapters::sqlite
