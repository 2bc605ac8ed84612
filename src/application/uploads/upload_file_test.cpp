// A picked file stored through the real cloud client, the fake cloud's presigned forms and the
// fake object store, then registered and fetched back.
#include "application/uploads/upload_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "adapters/cloud/uploads_client.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_storage.hpp"
#include "testing/memory_vault.hpp"

namespace qx::app::uploads {
namespace {

namespace fs = std::filesystem;
using qx::testing::block_on;

// Fixture that joins the real gateway to a fake cloud and fake storage, with a vault holding what
// the storage key is built from. Each test gets a fresh directory and an empty set of picked
// paths.
struct UploadFile : ::testing::Test {
  qx::testing::FakeCloud cloud;
  qx::testing::FakeStorage storage;
  qx::testing::MemoryVault vault;
  std::int64_t company = 0;
  std::string token;
  std::shared_ptr<adapters::cloud::CloudUploadsGateway> gw;
  fs::path dir = fs::temp_directory_path() /
                 ("qx-upload-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  std::set<fs::path> picked;  // what the file dialog gave in this run

  // The active company id must match the id inside "auth.companies", or the label falls back to
  // "no-company". With "acme" and user id 42 the keys start "acme/vasp-uploads-invoices/42/".
  UploadFile() {
    const auto user = cloud.add_user({.email = "asha@acme.in", .password = "pw"});
    company = cloud.add_company(user, {.name = "Acme", .company_seo = "acme"}, true);
    token = cloud.sign_in(user).first;
    qx::testing::use_fake_storage(cloud, storage.url());
    gw = std::make_shared<adapters::cloud::CloudUploadsGateway>(*adapters::cloud::new_cloud_client(
        adapters::cloud::CloudConfig{.base_url = cloud.base_url()}));
    vault.put("app.active_company_id", std::to_string(company));
    vault.put("auth.companies",
              R"([{"id":)" + std::to_string(company) + R"(,"name":"Acme","company_seo":"acme"}])");
    vault.put("auth.user_id", "42");
    fs::create_directories(dir / "march");
    fs::create_directories(dir / "april");
  }
  ~UploadFile() override { fs::remove_all(dir); }

  // Writes a file and marks it as picked. The parent folder must exist already, since ofstream
  // creates none; the constructor makes "march" and "april". The temporary stream closes at the
  // end of its statement, so the bytes are on disk before the path is returned.
  fs::path file(const std::string& rel, const std::string& bytes) {
    fs::path p = dir / rel;
    std::ofstream(p, std::ios::binary) << bytes;
    picked.insert(p);
    return p;
  }
  // The lambda looks in `picked` when it is called, not when the request is built, and holds
  // `this`, so a request must not outlive the fixture. unique_part stays unset, which gives each
  // upload a new UUID.
  UploadFileRequest request(const fs::path& p) {
    return {.token = token,
            .company_id = company,
            .path = p,
            .path_allowed = [this](const fs::path& q) { return picked.contains(q); }};
  }
};

// The two files share a name but not a folder, and the folder is no part of the key, so the unique
// part alone keeps the keys apart.
TEST_F(UploadFile, TwoFilesOfOneNameAreKeptApart) {
  const auto march = file("march/Bill #1.PDF", "%PDF march");
  const auto april = file("april/Bill #1.PDF", "%PDF april");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  auto req = request(march);
  req.progress = [&](std::uint64_t s, std::uint64_t t) { progress.emplace_back(s, t); };
  auto first = block_on(upload_document_file(*gw, vault, std::move(req)));
  auto second = block_on(upload_document_file(*gw, vault, request(april)));
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(second) << second.error().display();

  EXPECT_EQ(first->name, "Bill #1.PDF");  // as picked; the key uses the safe name
  EXPECT_TRUE(first->s3_key.starts_with("acme/vasp-uploads-invoices/42/"));
  // "Bill #1" is lower-cased and its space and "#" form one run, so it becomes "bill-1"; the dash
  // in front joins it to the unique part.
  EXPECT_TRUE(first->s3_key.ends_with("-bill-1.pdf"));
  // Three slashes mean four segments.
  EXPECT_EQ(std::count(first->s3_key.begin(), first->s3_key.end(), '/'), 3) << first->s3_key;
  EXPECT_NE(first->s3_key, second->s3_key);
  // The upload strips trailing slashes from the form's URL and adds one back, so this equality
  // relies on storage.url() ending in a slash.
  EXPECT_EQ(first->file_path, storage.url() + first->s3_key);
  EXPECT_EQ(storage.object(first->s3_key)->bytes, "%PDF march");
  EXPECT_EQ(storage.object(second->s3_key)->bytes, "%PDF april");
  EXPECT_EQ(storage.object(first->s3_key)->content_type, "application/pdf");
  // "%PDF march" is 10 bytes, so progress opens at 0 of 10 and closes at 10 of 10.
  EXPECT_EQ(progress.front(), (std::pair<std::uint64_t, std::uint64_t>{0, 10}));
  EXPECT_EQ(progress.back(), (std::pair<std::uint64_t, std::uint64_t>{10, 10}));

  // Both register as uploads of their own and fetch back as stored.
  Json made = *block_on(gw->create_uploads(token, company, {*first, *second}));
  EXPECT_EQ(made["data"].size(), 2u);
  auto doc = block_on(gw->fetch_document(second->file_path));
  ASSERT_TRUE(doc);
  EXPECT_EQ(std::string(doc->bytes.begin(), doc->bytes.end()), "%PDF april");
}

// Every case must stop before the presigned form is asked for; the code shows which gate stopped
// it.
TEST_F(UploadFile, RefusalsComeBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    std::function<UploadFileRequest()> make;
    std::string code;
  };
  const auto bill = file("march/bill.pdf", "%PDF");
  const auto notes = dir / "march/notes.zip";
  std::ofstream(notes) << "PK";
  // Marked as picked so that the dialog check passes and the kind check is what refuses it.
  picked.insert(notes);
  const auto elsewhere = dir / "april/other.pdf";
  std::ofstream(elsewhere) << "%PDF";  // on disk, never picked in the dialog
  const std::vector<Case> cases = {
      {"not from the dialog", [&] { return request(elsewhere); }, "QX-UPLOAD-READ"},
      {"no dialog check",
       [&] {
         auto r = request(bill);
         r.path_allowed = nullptr;
         return r;
       },
       "QX-UPLOAD-READ"},
      {"kind first", [&] { return request(notes); }, "QX-UPLOAD-FILE-TYPE"},
      {"missing file",
       [&] {
         // The path is picked but never created: its size counts as 0, "pdf" passes the kind
         // check, and the open fails.
         picked.insert(dir / "gone.pdf");
         return request(dir / "gone.pdf");
       },
       "QX-UPLOAD-READ"},
      {"folder",
       [&] {
         // A folder named "march" has no extension, so it is refused by kind before any attempt to
         // open it.
         picked.insert(dir / "march");
         return request(dir / "march");
       },
       "QX-UPLOAD-FILE-TYPE"},
      // The dialog is asked first: a page learns nothing of a file it named itself.
      {"a kind never read, not from the dialog", [&] { return request(dir / "march/tool.exe"); },
       "QX-UPLOAD-READ"},
  };
  // make() runs inside the loop, so a case's insert into `picked` happens just before its own
  // upload.
  for (const auto& c : cases) {
    auto r = block_on(upload_document_file(*gw, vault, c.make()));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code(), c.code) << c.name << ": " << r.error().display();
  }
  // Checks both ends: no object was stored, and no key was even presigned.
  EXPECT_EQ(storage.object_count(), 0u);
  EXPECT_TRUE(fake_uploads_state(cloud).presigned_keys.empty());
}

// The request still carries a valid token and company id, yet the label is "no-company": label and
// user come from the vault, not from the request.
TEST_F(UploadFile, LabelAndUserFallBack) {
  qx::testing::MemoryVault empty;  // no active company, no user id
  const auto bill = file("march/bill.pdf", "%PDF");
  auto req = request(bill);
  // A fixed unique part lets the whole key be compared.
  req.unique_part = [] { return "u1"; };
  auto item = block_on(upload_document_file(*gw, empty, std::move(req)));
  ASSERT_TRUE(item) << item.error().display();
  EXPECT_EQ(item->s3_key, "no-company/vasp-uploads-invoices/user/u1-bill.pdf");
}

// A key has the four segments the storage service checks: label, "vasp-uploads-invoices", the
// user, and the file's segment led by its unique part.
TEST(UploadStorageKey, FourSegmentsWhateverTheName) {
  // Slashes in the safe name turn into dashes while dots stay, so "../../etc/x.pdf" ends up as the
  // single segment "u1-..-..-etc-x.pdf".
  struct Case {
    std::optional<std::int64_t> user;
    std::string_view safe_name;
    std::string_view want;
  } cases[] = {
      {42, "bill-march.pdf", "acme/vasp-uploads-invoices/42/u1-bill-march.pdf"},
      {std::nullopt, "bill.pdf", "acme/vasp-uploads-invoices/user/u1-bill.pdf"},
      {42, "../../etc/x.pdf", "acme/vasp-uploads-invoices/42/u1-..-..-etc-x.pdf"},
      {42, "a/b.pdf", "acme/vasp-uploads-invoices/42/u1-a-b.pdf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(upload_storage_key("acme", c.user, "u1", c.safe_name), c.want) << c.safe_name;
}

}  // namespace
}  // namespace qx::app::uploads
