// Schema migrations of "quorvane.db": the embedded list and the runner that applies what a
// file is missing, keeping a history table (`schema_history`) in the database it migrates.
//
// Released migration texts never change: the runner stores a checksum of each applied text and
// refuses a file whose recorded checksum differs. A schema change is always a new migration.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

struct sqlite3;

namespace qx::adapters::sqlite {

// Migration: one embedded migration; `name` is "V<version>__<word>".
struct Migration {
  std::string_view name;
  std::string_view sql;
};

// embedded_migrations: the migrations in version order.
std::span<const Migration> embedded_migrations();

// AppliedMigration: what the runner recorded for one migration it applied.
struct AppliedMigration {
  std::int32_t version;
  std::string name;  // the word after the two underscores
  std::uint64_t checksum;
};

// migration_checksum: SipHash-1-3 (zero key) over the word, 0xFF, the version as 32-bit little
// endian, the SQL text, 0xFF.
std::uint64_t migration_checksum(std::string_view word, std::int32_t version, std::string_view sql);

// siphash: SipHash-c-d with a 16-byte key; exposed for its reference vectors.
std::uint64_t siphash(int c_rounds, int d_rounds, const std::uint8_t key[16],
                      std::string_view data);

// MigrationError: why a run stopped. `code` is the database library's extended result code of
// the call that failed, taken as it failed (the runner's own statements on the way out would
// overwrite the connection's), or 0 when no call failed (a history that does not match).
struct MigrationError {
  std::string text;
  int code = 0;
};

// run_migrations: brings the database to the newest version. On failure the error text names
// the migration as "V<version>__<word>" (without zero padding).
Result<std::vector<AppliedMigration>, MigrationError> run_migrations(
    sqlite3* db, std::span<const Migration> list = embedded_migrations());

}  // namespace qx::adapters::sqlite
