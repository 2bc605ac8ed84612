/*
 * Runs load_or_create_db_key against an in-memory vault and real database files, covering a first
 * start, the refusals while a database exists, and the replacement of a malformed key when there
 * is none. Besides the returned result, the tests check what must stay unchanged: the vault's
 * entry, its count of writes, and the file's bytes or its absence.
 */
#include "adapters/sqlite/db_key.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "adapters/sqlite/test_db.hpp"
#include "testing/block_on.hpp"

namespace qx::adapters::sqlite {
namespace {

using namespace testing;
using ports::SecretBytes;
using ports::VaultError;

// MapVault: a vault held in a map that can be told to fail reads or writes.
class MapVault : public ports::CredentialVault {
 public:
  std::map<std::string, SecretBytes> entries;
  // When set, the error is returned whatever the map holds, so a good key can be present and still
  // unreadable.
  std::optional<VaultError> fail_get, fail_set;
  // Counts attempts, refused ones included, since it goes up before fail_set is looked at; zero
  // therefore proves that no write was even tried.
  int sets = 0;

  Task<Result<void, VaultError>> set(std::string name, SecretBytes value) override {
    ++sets;
    if (fail_set) co_return fail(*fail_set);
    entries[name] = value;
    co_return Result<void, VaultError>{};
  }
  Task<Result<SecretBytes, VaultError>> get(std::string name) override {
    if (fail_get) co_return fail(*fail_get);
    auto it = entries.find(name);
    if (it == entries.end()) co_return fail(VaultError::not_found());
    co_return it->second;
  }
  Task<Result<void, VaultError>> remove(std::string name) override {
    entries.erase(name);
    co_return Result<void, VaultError>{};
  }
  Task<Result<bool, VaultError>> contains(std::string name) override {
    co_return entries.contains(name);
  }
  // Throws when the entry is absent, so a test that expects a stored key cannot pass without one.
  std::string key() const {
    auto& v = entries.at("app.db_key");
    return {v.begin(), v.end()};
  }
};

SecretBytes bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(DbKey, FirstStartMakesAKeyThatOpensTheNewDatabaseAgain) {
  TempDir dir;
  auto path = dir.file("quorvane.db");
  MapVault vault;
  auto key = ::qx::testing::block_on(load_or_create_db_key(vault, path));
  ASSERT_TRUE(key) << key.error().display();
  EXPECT_EQ(key->size(), 64u);
  EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(vault.key(), *key);
  // The handle is a temporary that goes at the end of the statement, which closes the connection
  // before the second load.
  ASSERT_TRUE(db::open(path, *key));
  // The next start reads the same key and makes none.
  auto again = ::qx::testing::block_on(load_or_create_db_key(vault, path));
  EXPECT_EQ(again.value(), *key);
  // Still one after two loads: the second took the stored key and wrote nothing.
  EXPECT_EQ(vault.sets, 1);
}

TEST(DbKey, NeverReplacesAKeyWhileTheDatabaseExists) {
  TempDir dir;
  auto path = dir.file("quorvane.db");
  ASSERT_TRUE(db::open(path, kKey));
  // Taken once the handle is gone, so the bytes are those of a closed database and any later
  // difference would come from the calls under test.
  auto before = read_file(path);
  // Each row reaches a refusal by its own path: no entry, wrong length with good digits, right
  // length (63 + 1 = 64) with one bad digit, and a good key whose read fails.
  struct Case {
    const char* what;
    std::optional<SecretBytes> stored;
    std::optional<VaultError> get_error;
  } cases[] = {
      {"absent", std::nullopt, std::nullopt},
      {"63 characters", bytes(std::string(kKey.substr(0, 63))), std::nullopt},
      {"not hexadecimal", bytes(std::string(63, 'a') + "g"), std::nullopt},
      {"unreadable", bytes(kKey), VaultError::backend("unprotect failed")},
  };
  for (const auto& c : cases) {
    // A fresh vault for each row keeps the entry and the write count of one case out of the next.
    MapVault vault;
    if (c.stored) vault.entries["app.db_key"] = *c.stored;
    vault.fail_get = c.get_error;
    auto key = ::qx::testing::block_on(load_or_create_db_key(vault, path));
    ASSERT_FALSE(key) << c.what;
    EXPECT_EQ(key.error().kind(), ports::StoreError::Kind::Database) << c.what;
    EXPECT_NE(key.error().text().find("untouched"), std::string::npos) << key.error().text();
    EXPECT_EQ(vault.sets, 0) << c.what;
    // The refused entry must survive byte for byte, even when malformed; the absent row has
    // nothing to compare.
    if (c.stored) {
      EXPECT_EQ(vault.entries["app.db_key"], *c.stored) << c.what;
    }
    EXPECT_EQ(read_file(path), before) << c.what;
  }
}

TEST(DbKey, DamagedKeyWithoutADatabaseIsReplaced_AndARefusedKeyCreatesNothing) {
  TempDir dir;
  auto path = dir.file("quorvane.db");
  MapVault vault;
  // Five characters fail the length check, and as no database file exists here the key is replaced
  // rather than refused.
  vault.entries["app.db_key"] = bytes("short");
  auto key = ::qx::testing::block_on(load_or_create_db_key(vault, path));
  ASSERT_TRUE(key);
  EXPECT_EQ(vault.key(), *key);

  MapVault refusing;
  // This wording is not the system's text for ENOSPC, so the general message is expected, with the
  // vault's own text at its end.
  refusing.fail_set = VaultError::backend("disk full");
  auto none = ::qx::testing::block_on(load_or_create_db_key(refusing, path));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(),
            "database error: could not store a new database key: vault backend error: disk full");
  EXPECT_FALSE(std::filesystem::exists(path));
  // A first start on a disk with no room: the vault could not write its file, and the store
  // says the disk is full, and where.
  refusing.fail_set =
      VaultError::backend(std::string("write vault.json.tmp: ") + std::strerror(ENOSPC));
  // The same path serves again because the refused attempt before it left no file, so this is
  // still a first start.
  auto full = ::qx::testing::block_on(load_or_create_db_key(refusing, path));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().display(),
            "database error: the disk is full where the store is kept (" + dir.path().string() +
                "), and the store needs a little room on it to open. Free some space on that "
                "disk, then start Quorvane again");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace qx::adapters::sqlite
