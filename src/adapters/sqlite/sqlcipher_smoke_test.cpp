// The linked SQLite is SQLCipher: a keyed database is not a plain SQLite file on disk.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

TEST(SqlCipher, KeyedDatabaseIsEncryptedOnDisk) {
  auto dir =
      std::filesystem::temp_directory_path() / ("qx_sqlcipher_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = (dir / "smoke.db").string();
  std::filesystem::remove(path);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  ASSERT_EQ(
      sqlite3_exec(
          db,
          "PRAGMA key = \"x'00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff'\";"
          "CREATE TABLE t(a TEXT PRIMARY KEY) STRICT; INSERT INTO t VALUES ('hello') "
          "ON CONFLICT DO NOTHING RETURNING a;",
          nullptr, nullptr, &err),
      SQLITE_OK)
      << (err ? err : "");
  char* version = nullptr;
  sqlite3_exec(
      db, "PRAGMA cipher_version;",
      [](void* out, int, char** vals, char**) {
        *static_cast<char**>(out) = sqlite3_mprintf("%s", vals[0]);
        return 0;
      },
      &version, nullptr);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version).substr(0, 5), "4.5.5");
  sqlite3_free(version);
  sqlite3_close(db);

  std::ifstream in(path, std::ios::binary);
  char head[16] = {};
  in.read(head, 16);
  EXPECT_NE(std::string(head, 15), "SQLite format 3");
  std::filesystem::remove_all(dir);
}
