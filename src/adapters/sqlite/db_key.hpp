// The database key: vault entry `app.db_key`, 64 lower-case hexadecimal characters (a raw
// 256-bit SQLCipher key). It exists only in the vault and at run time; it is never logged.
//
//   auto key = co_await load_or_create_db_key(*vault, data_dir / "quorvane.db");
//   if (key) handle = db::open(path, *key);   // else: all-stub state, log key.error().display()
//
// A new key is made only when "quorvane.db" does not exist yet. While the database exists, a
// key that is missing, unreadable, damaged or of the wrong length is never replaced: a new key
// could not open the file, and storing it would lose the old one for good.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/credential_vault.hpp"
#include "ports/store_error.hpp"

namespace qx::adapters::sqlite {

inline constexpr std::string_view kDbKeyEntry = "app.db_key";

// database_exists: the file (or its write-ahead log) is there and not empty.
bool database_exists(const std::filesystem::path& db_path);

// load_or_create_db_key: the stored key, or a new one stored first when the database does not
// exist. Failures are StoreError::Database with a text saying why; the file is not touched.
Task<Result<std::string, ports::StoreError>> load_or_create_db_key(ports::CredentialVault& vault,
                                                                   std::filesystem::path db_path);

}  // namespace qx::adapters::sqlite
