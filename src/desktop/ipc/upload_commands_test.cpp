// The uploads, bulk-import, masters, vouchers and chart-of-accounts commands through the
// dispatcher, as the web UI calls them, against the stateful fake cloud and its object store with
// the real cloud client: a file stored and registered, then every row of each area in a table (the
// request it makes and what it answers), the refusals made before anything is sent, and the cloud's
// failures as the user reads them.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "adapters/cloud/agent_client.hpp"
#include "adapters/cloud/cloud_config.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "application/app_state.hpp"
#include "desktop/host/dialog_paths.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_storage.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/memory_vault.hpp"

namespace qx::desktop::ipc {
namespace {

using testing::FakeCloud;
using testing::FakeStorage;

// The fixture wires real cloud client and dispatcher to a fake cloud and a fake object store,
// signed in with one company selected. A test calls app_ as the page would, then looks at three
// places: the command's answer, what cloud_ recorded, and what storage_ holds. Sign-in and company
// live in the vault, so a test signs out or deselects the company by removing a vault entry, and
// both take effect on the next call.
class UploadCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter survives from one test to the next because it is static, and the process id
    // keeps parallel runs apart. The two together give each test a directory of its own, such as
    // one ending in "_1" and the next in "_2", so a file left by one test cannot be found by
    // another.
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("qx_upload_cmds_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::create_directories(dir_);
    const auto user = cloud_.add_user({.email = "asha@acme.in", .password = "pw"});
    company_ = cloud_.add_company(user, {.name = "Acme Traders", .company_seo = "acme"}, true);
    // The token has to be one the fake cloud itself issued for this user. A test that needs to be
    // signed in again after removing it must therefore save it first and put the same text back.
    vault_->put("auth.access_token", cloud_.sign_in(user).first);
    // The selected company is held as text. No "auth.company_id" is stored here, so removing
    // "app.active_company_id" alone leaves the program without a company; a test of the fallback
    // has to add the other entry itself.
    vault_->put("app.active_company_id", std::to_string(company_));
    vault_->put("auth.user_id", std::to_string(user));
    // The list gives the company's short name beside its id. That short name is what the stored
    // files' keys begin with: "acme" here becomes the "acme/" checked in the first test.
    vault_->put("auth.companies",
                R"([{"id":)" + std::to_string(company_) + R"(,"company_seo":"acme"}])");
    // From here on the fake cloud hands out upload forms that point at storage_. The program
    // itself is not told of the storage; it learns the place from a reply, which is why several
    // tests first store a file before they open a link.
    testing::use_fake_storage(cloud_, storage_.url());
    app::AppState::Adapters a;
    a.vault = vault_;
    // One configuration for both ports, as the program builds them: a file place named in a
    // reply to one is known to the other.
    const adapters::cloud::CloudConfig config{.base_url = cloud_.base_url()};
    // The pointer is kept in the fixture as well as given to the gateway, so that a test can
    // change the client's settings after the app has started, as the one for files too large to
    // open does with its reply limit.
    uploads_client_ = *adapters::cloud::new_cloud_client(config);
    a.uploads = std::make_shared<adapters::cloud::CloudUploadsGateway>(uploads_client_);
    a.agent = std::make_shared<adapters::cloud::CloudAgentGateway>(
        *adapters::cloud::new_cloud_client(config));
    // The state is complete before the app starts: vault entries, cloud user and both gateways are
    // in place, since the adapters are moved into the state here and cannot be swapped afterwards
    // through this local.
    app_.start(app::AppState::create(std::move(a)));
  }
  void TearDown() override {
    // The app is stopped before its directory goes, so no command is still reading or writing a
    // file there while the tree is being removed.
    app_.stop();
    std::filesystem::remove_all(dir_);
  }

  // picked: a file written on disk; `from_dialog` as if the open dialog returned it.
  std::string picked(const std::string& name, const std::string& bytes, bool from_dialog = true) {
    const auto p = dir_ / name;
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // the file. With a named stream still open, the upload that follows could read a file whose
    // bytes have not yet reached the disk.
    std::ofstream(p, std::ios::binary) << bytes;
    // The set of dialog paths belongs to the whole process and is not emptied between tests. Paths
    // do not leak from one test to another because dir_ differs for each; a test that wants an
    // unchosen path must use a name it has not added before.
    if (from_dialog) host::DialogPaths::instance().add(p);
    return p.string();
  }

  // stored: a picked file stored and registered; answers the upload's id as text.
  std::string stored(const std::string& name) {
    // The number after "__CHANNEL__:" is the channel that progress frames are sent on. Nobody
    // listens to channel 1 here; a test that cares for the frames picks its own number. The
    // content includes the name, so two files with different names also differ in their bytes.
    auto item = app_.call("uploads_upload_file", {{"path", picked(name, "%PDF " + name)},
                                                  {"onProgress", "__CHANNEL__:1"}});
    // EXPECT is used because this helper returns a value, and the ASSERT macros can only stand in
    // functions returning void. After a failure here the helper runs on, so the first reported
    // failure is the one to read.
    EXPECT_EQ(item.status, 200) << item.body;
    // The upload's answer is passed on unchanged as the item to register, which holds the two
    // commands to one shape: what uploads_upload_file returns must be what uploads_create accepts.
    auto made = app_.call("uploads_create", {{"items", Json::array({item.body})}});
    EXPECT_EQ(made.status, 200) << made.body;
    // The cloud gives the id as a number, while the commands that take a single upload id want
    // text. Commands taking a list of ids want numbers, so those tests turn this text back with
    // stoll.
    return std::to_string(made.body["data"][0]["id"].get<std::int64_t>());
  }

  // This counts what reached the fake cloud. Requests to the object store are recorded by the
  // store's own server and do not show here, so a test that must prove nothing was fetched at all
  // has to check both counts.
  std::size_t requests() const { return cloud_.requests().size(); }
  // This needs at least one recorded request, since back() on an empty list is undefined. It is
  // also the newest request of any kind, so it must be read straight after the call it is meant
  // for, before another command adds its own.
  testing::RecordedRequest last() const { return cloud_.requests().back(); }

  FakeCloud cloud_;
  FakeStorage storage_;
  adapters::cloud::CloudClientPtr uploads_client_;
  std::shared_ptr<testing::MemoryVault> vault_ = std::make_shared<testing::MemoryVault>();
  // Declared after the cloud, the storage and the vault, and therefore destroyed before them.
  // Moving it above them would let the host outlive what its adapters talk to whenever TearDown is
  // not what ends it.
  DispatcherTestHost app_;
  std::int64_t company_ = 0;
  std::filesystem::path dir_;
};

// Row: one command as the UI sends it, the request it must make, and what it answers.
struct Row {
  std::string command;
  // The arguments use the page's own spelling, such as "uploadId", while bodies sent to the cloud
  // use the cloud's, such as "party_id". A key that is absent and a key given as null are
  // different inputs, and several commands treat them differently.
  Json args;
  std::string method;
  std::string target;  // path and query as sent, after "/api/v1"
  int status = 200;
  // Left empty, the code is not looked at, which is right for a row expected to succeed. A row
  // expected to fail gives both a status of 400 and the code, and still has to name the request
  // that was sent.
  std::string code = "";  // the AppError's code when refused
};

// The rows run in the order given against one cloud that keeps its state, so a row may rely on
// what an earlier one did, such as a booking made before it is undone. Rows cannot be reordered
// freely. A refusal made before sending does not belong here, because a row that sends no request
// fails.
void run_rows(DispatcherTestHost& app, FakeCloud& cloud, const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command + " " + row.args.dump());
    // The count is taken before the call so that a command which sent nothing cannot pass on the
    // strength of the previous row's request, which would still be the last one in the list.
    const auto before = cloud.requests().size();
    auto r = app.call(row.command, row.args);
    EXPECT_EQ(r.status, row.status) << r.body;
    if (!row.code.empty()) {
      EXPECT_EQ(r.body["code"], row.code) << r.body;
    }
    const auto sent = cloud.requests();
    // Being an ASSERT, this leaves run_rows at the first row that sent nothing, but not the test
    // that called it. Later rows are then skipped, and checks after run_rows may fail as a result
    // of that first failure.
    ASSERT_GT(sent.size(), before);
    // The newest request alone is compared. A command may ask the cloud something first, as a
    // correction does when it checks whether the booking is in Tally, as long as the request named
    // by the row comes last.
    const auto& req = sent.back();
    EXPECT_EQ(req.method, row.method);
    EXPECT_EQ(req.target, "/api/v1" + row.target);
    EXPECT_EQ(req.header("x-company-id").empty(), false);
  }
}

// One file's whole path: stored under a key, registered, listed and read back. The key is checked
// piece by piece since its middle is not predictable, and two files of the same name show that the
// second cannot replace the first.
TEST_F(UploadCommands, AFileIsStoredUnderItsOwnKeyRegisteredAndListed) {
  // Two files of one name are kept apart by the key's unique part.
  auto first = app_.call("uploads_upload_file", {{"path", picked("Bill #1.PDF", "%PDF one")},
                                                 {"onProgress", "__CHANNEL__:1"}});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body["name"], "Bill #1.PDF");
  const std::string key = first.body["s3_key"];
  // The first segment is the company's short name from the vault entry "auth.companies", not its
  // id. The test can rely on it because SetUp stores "acme" there.
  EXPECT_TRUE(key.starts_with("acme/vasp-uploads-invoices/")) << key;
  // The name is made fit for a key: "Bill #1.PDF" ends up as "bill-1.pdf", with capitals lowered
  // and the run of space and "#" turned into a single hyphen. The name shown to the user keeps its
  // original spelling, as checked above.
  EXPECT_TRUE(key.ends_with("-bill-1.pdf")) << key;
  // Two of the three slashes belong to the prefix "acme/vasp-uploads-invoices/", which leaves one
  // more between that folder and the file's own part. A further slash would mean that something
  // taken into the key had not been cleaned of them.
  EXPECT_EQ(std::count(key.begin(), key.end(), '/'), 3) << key;
  EXPECT_EQ(first.body.size(), 3u);  // name, file_path, s3_key
  // The same path is then written again with other bytes. When the first object is later found to
  // hold "%PDF one", those bytes can only be the ones stored earlier, since the disk no longer has
  // them.
  std::filesystem::remove(dir_ / "Bill #1.PDF");
  auto second = app_.call("uploads_upload_file", {{"path", picked("Bill #1.PDF", "%PDF two")},
                                                  {"onProgress", "__CHANNEL__:2"}});
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_NE(second.body["s3_key"], first.body["s3_key"]);
  EXPECT_EQ(storage_.object(key)->bytes, "%PDF one");
  EXPECT_EQ(storage_.object(second.body["s3_key"])->bytes, "%PDF two");

  auto made = app_.call("uploads_create", {{"items", Json::array({first.body, second.body})}});
  ASSERT_EQ(made.status, 200) << made.body;
  // The fake cloud finishes reading an upload once its own clock has moved on by this much. The
  // clock is moved by hand, so the tests wait for no real time, and a test that forgets this step
  // sees its uploads still being read.
  cloud_.advance_clock(std::chrono::seconds(testing::kFakeReadSeconds));
  auto page = app_.call("uploads_list", {{"query", {{"view", "review"}, {"per_page", 1}}}});
  ASSERT_EQ(page.status, 200) << page.body;
  // Two uploads match and one is asked for, so a single entry shows that the page size reached the
  // cloud and was obeyed. The call with an empty query just below returns both.
  EXPECT_EQ(page.body["data"].size(), 1u);
  EXPECT_EQ(last().query, "per_page=1&view=review");
  auto all = app_.call("uploads_list", {{"query", Json::object()}});
  EXPECT_EQ(all.body["data"].size(), 2u);

  // The stored file read back as a data URL, without our token.
  auto doc = app_.call("uploads_document", {{"url", storage_.link(key)}});
  ASSERT_EQ(doc.status, 200) << doc.body;
  // The data URL carries the type the answer itself reports and the bytes in base64: the eight
  // bytes of "%PDF one" become the twelve characters "JVBERiBvbmU=", the last one padding. The
  // type is taken from the answer, so this checks that the two agree and not which type it is.
  EXPECT_EQ(
      doc.body["data_url"],
      std::string("data:") + doc.body["content_type"].get<std::string>() + ";base64,JVBERiBvbmU=");
  // The store's links need no sign-in of ours. Sending the user's token there would hand it to a
  // second service, so the fetch has to go without the header that requests to the cloud carry.
  EXPECT_TRUE(storage_.server().requests().back().header("authorization").empty());
}

// The list comes in the order the UI asks for: newest first by its last change, so a file just
// uploaded heads it though the uploads already there have higher ids; Duplicates holds only the
// upload held as a copy of another, until the reviewer says it is none.
TEST_F(UploadCommands, TheListComesNewestFirstAndDuplicatesHoldOnlyTheSuspectedCopy) {
  // The two older uploads are placed straight in the fake's state, because uploads made through
  // the commands would get ids of the fake's choosing and a suspected copy could not be arranged.
  // Both are marked as parsed, so they need no reading time.
  cloud_.with_state([](testing::FakeCloudState& st) {
    auto& s = testing::seeded_uploads(st);
    for (std::int64_t id : {9001, 9002}) {
      testing::FakeUpload u;
      u.id = id;
      u.item = {{"name", "bill-" + std::to_string(id) + ".pdf"}};
      u.status = "parsed";
      u.vendor = "Acme Traders";
      u.amount = 1180;
      s.uploads[id] = u;
    }
    // The later one is held as a copy of the earlier, never the reverse, which is why the
    // Duplicates view is expected to show 9002 and leave 9001 out.
    s.uploads[9002].duplicate_of = 9001;
  });
  // Stored after the other two are in place, so that its last change is the newest. Done earlier,
  // it would no longer separate sorting by change from sorting by id.
  stored("just-now.pdf");
  cloud_.advance_clock(std::chrono::seconds(testing::kFakeReadSeconds));
  // The helper reduces a listing to its names in the order received, so one comparison checks both
  // which uploads are there and how they are sorted. A missing name shows as an empty string
  // instead of throwing, which makes the mismatch readable.
  auto names = [&](Json query) {
    auto r = app_.call("uploads_list", {{"query", query}});
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    for (const auto& u : r.body["data"]) out.push_back(u.value("name", ""));
    return out;
  };
  const Json newest = {{"sort_by", "updated_at"}, {"direction", "desc"}};
  EXPECT_EQ(names(newest),
            (std::vector<std::string>{"just-now.pdf", "bill-9002.pdf", "bill-9001.pdf"}));
  Json oldest = newest;
  oldest["direction"] = "asc";
  EXPECT_EQ(names(oldest),
            (std::vector<std::string>{"bill-9001.pdf", "bill-9002.pdf", "just-now.pdf"}));
  Json duplicates = newest;
  duplicates["view"] = "duplicates";
  EXPECT_EQ(names(duplicates), (std::vector<std::string>{"bill-9002.pdf"}));
  // The decision does two things seen below: the upload leaves the Duplicates view, and its last
  // change is renewed. That second effect moves bill-9002 from the middle of the newest-first list
  // to its head, past the file uploaded later.
  auto decided = app_.call("uploads_duplicate_decision",
                           {{"uploadId", "9002"}, {"decision", "not_a_copy"}, {"reason", "ok"}});
  ASSERT_EQ(decided.status, 200) << decided.body;
  EXPECT_EQ(names(duplicates), (std::vector<std::string>{}));
  // The decision is the newest change.
  EXPECT_EQ(names(newest).front(), "bill-9002.pdf");
}

// A picked file goes to storage in pieces of 64 KiB, each reported on its channel, and once more
// when the storage took it; the type and size checks come before the sign-in is looked at.
TEST_F(UploadCommands, AnUploadReportsEachPieceAndIsCheckedBeforeTheSignIn) {
  // The collector is made before the upload starts, so the very first frame, the one that reports
  // zero bytes, is caught as well.
  ChannelFrames frames(app_);
  // The size is chosen to end on a part piece: 150000 bytes are two pieces of 65536 and a last one
  // of 18928. The four bytes of "%PDF" are taken off the filler so that the total comes out exact.
  const std::string body = "%PDF" + std::string(150000 - 4, 'x');
  auto sent = app_.call("uploads_upload_file",
                        {{"path", picked("SCAN.PDF", body)}, {"onProgress", "__CHANNEL__:41"}});
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(storage_.object(sent.body["s3_key"])->bytes, body);
  std::vector<Json> progress;
  // Frames arrive on their own schedule, so the test waits for five before comparing. They are the
  // start at 0, the sums 65536, 131072 and 150000 after the three pieces, and 150000 again once
  // the storage has accepted the file.
  for (const auto& f : frames.wait(41, [](const auto& f) { return f.size() >= 5; }))
    progress.push_back(f.message);
  auto at = [](std::uint64_t n) { return Json{{"sent", n}, {"total", 150000}}; };
  EXPECT_EQ(progress, (std::vector<Json>{at(0), at(65536), at(131072), at(150000), at(150000)}));

  (void)testing::block_on(vault_->remove("auth.access_token"));
  // Counted after the token is removed, so the comparison at the end covers just the refused
  // uploads and not the successful one before them.
  const auto before = requests();
  // The three files fail at three successive checks. README has no ending and fails on its type;
  // notes.txt at 30 MiB is over the 25 MB allowed for text; big.pdf has the same size but is
  // within what a PDF may have, so it gets as far as the missing sign-in. An empty detail means
  // the wording is not compared.
  struct Case {
    std::string name;
    std::size_t size;
    std::string code;
    std::string detail;
  } cases[] = {
      {"README", 4, "QX-UPLOAD-FILE-TYPE",
       "README can't be read. Quorvane reads PDF, images, Excel, CSV, Word (.docx), text, "
       "Markdown and JSON."},
      {"notes.txt", 30u << 20, "QX-UPLOAD-FILE-SIZE",
       "notes.txt is too large. Word, text and Markdown files can be up to 25 MB, and JSON files "
       "up to 10 MB."},
      {"big.pdf", 30u << 20, "QX-UPLOAD-NO-TOKEN", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = app_.call("uploads_upload_file", {{"path", picked(c.name, std::string(c.size, 'a'))},
                                               {"onProgress", "__CHANNEL__:42"}});
    EXPECT_EQ(r.body["code"], c.code) << r.body;
    if (!c.detail.empty()) EXPECT_EQ(r.body["detail"], c.detail);
  }
  EXPECT_EQ(requests(), before);
  // Channel 42 is used by the refused files alone. Had they shared 41, the frames of the
  // successful upload would have hidden whether one of these reported progress.
  EXPECT_TRUE(frames.now(42).empty()) << "no progress for a file that was never sent";
}

// The check that a path came from the open dialog has to precede the checks of type, size and
// existence. If any of those ran first, its different answer would tell the page whether a file is
// there, how large it is or what it is called.
TEST_F(UploadCommands, APathTheDialogDidNotGiveIsNotRead) {
  // Whatever the page names, a file there or not, of any kind or size, the answer is the same,
  // so it learns nothing of the disk.
  const auto before = requests();
  // The list covers what might otherwise give a different answer: a readable PDF, a type not
  // accepted, an empty file, a file that does not exist and one outside the test's directory. The
  // first three are written to disk but not entered as chosen, hence the false.
  for (const std::string& path : {picked("notes.pdf", "%PDF", false),
                                  picked("tool.exe", "MZ", false), picked("empty.pdf", "", false),
                                  (dir_ / "absent.pdf").string(), std::string("/etc/passwd")}) {
    SCOPED_TRACE(path);
    auto r = app_.call("uploads_upload_file", {{"path", path}, {"onProgress", "__CHANNEL__:1"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["code"], "QX-UPLOAD-READ");
    EXPECT_EQ(r.body["detail"], "Could not read the file: it was not chosen in the file dialog.");
  }
  EXPECT_EQ(requests(), before);
  // Checked apart from the request count above, because the store keeps its own record: a file
  // sent straight to it would leave the cloud's count as it was.
  EXPECT_EQ(storage_.object_count(), 0u);
}

// A link is opened if it lies on the cloud's own address or on a place that a reply of the cloud
// has given as a file's location. The test walks one storage link through both states, refused
// before the cloud has named the storage and served afterwards, while an unrelated local server
// stays refused throughout.
TEST_F(UploadCommands, DocumentsAreFetchedOnlyFromWhereTheCloudPoints) {
  testing::LoopbackHttpServer elsewhere;  // another service of this computer
  elsewhere.on("GET", "/codes", {.status = 200, .body = "123456", .content_type = "text/plain"});
  elsewhere.start();
  // The object is put into the store directly. Uploading it through the commands would make the
  // cloud hand out its form, and the program would then know the storage before the first refusal
  // could be shown.
  storage_.put("u/list.csv", {"a,b\n1,2\n", "list.csv", "text/csv"});
  cloud_.script("GET", "/own.csv", {.status = 200, .body = "c\n3\n", .content_type = "text/csv"});
  const std::string refusal =
      "Quorvane opens files only from its own service and the storage it gives out, and this "
      "address is neither, so nothing was fetched.";
  // Both commands that fetch by address go through the same cases, so that a rule added to one and
  // forgotten in the other is noticed.
  auto refused = [&](const std::string& url) {
    for (const char* command : {"uploads_document", "uploads_workbook"}) {
      SCOPED_TRACE(std::string(command) + " " + url);
      auto r = app_.call(command, {{"url", url}});
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(r.body["code"], "QX-UPLOAD-REJECTED");
      EXPECT_EQ(r.body["detail"], refusal);
    }
  };
  // The storage before any reply of the cloud named it, and a service it never names.
  refused(storage_.link("u/list.csv"));
  refused(elsewhere.base_url() + "/codes");
  // The refusal comes before a connection is made. A fetch whose answer was merely thrown away
  // would give the user the same message but would count here.
  EXPECT_EQ(storage_.server().request_count(), 0u);
  // The API's own address is fetched; the storage once a reply names it (the upload's form).
  EXPECT_EQ(app_.call("uploads_workbook", {{"url", cloud_.base_url() + "/own.csv"}}).status, 200);
  // The upload is made for its side effect: the cloud's reply holds the form with the storage's
  // address. The link that was refused above is then opened with no other change.
  stored("bill.pdf");
  auto csv = app_.call("uploads_workbook", {{"url", storage_.link("u/list.csv")}});
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.body["rows"], Json::parse(R"([["a","b"],["1","2"]])"));
  // Repeated now that one further place is known, to show that learning the storage opens that
  // place and not the whole machine, though both servers run on this computer and differ in their
  // ports.
  refused(elsewhere.base_url() + "/codes");
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

// Eight replies each mention an address, four in free text and four in a member that says where a
// file lies. The program has to tell them apart by the member and not by whether the text looks
// like an address, or a user could make any place openable by typing it into a name.
TEST_F(UploadCommands, AFilePlaceIsLearntOnlyFromTheMemberThatNamesOne) {
  // Each row: a place of its own serving a file, named to the program in one member of one
  // reply; then the file is opened from there. Only the members that give a file's place let it
  // be fetched; the users' own texts (a name, a note) never do, whatever they hold.
  const std::string c = std::to_string(company_);
  using Say = std::function<void(const std::string& place)>;
  auto reply = [&](const std::string& path, const Json& body) {
    cloud_.script("GET", path, {.status = 200, .body = body.dump()});
  };
  // Two statuses are checked because the command can succeed while the cloud's reply, carried
  // inside it, is a failure. Without the second check a row that should be refused would pass
  // merely because the reply naming the address was never read. The ASSERTs leave this helper, not
  // the test.
  auto banking = [&](const std::string& op) {
    auto r =
        app_.call("banking_call",
                  {{"companyId", company_}, {"call", {{"op", op}, {"id", 5}}}, {"body", nullptr}});
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.body["status"], 200) << r.body;
  };
  auto ok = [&](const std::string& command, const Json& args) {
    auto r = app_.call(command, args);
    ASSERT_EQ(r.status, 200) << command << " " << r.body;
  };
  struct Case {
    std::string where;
    Say say;
    // This says whether the address may be opened after the reply. It also decides how requests to
    // the place are counted, since a refused place must not have been contacted even once.
    bool fetched;
  };
  const std::vector<Case> cases = {
      {"a cost centre named with the address",
       [&](const std::string& place) {
         reply("/api/v1/cost_centres", {{"data", {{{"id", 1}, {"name", place + "/x"}}}}});
         ok("vouchers_cost_centres", {{"companyId", company_}, {"page", 1}});
       },
       false},
      {"an upload named with the address",
       [&](const std::string& place) {
         // The upload's real location is the storage, and just its name holds the foreign address.
         // Listing afterwards brings that name back in a reply of the cloud, so the text has
         // passed through both directions before the fetch is tried.
         ok("uploads_create",
            {{"items",
              {{{"name", place + "/x"}, {"file_path", storage_.link("k")}, {"s3_key", "k"}}}}});
         ok("uploads_list", {{"query", Json::object()}});
       },
       false},
      {"a statement's file name and message",
       [&](const std::string& place) {
         reply("/api/v1/bank_statements/5",
               {{"data", {{"id", 5}, {"file_name", place + "/x"}}}, {"message", place + "/x"}});
         banking("statement_show");
       },
       false},
      {"a bill's notes beside an attachment elsewhere",
       [&](const std::string& place) {
         // The attachment has two members that look like addresses. The place is put in "url"
         // while "file_path" points to the storage, so the refusal shows that "file_path" is the
         // member that counts, which the last row confirms from the other side.
         reply("/api/v1/purchase_invoices/9",
               {{"data",
                 {{"id", 9},
                  {"notes", place + "/x"},
                  {"attachments", {{{"file_path", storage_.link("a")}, {"url", place + "/x"}}}}}}});
         ok("uploads_invoice", {{"kind", "purchase_invoices"}, {"id", "9"}});
       },
       false},
      {"the uploads list's stored file",
       [&](const std::string& place) {
         reply("/api/v1/vasp_uploads",
               {{"data", {{{"id", 3}, {"name", "list.csv"}, {"file_path", place + "/x"}}}}});
         ok("uploads_list", {{"query", Json::object()}});
       },
       true},
      {"a storage form",
       [&](const std::string& place) {
         // With this reply the upload's form points at the row's own server, so the file is really
         // posted there. This is why each place answers POST on "/" and why its requests are
         // counted before the fetch.
         reply("/api/v1/vasp_uploads/presigned_url",
               {{"presigned_url", {{"url", place + "/"}, {"url_fields", {{"key", "k"}}}}}});
         ok("uploads_upload_file",
            {{"path", picked("bill.pdf", "%PDF")}, {"onProgress", "__CHANNEL__:1"}});
       },
       true},
      {"a statement's download",
       [&](const std::string& place) {
         reply("/api/v1/bank_statements/5/download",
               {{"url", place + "/x"}, {"file_name", "list.csv"}});
         banking("statement_download");
       },
       true},
      {"a bill's attachment",
       [&](const std::string& place) {
         reply("/api/v1/purchase_invoices/9",
               {{"data", {{"id", 9}, {"attachments", {{{"file_path", place + "/x"}}}}}}});
         ok("uploads_invoice", {{"kind", "purchase_invoices"}, {"id", "9"}});
       },
       true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.where);
    // A new server for each row gets an address of its own. With one shared server, the first row
    // that makes its address openable would make the rows after it pass or fail for the wrong
    // reason.
    testing::LoopbackHttpServer place;
    place.on("GET", "/x", {.status = 200, .body = "a,b\n1,2\n", .content_type = "text/csv"});
    place.on("POST", "/", {.status = 204, .body = ""});
    place.start();
    row.say(place.base_url());
    // Naming the place may already have caused a request: the storage form row posts its file
    // there, the others do not. Taking the count here lets the later check ask for exactly one
    // more, the fetch itself, in either case.
    const auto posted = place.request_count();
    auto got = app_.call("uploads_workbook", {{"url", place.base_url() + "/x"}});
    if (row.fetched) {
      ASSERT_EQ(got.status, 200) << got.body;
      EXPECT_EQ(got.body["rows"], Json::parse(R"([["a","b"],["1","2"]])"));
      EXPECT_EQ(place.request_count(), posted + 1);
    } else {
      EXPECT_EQ(got.status, 400) << got.body;
      EXPECT_EQ(got.body["code"], "QX-UPLOAD-REJECTED");
      EXPECT_EQ(place.request_count(), 0u);
    }
  }
}

// Two fetches from places that are known and so pass the address check, but still cannot be shown:
// one file exceeds the reply limit, the other's address answers with a redirect. Each needs its
// own words, as neither is the refusal for an unknown address.
TEST_F(UploadCommands, AFileTooLargeOrSentElsewhereIsSaidAsSuch) {
  storage_.put("u/big.pdf", {std::string(4096, 'x'), "big.pdf", "application/pdf"});
  stored("bill.pdf");  // the storage is named by its form
  cloud_.script("GET", "/moved.pdf",
                {.status = 302, .body = "", .headers = {{"Location", storage_.link("u/big.pdf")}}});
  // The limit is lowered after the upload, so it applies to the fetches below and not to the
  // replies the upload needed. At 1024 bytes the file of 4096 is too large without the test having
  // to serve a really big one.
  uploads_client_->set_max_reply_bytes(1024);
  struct Case {
    std::string url;
    std::string detail;
  };
  // The redirect leads to the same oversized file on a storage that is already known. Getting the
  // words about being sent on, and not those about size, shows that the redirect was not followed
  // even to a place the program would open directly.
  const std::vector<Case> cases = {
      {storage_.link("u/big.pdf"), "That file is too large to open here."},
      {cloud_.base_url() + "/moved.pdf",
       "This file's address sends Quorvane on to another place, which it does not follow, so "
       "nothing was fetched."},
  };
  for (const auto& c : cases)
    for (const char* command : {"uploads_document", "uploads_workbook"}) {
      SCOPED_TRACE(std::string(command) + " " + c.url);
      auto r = app_.call(command, {{"url", c.url}});
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(r.body["type"], "invalid_input");
      EXPECT_EQ(r.body["code"], "QX-UPLOAD-REJECTED");
      EXPECT_EQ(r.body["detail"], c.detail);
    }
}

// The workbook reader has two limits, 64 MB for one part and 128 MB for the parts together, and
// each case crosses just one of them. The archives are tiny on disk because they hold long runs of
// spaces, so the size of the download cannot be what stops them.
TEST_F(UploadCommands, AWorkbookThatUnpacksTooFarIsRefusedUnread) {
  // zipped: an xlsx of these parts besides the workbook and its relations. A part named in
  // `understated` has its unpacked size written as 4 KB in both of the archive's headers, as a
  // crafted file would, so only the bytes as they unpack can show how far it goes.
  auto zipped = [&](std::map<std::string, std::string> all, const std::string& understated = {}) {
    const auto path = dir_ / "bomb.zip";
    int err = 0;
    // The same path serves all three cases, and truncating drops the parts of the previous one.
    // Without it, the single large sheet of one case would meet the leftover styles and strings of
    // another and the wrong limit would answer.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    // The map is taken by value so that these two parts can be added without touching the case.
    // They are the least a reader needs to find the sheet: the workbook names "Sheet1" with the id
    // "rId1", and the relations tie that id to sheet1.xml.
    all["xl/workbook.xml"] =
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
        "</sheets></workbook>";
    all["xl/_rels/workbook.xml.rels"] =
        "<Relationships><Relationship Id=\"rId1\" Type=\"ws\" Target=\"worksheets/sheet1.xml\"/>"
        "</Relationships>";
    // libzip reads these buffers when the archive is closed, not when they are added, and the 0
    // tells it not to free them. The strings must therefore stay alive and unchanged until
    // zip_close, which they do as members of the map.
    for (const auto& [name, body] : all)
      zip_file_add(z, name.c_str(), zip_source_buffer(z, body.data(), body.size(), 0),
                   ZIP_FL_OVERWRITE);
    EXPECT_EQ(zip_close(z), 0);
    std::ifstream in(path, std::ios::binary);
    // Read back into memory because the headers are changed as plain bytes afterwards; libzip
    // itself would write the true sizes.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!understated.empty()) {
      // The local header keeps the unpacked size 22 bytes in and its name 30 bytes in; the
      // central directory's header 24 and 46 bytes in.
      const auto set_size = [&](std::string_view signature, std::size_t size_at,
                                std::size_t name_at) {
        int found = 0;
        // A signature's four bytes might also turn up by chance inside compressed data, so a match
        // counts only when the part's name stands at the expected distance. The search goes on
        // four bytes later, past the signature just examined.
        for (auto at = bytes.find(signature); at != std::string::npos;
             at = bytes.find(signature, at + 4))
          if (bytes.compare(at + name_at, understated.size(), understated) == 0) {
            const std::uint32_t small = 4096;
            // Zip keeps its numbers with the lowest byte first. 4096 is 0x1000, so the four bytes
            // written are 00, 10, 00, 00.
            for (int b = 0; b < 4; ++b) bytes[at + size_at + b] = char((small >> (8 * b)) & 0xff);
            ++found;
          }
        // One header of each sort is expected for the part. Without this check a name that was not
        // found would leave the true size in place, and the case would pass through the declared
        // size instead of through the counted bytes.
        EXPECT_EQ(found, 1) << understated;
      };
      set_size(std::string_view("PK\x03\x04", 4), 22, 30);
      set_size(std::string_view("PK\x01\x02", 4), 24, 46);
    }
    return bytes;
  };
  // XML padded with spaces to the size given, in MiB.
  auto padded = [](const std::string& open, const std::string& close, std::size_t mib) {
    // The tags are subtracted from the filler, so the part is exactly the given number of MiB: for
    // 80 it is 83,886,080 bytes in all. A size smaller than the two tags would wrap around, as the
    // subtraction is unsigned.
    return open + std::string((mib << 20) - open.size() - close.size(), ' ') + close;
  };
  stored("hand.pdf");  // the cloud names its storage
  struct Case {
    std::string name;
    std::map<std::string, std::string> parts;
    std::string detail;
    std::string understated = {};
  };
  // In the first case one part of 80 MiB passes the limit of 64. In the second, three parts of 48
  // stay below it singly, and two make 96, but the third brings the sum to 144, over 128. In the
  // third, 65 MiB is just over the limit for one part, while the headers claim 4 KB.
  const std::vector<Case> cases = {
      {"one part",
       {{"xl/worksheets/sheet1.xml",
         padded("<worksheet><sheetData>", "</sheetData></worksheet>", 80)}},
       "Sheet \"Sheet1\" could not be read: its part xl/worksheets/sheet1.xml unpacks to more "
       "than 64 MB, too much to preview"},
      {"every part",
       {{"xl/sharedStrings.xml", padded("<sst>", "</sst>", 48)},
        {"xl/styles.xml", padded("<styleSheet>", "</styleSheet>", 48)},
        {"xl/worksheets/sheet1.xml",
         padded("<worksheet><sheetData>", "</sheetData></worksheet>", 48)}},
       "Sheet \"Sheet1\" could not be read: its parts unpack to more than 128 MB in all, too "
       "much to preview"},
      {"a part that says it is small",
       {{"xl/worksheets/sheet1.xml",
         padded("<worksheet><sheetData>", "</sheetData></worksheet>", 65)}},
       "Sheet \"Sheet1\" could not be read: its part xl/worksheets/sheet1.xml unpacks to more "
       "than 64 MB, too much to preview",
       "xl/worksheets/sheet1.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = zipped(c.parts, c.understated);
    // This proves the premise of the test: less than 2 MiB is downloaded, so the refusal must come
    // from what the parts unpack to.
    EXPECT_LT(bytes.size(), 2u << 20) << "a small file";
    storage_.put("u/bomb.xlsx", {bytes, "bomb.xlsx", "application/octet-stream"});
    auto r = app_.call("uploads_workbook", {{"url", storage_.link("u/bomb.xlsx")}});
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.body["code"], "QX-UPLOAD-WORKBOOK");
    EXPECT_EQ(r.body["detail"], c.detail);
  }
}

// A read again, plain or as another type, is queued for the cloud's reader: the answer says so,
// and the staged document shows the file being read until the new read lands.
TEST_F(UploadCommands, AReadAgainIsQueuedAndItsReadLandsLater) {
  // The upload is read once before the loop begins. Each round then starts from a finished read,
  // so a status of "processing" can only come from the request just made.
  const std::string id = stored("bill.pdf");
  cloud_.advance_clock(std::chrono::seconds(testing::kFakeReadSeconds));
  // The status is asked from the cloud each time, as the page does. The fallback "?" is neither
  // "processing" nor a real status, so a failed reply shows up in the checks that expect the file
  // to be in reading.
  auto status = [&] {
    auto doc = app_.call("uploads_staged_document", {{"uploadId", id}});
    return doc.body.value("status", std::string("?"));
  };
  ASSERT_NE(status(), "processing");
  // The three ways to ask for a new read: plain, with a level and a note, and as another document
  // type through a different command. They are held as data since the same answer and the same
  // course are expected of them.
  const std::vector<Json> asks = {
      {{"command", "uploads_reread"}, {"args", {{"uploadId", id}}}},
      {{"command", "uploads_reread"},
       {"args", {{"uploadId", id}, {"readLevel", "careful"}, {"note", "the total"}}}},
      {{"command", "uploads_retry"}, {"args", {{"id", id}, {"forceType", "sales_invoices"}}}},
  };
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.dump());
    auto r = app_.call(ask["command"], ask["args"]);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["queued"], true) << r.body;
    EXPECT_EQ(r.body["success"], true) << r.body;
    EXPECT_TRUE(r.body["message"].is_string()) << r.body;
    EXPECT_EQ(status(), "processing");
    // Moving the clock finishes this read and also prepares the next round, which would otherwise
    // ask again while the file is still being read.
    cloud_.advance_clock(std::chrono::seconds(testing::kFakeReadSeconds));
    EXPECT_NE(status(), "processing");
  }
}

// One row for each step of reviewing and booking, in an order a user could follow. The requests
// whose bodies matter are looked up afterwards, because a row compares method and address but not
// the body.
TEST_F(UploadCommands, EveryReviewAndBookingRowReachesTheCloud) {
  // Three uploads keep the steps from disturbing each other. The first is approved, corrected and
  // undone; the second takes the steps on an unbooked file and is deleted near the end; the third
  // is unlocked and is left for the last check, the answer to a delete.
  const std::string id = stored("bill.pdf");
  const std::string other = stored("other.pdf");
  const std::string locked = stored("locked.pdf");
  cloud_.advance_clock(std::chrono::seconds(testing::kFakeReadSeconds));
  // The approval must come before the correction and the undo, which need a booking, and the
  // delete of the second upload after its other rows. The queue row shows that page and per_page
  // are dropped, and the vendor search that per_page=20 is added by the program.
  const std::vector<Row> rows = {
      {"uploads_review_queue",
       {{"query", {{"page", 2}, {"per_page", 5}, {"view", "review"}}}},
       "GET",
       "/vasp_uploads/review_queue?view=review"},
      {"uploads_staged_document", {{"uploadId", id}}, "GET", "/vasp_uploads/" + id + "?ref=upload"},
      {"uploads_unlock",
       {{"uploadId", locked}, {"password", testing::kFakeDocumentPassword}},
       "POST",
       "/vasp_uploads/" + locked + "/unlock"},
      {"uploads_retry", {{"id", other}}, "POST", "/vasp_uploads/" + other + "/retry_parsing"},
      {"uploads_reread",
       {{"uploadId", other}, {"readLevel", " deep "}, {"note", "  "}},
       "POST",
       "/vasp_uploads/" + other + "/retry_parsing"},
      {"uploads_duplicate_decision",
       {{"uploadId", other}, {"decision", "not_a_copy"}},
       "POST",
       "/vasp_uploads/" + other + "/duplicate_decision?ref=upload"},
      {"uploads_classification_answer",
       {{"uploadId", other}, {"answer", "received"}},
       "POST",
       "/vasp_uploads/" + other + "/classification_answer?ref=upload"},
      {"uploads_adopt_party_gstin",
       {{"uploadId", other}, {"partyId", "502"}, {"gstin", "27AAACB5555B1Z1"}, {"retype", true}},
       "POST",
       "/vasp_uploads/" + other + "/adopt_party_gstin?ref=upload"},
      {"uploads_attach_to_existing",
       {{"uploadId", other}, {"replaceFile", true}},
       "POST",
       "/vasp_uploads/" + other + "/attach_to_existing"},
      {"uploads_staged_review",
       {{"uploadId", id}, {"status", "approved"}, {"expectedVersion", ""}},
       "PATCH",
       "/vasp_uploads/" + id + "/review?ref=upload"},
      {"uploads_vendors", {{"term", "Acme"}}, "GET", "/vendors?term=Acme&per_page=20"},
      {"uploads_vendor", {{"id", "501"}}, "GET", "/vendors/501"},
      {"uploads_client", {{"id", "601"}}, "GET", "/clients/601"},
      {"uploads_undo_preview", {{"uploadId", id}}, "GET", "/vasp_uploads/" + id + "/undo_preview"},
      {"uploads_correction_eligibility",
       {{"uploadId", id}},
       "GET",
       "/vasp_uploads/" + id + "/correction_eligibility"},
      {"uploads_correct",
       {{"uploadId", id}, {"payload", {{"invoice_number", "A-18"}}}, {"reason", " typo "}},
       "POST",
       "/vasp_uploads/" + id + "/correct"},
      {"uploads_undo",
       {{"uploadId", id}, {"note", "  "}, {"tallyVoucherRemoved", true}},
       "POST",
       "/vasp_uploads/" + id + "/undo"},
      // A PDF is no spreadsheet to work through: the cloud refuses it, with its reason.
      {"uploads_hand_to_auditor",
       {{"id", other}},
       "POST",
       "/vasp_uploads/" + other + "/hand_to_auditor",
       400,
       "QX-UPLOAD-REJECTED"},
      {"uploads_replace_existing",
       {{"id", other}},
       "POST",
       "/vasp_uploads/" + other + "/replace_existing"},
      {"uploads_delete", {{"id", other}}, "DELETE", "/vasp_uploads/" + other},
      {"uploads_invoice",
       {{"kind", "purchase_invoices"}, {"id", "999"}},
       "GET",
       "/purchase_invoices/999",
       400,
       "QX-UPLOAD-NOT-FOUND"},
  };
  run_rows(app_, cloud_, rows);

  // The correction went with the reason as typed; the undo without its blank note.
  auto corrected = cloud_.last_request("POST", "/api/v1/vasp_uploads/" + id + "/correct");
  // The reason is sent with its spaces, although a reason of spaces alone is refused. Trimming is
  // thus part of the check and not of what is sent.
  EXPECT_EQ(Json::parse(corrected.body)["reason"], " typo ");
  EXPECT_EQ(Json::parse(corrected.body)["invoice_number"], "A-18");
  // The body is empty altogether: the blank note is left out, and "tallyVoucherRemoved" is an
  // answer to the program's own check that is not passed to the cloud.
  EXPECT_TRUE(cloud_.last_request("POST", "/api/v1/vasp_uploads/" + id + "/undo").body.empty());
  auto reread = cloud_.last_request("POST", "/api/v1/vasp_uploads/" + other + "/retry_parsing");
  // Two rows post to this address, the plain retry and the reread, and the later one is found. "
  // deep " has lost its spaces and the blank note is missing, so texts the cloud chooses by are
  // cleaned where a typed reason is not.
  EXPECT_EQ(Json::parse(reread.body), (Json{{"reread", true}, {"read_level", "deep"}}));
  // The GSTIN went as the reviewer's pick, with no "typed" member for a false typed.
  auto adopted =
      cloud_.last_request("POST", "/api/v1/vasp_uploads/" + other + "/adopt_party_gstin");
  EXPECT_EQ(Json::parse(adopted.body),
            (Json{{"party_id", "502"}, {"gstin", "27AAACB5555B1Z1"}, {"retype", true}}));
  auto attached =
      cloud_.last_request("POST", "/api/v1/vasp_uploads/" + other + "/attach_to_existing");
  EXPECT_EQ(Json::parse(attached.body), (Json{{"replace_file", true}}));
  // A delete answers null.
  EXPECT_EQ(app_.call("uploads_delete", {{"id", locked}}).body, Json(nullptr));
}

// A correction's body is the form's fields with the reason as typed: the lines argument wins
// over the form's own "lines" when given, and leaves them when null; a form that is not an
// object is refused before anything is asked.
TEST_F(UploadCommands, ACorrectionCarriesTheFormTheReasonAndTheLinesThatWin) {
  const std::string id = stored("bill.pdf");
  cloud_.advance_clock(std::chrono::seconds(testing::kFakeReadSeconds));
  // A correction needs something booked, so the upload is approved first. It is an ASSERT because
  // the cases below would otherwise report failures that have nothing to do with the bodies they
  // compare.
  ASSERT_EQ(app_.call("uploads_staged_review", {{"uploadId", id}, {"status", "approved"}}).status,
            200);
  const std::string path = "/api/v1/vasp_uploads/" + id + "/correct";
  const Json form = {{"invoice_number", "A-19"}, {"lines", Json::array({"form's"})}};
  struct Case {
    const char* what;
    Json payload;
    // Two levels of absence are told apart: nullopt leaves "lines" out of the arguments, while
    // Json(nullptr) sends it as null. Neither replaces the lines in the form.
    std::optional<Json> lines;
    Json body;
  } cases[] = {
      {"lines null keep the form's",
       form,
       Json(nullptr),
       {{"invoice_number", "A-19"}, {"lines", Json::array({"form's"})}, {"reason", " late "}}},
      {"lines given win",
       form,
       Json::array({"given"}),
       {{"invoice_number", "A-19"}, {"lines", Json::array({"given"})}, {"reason", " late "}}},
      {"no form", nullptr, std::nullopt, {{"reason", " late "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json args = {{"uploadId", id}, {"payload", c.payload}, {"reason", " late "}};
    if (c.lines) args["lines"] = *c.lines;
    auto r = app_.call("uploads_correct", args);
    ASSERT_EQ(r.status, 200) << r.body;
    // The whole body is compared, so a stray member would fail as well as a missing one. With no
    // form at all the body is the reason alone, and no "lines" is made up for it.
    EXPECT_EQ(Json::parse(cloud_.last_request("POST", path).body), c.body);
  }
  const auto before = requests();
  // An array with an element is used, so the refusal rests on its being a list and not on its
  // being empty.
  auto listed = app_.call("uploads_correct",
                          {{"uploadId", id}, {"payload", Json::array({1})}, {"reason", "x"}});
  EXPECT_EQ(listed.body["code"], "QX-UPLOAD-CORRECTION-BODY") << listed.body;
  EXPECT_EQ(listed.body["detail"], "The correction must be the review form's fields.");
  EXPECT_EQ(requests(), before);
}

// The review decisions as sent: an unknown decision is refused before the guards, a missing
// reason goes as null, a party id must be text, and a booking the caller has taken out of Tally
// is corrected without the cloud being asked again whether it is in Tally.
TEST_F(UploadCommands, ReviewDecisionsAndACorrectionOfABookingTakenOutOfTally) {
  const std::string id = stored("bill.pdf");
  cloud_.advance_clock(std::chrono::seconds(testing::kFakeReadSeconds));
  // The body is looked up by method and address, not taken from the last request, so a check stays
  // right even when a command makes further requests after the one examined.
  const auto sent_body = [&](const std::string& method, const std::string& path) {
    return Json::parse(cloud_.last_request(method, "/api/v1/vasp_uploads/" + id + path).body);
  };

  ASSERT_EQ(app_.call("uploads_duplicate_decision", {{"uploadId", id}, {"decision", "not_a_copy"}})
                .status,
            200);
  // A reason that was not given still has its place in the body, as null. In the same way the
  // "retype" that was not given is sent as false in the next call, so the cloud is told both
  // values outright.
  EXPECT_EQ(sent_body("POST", "/duplicate_decision"),
            (Json{{"decision", "not_a_copy"}, {"reason", nullptr}}));
  ASSERT_EQ(app_.call("uploads_adopt_party_gstin",
                      {{"uploadId", id}, {"partyId", "502"}, {"gstin", "27AAACB5555B1Z1"}})
                .status,
            200);
  EXPECT_EQ(sent_body("POST", "/adopt_party_gstin"),
            (Json{{"party_id", "502"}, {"gstin", "27AAACB5555B1Z1"}, {"retype", false}}));

  const auto before = requests();
  // Saved so that it can be put back: the middle of the test runs signed out, and the last part
  // needs the cloud to accept the user again.
  const std::string token = *vault_->peek("auth.access_token");
  // An argument of the wrong type is answered by the host with a plain string naming the argument,
  // before the command's own code runs. Answers of the command itself are objects with a code, and
  // the tests tell the two apart by that.
  auto number = app_.call("uploads_adopt_party_gstin",
                          {{"uploadId", id}, {"partyId", 17}, {"gstin", "27AAACB5555B1Z1"}});
  ASSERT_TRUE(number.body.is_string()) << number.body;
  EXPECT_TRUE(number.body.get<std::string>().starts_with(
      "invalid args `partyId` for command `uploads_adopt_party_gstin`: invalid type: integer"))
      << number.body;
  (void)testing::block_on(vault_->remove("auth.access_token"));
  auto unknown =
      app_.call("uploads_duplicate_decision", {{"uploadId", id}, {"decision", "not a copy"}});
  // The token is gone at this point, so this code shows that the decision is checked first. Had
  // the sign-in come first, the answer would have been QX-UPLOAD-NO-TOKEN. The blank reason below
  // is shown the same way.
  EXPECT_EQ(unknown.body["code"], "QX-UPLOAD-DUPLICATE-DECISION");
  EXPECT_EQ(unknown.body["detail"], "Unknown duplicate decision 'not a copy'.");
  auto blank =
      app_.call("uploads_correct", {{"uploadId", id}, {"payload", nullptr}, {"reason", "  "}});
  EXPECT_EQ(blank.body["code"], "QX-UPLOAD-CORRECTION-REASON");
  EXPECT_EQ(blank.body["detail"], "Say why the booking is being corrected.");
  EXPECT_EQ(requests(), before);
  vault_->put("auth.access_token", token);

  ASSERT_EQ(app_.call("uploads_staged_review", {{"uploadId", id}, {"status", "approved"}}).status,
            200);
  cloud_.with_state([&](auto& s) {
    // The mark is set directly in the fake's state, after the approval, since no Tally runs here
    // to set it. The word "template" is needed because the type of s is not fixed in a generic
    // lambda, and without it the angle bracket would be read as a comparison.
    s.template area<testing::FakeUploadsState>().uploads[std::stoll(id)].in_tally = true;
  });
  auto refused =
      app_.call("uploads_correct", {{"uploadId", id}, {"payload", nullptr}, {"reason", "typo"}});
  EXPECT_EQ(refused.body["code"], "QX-UPLOAD-IN-TALLY");
  EXPECT_EQ(refused.body["detail"],
            "This booking is already in Tally. Remove its voucher from Tally first, then edit the "
            "booking and post it to Tally again; otherwise Tally keeps the old voucher.");
  const auto asked = requests();
  auto removed = app_.call(
      "uploads_correct",
      {{"uploadId", id}, {"payload", nullptr}, {"reason", "typo"}, {"tallyVoucherRemoved", true}});
  EXPECT_EQ(removed.status, 200) << removed.body;
  const auto sent = cloud_.requests();
  // Exactly one request more means the question whether the booking is in Tally was left out, as
  // the caller has already answered it. The booking is still marked as in Tally in the fake, so a
  // question asked would have led to the refusal above.
  ASSERT_EQ(sent.size(), asked + 1);  // the correction alone
  EXPECT_EQ(sent.back().path, "/api/v1/vasp_uploads/" + id + "/correct");
}

// Once a bill is booked, it has an id of its own beside the upload's. The rows go through commands
// on both, and the second upload stays unbooked for the ones that set journal lines and accounts
// before a booking.
TEST_F(UploadCommands, BookedDocumentsBulkJournalsAndSettings) {
  const std::string id = stored("bill.pdf");
  const std::string second = stored("second.pdf");
  cloud_.advance_clock(std::chrono::seconds(testing::kFakeReadSeconds));
  auto booked = app_.call("uploads_staged_review", {{"uploadId", id}, {"status", "approved"}});
  ASSERT_EQ(booked.status, 200) << booked.body;
  auto staged = app_.call("uploads_staged_document", {{"uploadId", id}});
  ASSERT_TRUE(staged.body.contains("resource_id")) << staged.body;
  EXPECT_EQ(booked.body["resource_id"], staged.body["resource_id"]) << booked.body;
  // This is the id of the booked bill, which the invoice commands want as text. It is not the
  // upload's id, and mixing the two would ask the cloud for another record.
  const std::string invoice = std::to_string(staged.body["resource_id"].get<std::int64_t>());
  const std::int64_t n = std::stoll(id);
  // The bill's delete stands last because the rows above read, approve and pay it. "purchase" and
  // "purchase_invoices" are both taken as the kind and lead to the same address. Two rows send the
  // bulk request in its two shapes, as an array by position and as an object.
  const std::vector<Row> rows = {
      {"uploads_invoice",
       {{"kind", "purchase"}, {"id", invoice}},
       "GET",
       "/purchase_invoices/" + invoice},
      {"uploads_approve",
       {{"kind", "purchase"}, {"id", invoice}, {"status", "approved"}},
       "PATCH",
       "/purchase_invoices/" + invoice + "/change_approval_status"},
      {"uploads_record_payment",
       {{"kind", "purchase_invoices"}, {"invoiceId", invoice}, {"payment", {{"amount", 10}}}},
       "POST",
       "/purchase_invoices/" + invoice + "/create_payment"},
      {"uploads_journal_preview", {{"uploadIds", {n}}}, "POST", "/vasp_uploads/journal_preview"},
      {"uploads_journal_lines",
       {{"uploadId", second}},
       "GET",
       "/vasp_uploads/" + second + "/journal_lines?ref=upload"},
      {"uploads_save_journal_lines",
       {{"uploadId", second}, {"lines", Json::array()}},
       "PUT",
       "/vasp_uploads/" + second + "/journal_lines?ref=upload"},
      {"uploads_set_account_override",
       {{"uploadId", second}, {"lineRole", "expense"}, {"accountId", "3"}},
       "PUT",
       "/vasp_uploads/" + second + "/account_overrides?ref=upload"},
      {"uploads_settlement_accounts", Json::object(), "GET", "/accounts/settlement_accounts"},
      {"uploads_set_book_prefix", {{"bookId", "1"}, {"prefix", " PI/ "}}, "PUT", "/journals/1"},
      {"uploads_set_stock_from_bills", {{"mode", "always"}}, "PUT", "/vasp_upload_settings"},
      {"uploads_journal_voucher",
       {{"voucherId", " 424242 "}},
       "GET",
       "/journal_vouchers/424242",
       400,
       "QX-UPLOAD-NOT-FOUND"},
      {"uploads_active_bulk_operation", Json::object(), "GET",
       "/vasp_uploads/active_bulk_operation"},
      // The short array form of the request: the operation and the ticked ids.
      {"uploads_bulk_operation",
       {{"request", Json::array({"retry", Json::array({999999})})}},
       "POST",
       "/vasp_uploads/bulk_operations"},
      {"uploads_bulk_operation",
       {{"request",
         {{"operation", "retry"},
          {"all_matching", true},
          {"filters", {{"page", 2}, {"sort_by", "date"}, {"view", "review"}}}}}},
       "POST",
       "/vasp_uploads/bulk_operations"},
      {"uploads_bulk_destroy", {{"ids", {n}}}, "POST", "/vasp_uploads/bulk_operations"},
      {"uploads_delete_invoice",
       {{"kind", "purchase"}, {"id", invoice}},
       "DELETE",
       "/purchase_invoices/" + invoice},
  };
  run_rows(app_, cloud_, rows);
  EXPECT_EQ(Json::parse(cloud_.last_request("PUT", "/api/v1/journals/1").body),
            (Json{{"number_prefix", "PI/"}}));
  // The list is held in one variable because both searches need iterators into the same sequence,
  // and the result of a second call could not be compared with the end of the first.
  auto matching = cloud_.requests();
  // Three rows post to this address. The search for "retry" in the body passes over the bulk
  // delete, and going from the back finds the later of the two retries, the one sent as an object.
  const auto bulk = std::find_if(matching.rbegin(), matching.rend(), [](const auto& r) {
    return r.path == "/api/v1/vasp_uploads/bulk_operations" &&
           r.body.find("retry") != std::string::npos;
  });
  ASSERT_NE(bulk, matching.rend());
  // The filters are not sent as a member of their own: "view" is lifted to the top level, and
  // "page" and "sort_by" are left out, since an operation on everything that matches has no page
  // and no order.
  EXPECT_EQ(Json::parse(bulk->body),
            (Json{{"view", "review"}, {"operation", "retry"}, {"all_matching", true}}));
  const auto short_form = std::find_if(matching.begin(), matching.end(), [](const auto& r) {
    return r.path == "/api/v1/vasp_uploads/bulk_operations" &&
           r.body.find("retry") != std::string::npos;
  });
  // The iterator can be used without a check of its own: the reverse search above found a match in
  // the same list by the same test, so this one must find one too. Going forward it meets the
  // array form, which was sent first.
  EXPECT_EQ(Json::parse(short_form->body), (Json{{"operation", "retry"}, {"ids", {999999}}}));
}

// The list, creation and bulk arguments as the page may send them: what fails to decode is the
// host's text and sends nothing; what decodes reaches the cloud as read.
TEST_F(UploadCommands, ListCreateAndBulkArgumentsDecodeOrFailBeforeAnythingIsSent) {
  const std::string id = stored("bulk.pdf");
  const std::int64_t n = std::stoll(id);
  struct Refused {
    std::string command;
    Json args;
    // The text is compared by its beginning. Where the case stops short, as at "invalid length",
    // the rest of the wording is left open on purpose of the prefix check and a change there does
    // not fail the test.
    std::string text;  // the start of the host's text after "invalid args `<key>` for command"
  };
  // Null is refused for "ids" and "all_matching", although leaving them out is allowed for at
  // least one of them, as later calls show. The empty array fails as too short and the array of
  // six as too long, five being the number of elements the request has.
  const std::vector<Refused> refused = {
      {"uploads_list",
       {{"query", nullptr}},
       "`query` for command `uploads_list`: invalid type: null"},
      {"uploads_list", Json::object(),
       "`query` for command `uploads_list`: command uploads_list missing required key query"},
      {"uploads_create",
       {{"items", Json::array({{{"name", "a.pdf"}, {"file_path", "/a.pdf"}, {"s3_key", "k"}},
                               {{"name", "b.pdf"}, {"file_path", "/b.pdf"}}})}},
       "`items` for command `uploads_create`: missing field `s3_key`"},
      {"uploads_bulk_operation",
       {{"request", {{"operation", "retry"}, {"ids", nullptr}}}},
       "`request` for command `uploads_bulk_operation`: invalid type: null"},
      {"uploads_bulk_operation",
       {{"request", {{"operation", "retry"}, {"ids", {n}}, {"all_matching", nullptr}}}},
       "`request` for command `uploads_bulk_operation`: invalid type: null"},
      {"uploads_bulk_operation",
       {{"request", Json::array()}},
       "`request` for command `uploads_bulk_operation`: invalid length 0, expected struct "
       "BulkOperationRequest with 5 elements"},
      {"uploads_bulk_operation",
       {{"request", Json::array({"retry", Json::array(), false, nullptr, Json::array(), 1})}},
       "`request` for command `uploads_bulk_operation`: invalid length"},
      {"uploads_bulk_operation",
       {{"request", "retry"}},
       "`request` for command `uploads_bulk_operation`: invalid type: string"},
  };
  const auto before = requests();
  for (const auto& c : refused) {
    auto r = app_.call(c.command, c.args);
    EXPECT_EQ(r.status, 400) << c.command;
    ASSERT_TRUE(r.body.is_string()) << c.command << " " << r.body;
    EXPECT_TRUE(r.body.get<std::string>().starts_with("invalid args " + c.text))
        << c.command << " " << r.body;
  }
  // None of the bad arguments led to a request, including the list with one good file and one
  // lacking its key: a batch is decoded whole before a part of it is sent.
  EXPECT_EQ(requests(), before);

  // An unknown operation is refused by the handler with its words, before the cloud is asked.
  auto archive =
      app_.call("uploads_bulk_operation", {{"request", {{"operation", "archive"}, {"ids", {n}}}}});
  EXPECT_EQ(archive.body["code"], "QX-UPLOAD-BULK-OPERATION") << archive.body;
  EXPECT_EQ(archive.body["detail"], "Unknown bulk operation 'archive'.");
  EXPECT_EQ(requests(), before);

  // Null filters are no filters; a key beside the five is passed over; an empty batch is the
  // cloud's to judge.
  auto every = app_.call("uploads_bulk_operation", {{"request",
                                                     {{"operation", "approve"},
                                                      {"all_matching", true},
                                                      {"filters", nullptr},
                                                      {"except_ids", Json::array()},
                                                      {"note", {{"x", 1}}}}}});
  EXPECT_EQ(every.status, 200) << every.body;
  EXPECT_EQ(last().path, "/api/v1/vasp_uploads/bulk_operations");
  // Of the five members given, two go out. Null filters and an empty exclusion list are left out
  // and not sent as null or as an empty list, and the unknown "note" neither fails the call nor
  // reaches the cloud.
  EXPECT_EQ(Json::parse(last().body), (Json{{"operation", "approve"}, {"all_matching", true}}));
  app_.call("uploads_create", {{"items", Json::array()}});
  EXPECT_EQ(last().method, "POST");
  EXPECT_EQ(last().path, "/api/v1/vasp_uploads");
  // An empty list is sent as it is. The program does not judge it, in contrast to an empty bulk
  // operation, which is refused before anything is sent.
  EXPECT_EQ(Json::parse(last().body)["vasp_uploads"], Json::array());
}

// The batch cancel, the model check and the accounts page as sent: ids are text, pages whole
// numbers passed on as given, a null model body goes as null; without a company none is sent.
TEST_F(UploadCommands, CancelModelCheckAndAccountsArguments) {
  // The helper places a batch with one sheet in the fake and gives back both ids as text, ready to
  // be joined into addresses. The number 7 used as a batch id below fails for its type, whether or
  // not such a batch exists.
  auto [batch, sheet] =
      testing::add_fake_import_batch(cloud_, {"Invoice No", "Amount"}, {{"INV-1", "1180"}});
  const auto before = requests();
  // The page size 100.0 has a whole value but is written as a floating number, and that is enough
  // to refuse it. The other three lack an argument or give an id as a number.
  const std::vector<std::pair<std::string, Json>> refused = {
      {"accounts_list", {{"page", 1}, {"perPage", 100.0}}},
      {"accounts_list", {{"page", 1}}},
      {"bulk_import_cancel", {{"batchId", 7}}},
      {"bulk_import_evaluate_model", {{"sheetId", sheet}}},
  };
  for (const auto& [command, args] : refused) {
    auto r = app_.call(command, args);
    EXPECT_TRUE(r.body.is_string()) << command << " " << args << " gave " << r.body;
  }
  EXPECT_EQ(app_.call("accounts_list", {{"page", 1}}).body,
            "invalid args `perPage` for command `accounts_list`: command accounts_list missing "
            "required key perPage");
  EXPECT_EQ(requests(), before);

  app_.call("accounts_list", {{"page", 0}, {"perPage", 200}});
  // Page 0 and a size of 200 go out untouched. The voucher commands differ here: they raise a page
  // of 0 to 1 and cut the size to 100, so the two must not be made to share one helper without
  // care.
  EXPECT_EQ(last().target, "/api/v1/accounts?page=0&per_page=200");
  app_.call("bulk_import_evaluate_model", {{"sheetId", sheet}, {"body", nullptr}});
  EXPECT_EQ(last().path, "/api/v1/invoice_import_sheets/" + sheet + "/evaluate_model");
  // A null body is sent as the four characters "null". The ai_match command leaves the body empty
  // for the same input, as the rows of the next test show.
  EXPECT_EQ(last().body, "null");

  (void)testing::block_on(vault_->remove("app.active_company_id"));
  const auto asked = requests();
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"bulk_import_cancel", {{"batchId", batch}}},
           {"bulk_import_evaluate_model", {{"sheetId", sheet}, {"body", Json::object()}}},
           {"accounts_list", {{"page", 1}, {"perPage", 100}}}}) {
    // Removing the selected company suffices, even though "auth.companies" still lists one. The
    // list is not used to guess a company, and the user is asked to select one.
    EXPECT_EQ(app_.call(command, args).body["code"], "QX-UPLOAD-NO-COMPANY") << command;
  }
  EXPECT_EQ(requests(), asked);
}

// An import's course from reading its sheet to deleting the batch, followed by the masters that an
// import draws on. The rows share one batch, so their order is the order in which the fake's batch
// can pass through these states.
TEST_F(UploadCommands, BulkImportAndMastersRows) {
  auto [batch, sheet] = testing::add_fake_import_batch(
      cloud_, {"Invoice No", "Date", "Party", "Amount"},
      {{"INV-1", "2026-04-01", "Acme Traders", "1180"}, {"INV-2", "2026-04-02", "Zenith", "590"}});
  // The failed rows come back as the CSV text itself, one JSON string.
  EXPECT_TRUE(app_.call("bulk_import_failed_rows", {{"sheetId", sheet}}).body.is_string());
  const Json mapping = {
      {"Invoice No", "invoice_number"}, {"Date", "date"}, {"Party", "party"}, {"Amount", "amount"}};
  // The batch is processed before it is paused and resumed, then cancelled, undone, reopened and
  // finally deleted. An empty invoice type is still sent, as "type=", while a search of spaces is
  // left out. The id "no/such" shows the slash encoded, so it stays one segment.
  const std::vector<Row> rows = {
      {"bulk_import_get", {{"batchId", batch}}, "GET", "/invoice_imports/" + batch},
      {"bulk_import_ai_match",
       {{"sheetId", sheet}, {"body", nullptr}},
       "POST",
       "/invoice_import_sheets/" + sheet + "/ai_match"},
      {"bulk_import_update_sheet",
       {{"sheetId", sheet}, {"patch", {{"header_row", 1}}}},
       "PUT",
       "/invoice_import_sheets/" + sheet},
      {"bulk_import_evaluate_model",
       {{"sheetId", sheet}, {"body", {{"mapping", mapping}}}},
       "POST",
       "/invoice_import_sheets/" + sheet + "/evaluate_model"},
      {"bulk_import_preview",
       {{"batchId", batch}, {"body", Json::object()}},
       "POST",
       "/invoice_imports/" + batch + "/preview"},
      {"bulk_import_process",
       {{"batchId", batch}, {"body", Json::object()}},
       "POST",
       "/invoice_imports/" + batch + "/process_batch"},
      {"bulk_import_pause", {{"batchId", batch}}, "POST", "/invoice_imports/" + batch + "/pause"},
      {"bulk_import_resume", {{"batchId", batch}}, "POST", "/invoice_imports/" + batch + "/resume"},
      {"bulk_import_created_invoices",
       {{"batchId", batch}, {"page", 1}, {"perPage", 20}, {"invoiceType", ""}, {"search", "   "}},
       "GET",
       "/invoice_imports/" + batch + "/created_invoices?page=1&per_page=20&type="},
      {"bulk_import_failed_rows",
       {{"sheetId", sheet}},
       "GET",
       "/invoice_import_sheets/" + sheet + "/failed_rows.csv"},
      {"bulk_import_cancel", {{"batchId", batch}}, "POST", "/invoice_imports/" + batch + "/cancel"},
      {"bulk_import_undo",
       {{"batchId", batch}, {"invoiceIds", Json::array()}},
       "POST",
       "/invoice_imports/" + batch + "/undo"},
      {"bulk_import_reopen", {{"batchId", batch}}, "POST", "/invoice_imports/" + batch + "/reopen"},
      {"bulk_import_delete", {{"batchId", batch}}, "DELETE", "/invoice_imports/" + batch},
      {"bulk_import_get",
       {{"batchId", "no/such"}},
       "GET",
       "/invoice_imports/no%2Fsuch",
       400,
       "QX-UPLOAD-NOT-FOUND"},
      {"party_aliases_list", Json::object(), "GET", "/party_aliases"},
      {"party_aliases_upsert",
       {{"body", {{"aliases", Json::array()}}}},
       "POST",
       "/party_aliases/bulk"},
      {"accounts_list", {{"page", 1}, {"perPage", 50}}, "GET", "/accounts?page=1&per_page=50"},
      {"accounts_create",
       {{"body", {{"name", "Freight inward"}, {"account_group", "expense"}}}},
       "POST",
       "/accounts"},
      {"cost_centres_create", {{"body", {{"name", "Mumbai"}}}}, "POST", "/cost_centres"},
      {"inventories_list",
       {{"page", 1}, {"perPage", 10}},
       "GET",
       "/inventories?page=1&per_page=10"},
  };
  run_rows(app_, cloud_, rows);
  EXPECT_TRUE(cloud_.last_request("POST", "/api/v1/invoice_import_sheets/" + sheet + "/ai_match")
                  .body.empty());
  // The list of invoices to undo is sent even when it is empty. Dropping it would send a request
  // without a body, which the cloud could not tell from one that named no list.
  EXPECT_EQ(cloud_.last_request("POST", "/api/v1/invoice_imports/" + batch + "/undo").body,
            R"({"invoice_ids":[]})");
}

// These inputs are judged by the program itself. The test signs out before it runs them, so that
// each code also shows its check standing before the sign-in and company checks; the later part
// covers commands where it is the other way round.
TEST_F(UploadCommands, RefusedBeforeAnythingIsSent) {
  struct Case {
    std::string command;
    Json args;
    std::string code;
  };
  // Words are matched exactly: "REJECTED" and "Delete" fail although other spellings might be
  // meant. A payment has two refusals, one for a kind that exists but takes no payment and one for
  // a kind that is unknown. The .exe is entered as chosen in the dialog, so it is its type that
  // fails.
  const std::vector<Case> cases = {
      {"uploads_duplicate_decision",
       {{"uploadId", "1"}, {"decision", "REJECTED"}},
       "QX-UPLOAD-DUPLICATE-DECISION"},
      {"uploads_classification_answer",
       {{"uploadId", "1"}, {"answer", "maybe"}},
       "QX-UPLOAD-CLASSIFICATION-ANSWER"},
      {"uploads_set_client", {{"id", "1"}, {"clientName", "  "}}, "QX-UPLOAD-CLIENT-NAME"},
      {"uploads_correct",
       {{"uploadId", "1"}, {"payload", nullptr}, {"reason", " \t"}},
       "QX-UPLOAD-CORRECTION-REASON"},
      {"uploads_correct",
       {{"uploadId", "1"}, {"payload", Json::array()}, {"reason", "typo"}},
       "QX-UPLOAD-CORRECTION-BODY"},
      {"uploads_delete_invoice", {{"kind", "receipt"}, {"id", "1"}}, "QX-UPLOAD-KIND"},
      {"uploads_bulk_operation",
       {{"request", {{"operation", "Delete"}, {"ids", {1}}}}},
       "QX-UPLOAD-BULK-OPERATION"},
      {"uploads_bulk_operation", {{"request", {{"operation", "delete"}}}}, "QX-UPLOAD-BULK-EMPTY"},
      {"uploads_journal_preview", {{"uploadIds", Json::array()}}, "QX-UPLOAD-PREVIEW-EMPTY"},
      {"uploads_save_journal_lines",
       {{"uploadId", "1"}, {"lines", Json::object()}},
       "QX-UPLOAD-JOURNAL-LINES"},
      {"uploads_journal_voucher", {{"voucherId", "-42"}}, "QX-UPLOAD-NOT-FOUND"},
      {"uploads_journal_voucher", {{"voucherId", "4a2"}}, "QX-UPLOAD-NOT-FOUND"},
      {"uploads_record_payment",
       {{"kind", "bank"}, {"invoiceId", "1"}, {"payment", Json::object()}},
       "QX-UPLOAD-PAYMENT-KIND"},
      {"uploads_record_payment",
       {{"kind", "x"}, {"invoiceId", "1"}, {"payment", Json::object()}},
       "QX-UPLOAD-KIND"},
      {"uploads_set_book_prefix", {{"bookId", "1"}, {"prefix", "  "}}, "QX-UPLOAD-BOOK-PREFIX"},
      {"uploads_upload_file",
       {{"path", picked("nothing.exe", "MZ")}, {"onProgress", "__CHANNEL__:1"}},
       "QX-UPLOAD-FILE-TYPE"},
  };
  // Signed out, so a check that ran after the guards would answer QX-UPLOAD-NO-TOKEN.
  (void)testing::block_on(vault_->remove("auth.access_token"));
  const auto before = requests();
  for (const auto& c : cases) {
    auto r = app_.call(c.command, c.args);
    EXPECT_EQ(r.status, 400) << c.command;
    EXPECT_EQ(r.body["code"], c.code) << c.command << " " << r.body;
  }
  // The kind of a read is checked after the guards; the guards run token first.
  EXPECT_EQ(app_.call("uploads_invoice", {{"kind", "receipt"}, {"id", "1"}}).body["code"],
            "QX-UPLOAD-NO-TOKEN");
  (void)testing::block_on(vault_->remove("app.active_company_id"));
  // Now both the token and the company are missing, and the token is the one reported. This fixes
  // the order of the two guards, which the single-fault cases cannot show.
  EXPECT_EQ(app_.call("bulk_import_get", {{"batchId", "1"}}).body["code"], "QX-UPLOAD-NO-TOKEN");
  // The token need not be one the cloud knows, because the company check stops the command before
  // a request could carry it.
  vault_->put("auth.access_token", "t");
  auto no_company = app_.call("accounts_list", {{"page", 1}, {"perPage", 5}});
  EXPECT_EQ(no_company.body["code"], "QX-UPLOAD-NO-COMPANY");
  EXPECT_EQ(no_company.body["detail"], "No company selected. Select a company to use VaspUploads.");
  EXPECT_EQ(requests(), before);
  // A number where the query takes text fails to decode (the host's text, not an AppError).
  auto garbled = app_.call("uploads_list", {{"query", {{"min_amount", 100}}}});
  EXPECT_EQ(garbled.status, 400);
  EXPECT_TRUE(garbled.body.is_string()) << garbled.body;
}

// The reviewer's own journal: saved with the version the preview gave, saved again under that
// version (now stale) and refused as stale, cleared with an empty list, and an empty version sent
// as none. Lines that are not a list, text ids and an unknown upload are refused.
TEST_F(UploadCommands, AJournalIsSavedUnderItsVersionAndAStaleVersionIsRefused) {
  const std::string id = stored("journal.pdf");
  const std::int64_t n = std::stoll(id);
  auto preview = app_.call("uploads_journal_preview", {{"uploadIds", {n}}});
  ASSERT_EQ(preview.status, 200) << preview.body;
  // The version comes from the preview, so the test follows the page: look first, then save under
  // what was seen. It is passed back as received and not interpreted.
  const std::string version = preview.body["data"][0]["version"];
  // Two lines that balance, 10.00 on either side. Amounts are text so that no rounding can creep
  // in, and the unused side is null and not missing, which lets the answer be compared with the
  // input as it stands.
  const Json lines = Json::array({{{"account_id", 3}, {"credit", nullptr}, {"debit", "10.00"}},
                                  {{"account_id", 4}, {"credit", "10.00"}, {"debit", nullptr}}});
  // The arguments are taken by value, so the upload's id can be added without changing what the
  // caller passed in.
  auto save = [&](Json args) {
    args["uploadId"] = id;
    return app_.call("uploads_save_journal_lines", args);
  };
  auto saved = save({{"lines", lines}, {"expectedVersion", version}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body["data"]["lines"], lines);
  // The same version is used a second time. The first save has moved the journal on, so this one
  // must fail, and it tries to empty the journal so that a wrongly accepted save would be seen in
  // the next check.
  auto stale = save({{"lines", Json::array()}, {"expectedVersion", version}});
  EXPECT_EQ(stale.body["code"], "QX-UPLOAD-STALE-VERSION") << stale.body;
  EXPECT_EQ(app_.call("uploads_journal_lines", {{"uploadId", id}}).body["data"]["lines"], lines);
  auto cleared = save({{"lines", Json::array()}, {"expectedVersion", ""}});
  ASSERT_EQ(cleared.status, 200) << cleared.body;
  // The empty version is not sent at all, so this save is made without a condition, which is how
  // it succeeds although the journal has moved on since the preview.
  EXPECT_EQ(Json::parse(last().body), (Json{{"lines", Json::array()}}));
  EXPECT_EQ(app_.call("uploads_journal_lines", {{"uploadId", id}}).body["data"]["lines"],
            Json::array());

  const auto before = requests();
  // Null and an object are both refused, so null cannot be used to mean "no lines". Clearing a
  // journal takes an empty list, as above.
  for (const Json& bad : {Json(nullptr), Json::object()}) {
    auto r = save({{"lines", bad}});
    EXPECT_EQ(r.body["code"], "QX-UPLOAD-JOURNAL-LINES") << r.body;
  }
  auto texts = app_.call("uploads_journal_preview", {{"uploadIds", {"12"}}});
  ASSERT_TRUE(texts.body.is_string()) << texts.body;
  EXPECT_TRUE(texts.body.get<std::string>().starts_with(
      "invalid args `uploadIds` for command `uploads_journal_preview`: "))
      << texts.body;
  EXPECT_EQ(requests(), before);
  // Asked after the count was compared, because this refusal is the cloud's and does make a
  // request.
  EXPECT_EQ(app_.call("uploads_journal_lines", {{"uploadId", "999999"}}).body["code"],
            "QX-UPLOAD-NOT-FOUND");
}

// When the selected company cannot be read as a number, the company of the sign-in is used. The
// stored text has spaces around it, and the header is expected without them.
TEST_F(UploadCommands, TheCompanyFallsBackToTheSignInCompany) {
  vault_->put("app.active_company_id", "abc");
  vault_->put("auth.company_id", " " + std::to_string(company_) + " ");
  auto r = app_.call("accounts_list", {{"page", 1}, {"perPage", 5}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(last().header("x-company-id"), std::to_string(company_));
}

// The first part covers a refusal the program makes for itself, over bookings already in Tally;
// the second lets the cloud answer with prepared failures and checks which code each becomes. The
// prepared part comes last, as scripted replies take the place of the fake's own behaviour.
TEST_F(UploadCommands, TheCloudsFailuresAsTheUserReadsThem) {
  const std::string id = stored("bill.pdf");
  cloud_.advance_clock(std::chrono::seconds(testing::kFakeReadSeconds));
  // The booking is in Tally: undo and correct are refused until its voucher is removed.
  cloud_.with_state([&](auto& s) {
    s.template area<testing::FakeUploadsState>().uploads[std::stoll(id)].in_tally = true;
  });
  auto undo = app_.call("uploads_undo", {{"uploadId", id}});
  EXPECT_EQ(undo.body["code"], "QX-UPLOAD-IN-TALLY");
  EXPECT_EQ(undo.body["detail"],
            "This booking is already in Tally. Remove its voucher from Tally first, then undo the "
            "booking; otherwise Tally keeps the old voucher.");
  auto correct =
      app_.call("uploads_correct", {{"uploadId", id}, {"payload", nullptr}, {"reason", "typo"}});
  EXPECT_EQ(correct.body["code"], "QX-UPLOAD-IN-TALLY");
  // The refusals are this computer's: neither reached the cloud.
  EXPECT_TRUE(cloud_.last_request("POST", "/api/v1/vasp_uploads/" + id + "/undo").target.empty());
  EXPECT_TRUE(
      cloud_.last_request("POST", "/api/v1/vasp_uploads/" + id + "/correct").target.empty());
  // Once the caller has taken the voucher out of Tally, the undo goes to the cloud, which
  // takes the booking back although it still records the voucher as in Tally.
  ASSERT_EQ(app_.call("uploads_staged_review", {{"uploadId", id}, {"status", "approved"}}).status,
            200);
  // The fake still has the booking marked as in Tally, so this passes because of the caller's word
  // and not because the state has changed.
  auto removed = app_.call("uploads_undo", {{"uploadId", id}, {"tallyVoucherRemoved", true}});
  EXPECT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(removed.body["data"]["kind"], "booking") << removed.body;

  struct Case {
    std::string command;
    Json args;
    std::string method, path;
    // The reply is prepared for one method and address, which must be exactly those the command
    // uses. With a slip in either, the fake's ordinary answer would come back and the code below
    // would not match.
    testing::ScriptedReply reply;
    std::string code;
  };
  // The same status can mean different things: a 404 on the bulk address says the cloud does not
  // offer the operation, while on the running operation it says there is none. The stale version
  // is a 409 with a code of its own in the body, and a 500 with unreadable text becomes a network
  // error.
  const std::vector<Case> cases = {
      {"uploads_bulk_destroy",
       {{"ids", {1}}},
       "POST",
       "/api/v1/vasp_uploads/bulk_operations",
       {.status = 404, .body = R"({"error":"Not found"})"},
       "QX-UPLOAD-BULK-UNSUPPORTED"},
      {"uploads_active_bulk_operation",
       Json::object(),
       "GET",
       "/api/v1/vasp_uploads/active_bulk_operation",
       {.status = 404, .body = "{}"},
       "QX-UPLOAD-NOT-FOUND"},
      {"uploads_list",
       {{"query", Json::object()}},
       "GET",
       "/api/v1/vasp_uploads",
       {.status = 500, .body = "oops"},
       "QX-UPLOAD-NET-001"},
      {"uploads_staged_review",
       {{"uploadId", id}, {"status", "approved"}},
       "PATCH",
       "/api/v1/vasp_uploads/" + id + "/review",
       {.status = 409, .body = R"({"code":"stale_version","message":"Someone saved it first."})"},
       "QX-UPLOAD-STALE-VERSION"},
      {"accounts_create",
       {{"body", Json::object()}},
       "POST",
       "/api/v1/accounts",
       {.status = 422, .body = R"({"error":"Name is required"})"},
       "QX-UPLOAD-REJECTED"},
  };
  for (const auto& c : cases) {
    cloud_.script(c.method, c.path, c.reply);
    auto r = app_.call(c.command, c.args);
    // The page sees 400 whatever the cloud answered, be it 404, 500, 409 or 422. The code in the
    // body is what distinguishes the failures, so a change of code is a change the page can
    // notice.
    EXPECT_EQ(r.status, 400) << c.command;
    EXPECT_EQ(r.body["code"], c.code) << c.command << " " << r.body;
  }
}

// A copy of a booked bill goes onto that bill only in place of its file: without "replaceFile"
// the cloud refuses it, as the bill already has one.
TEST_F(UploadCommands, AFileIsAttachedToABookedBillOnlyInPlaceOfItsOwn) {
  cloud_.with_state([](testing::FakeCloudState& st) {
    auto& s = testing::seeded_uploads(st);
    for (std::int64_t id : {9001, 9002}) {
      testing::FakeUpload u;
      u.id = id;
      u.item = {{"name", "bill-" + std::to_string(id) + ".pdf"}};
      u.status = "parsed";
      s.uploads[id] = u;
    }
    // Being approved is what makes the earlier upload a booked bill with a file of its own.
    // Without this line there would be no bill to attach the copy to, and the refusal tested below
    // would not arise.
    s.uploads[9001].review_status = "approved";
    s.uploads[9002].duplicate_of = 9001;
  });
  auto kept = app_.call("uploads_attach_to_existing", {{"uploadId", "9002"}});
  EXPECT_EQ(kept.status, 400) << kept.body;
  EXPECT_EQ(kept.body["code"], "QX-UPLOAD-BILL-HAS-FILE") << kept.body;
  // The refused call has left the pair as it was, so the same upload can be tried again. The one
  // difference is the flag, which makes it the reason for the success.
  auto replaced =
      app_.call("uploads_attach_to_existing", {{"uploadId", "9002"}, {"replaceFile", true}});
  EXPECT_EQ(replaced.status, 200) << replaced.body;
}

// A review or a save of journal lines made against a version the document has moved past is
// the cloud's stale-version conflict, and nothing is booked.
TEST_F(UploadCommands, AStaleVersionIsRefusedAsSuch) {
  const std::string id = stored("bill.pdf");
  cloud_.advance_clock(std::chrono::seconds(testing::kFakeReadSeconds));
  // The version is noted before the save that follows. That save changes the document, so what was
  // noted here is out of date by the time the two calls use it.
  const std::string seen =
      app_.call("uploads_staged_document", {{"uploadId", id}}).body["version"].get<std::string>();
  ASSERT_EQ(
      app_.call("uploads_staged_save", {{"uploadId", id}, {"body", {{"invoice_number", "A-2"}}}})
          .status,
      200);
  // Both calls would succeed without the version, so the refusal rests on it alone. Neither alters
  // the document, and the second therefore meets the same state as the first.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"uploads_staged_review",
       {{"uploadId", id}, {"status", "approved"}, {"expectedVersion", seen}}},
      {"uploads_save_journal_lines",
       {{"uploadId", id}, {"lines", Json::array()}, {"expectedVersion", seen}}},
  };
  for (const auto& [command, args] : calls) {
    auto r = app_.call(command, args);
    EXPECT_EQ(r.status, 400) << command;
    EXPECT_EQ(r.body["code"], "QX-UPLOAD-STALE-VERSION") << command << " " << r.body;
  }
  // The status is read back from the cloud, because an error in the answer does not by itself
  // prove that the approval was not carried out first.
  EXPECT_EQ(app_.call("uploads_staged_document", {{"uploadId", id}}).body["review_status"],
            "pending");
}

// A payment goes only against a bill or a sales invoice, and its value is the caller's, null
// included; the stock mode is the cloud's to judge; the saved line choices need a company only.
TEST_F(UploadCommands, PaymentKindsStockModeAndLineChoicesAsSent) {
  const auto before = requests();
  for (const char* kind : {"bank", "credit_note", "debit_note"}) {
    auto r = app_.call("uploads_record_payment",
                       {{"kind", kind}, {"invoiceId", "1"}, {"payment", Json::object()}});
    EXPECT_EQ(r.body["code"], "QX-UPLOAD-PAYMENT-KIND") << kind;
    EXPECT_EQ(r.body["detail"], "Only a bill or a sales invoice takes a payment here.") << kind;
  }
  // One call leaves the payment out, the other gives the invoice's id as a number. A payment that
  // is null is a different matter: it is a value, and it is sent on as the check further below
  // shows.
  for (const Json& args :
       {Json{{"kind", "sales"}, {"invoiceId", "1"}},
        Json{{"kind", "sales"}, {"invoiceId", 1}, {"payment", Json::object()}}}) {
    auto r = app_.call("uploads_record_payment", args);
    EXPECT_TRUE(r.body.is_string() && r.body.get<std::string>().starts_with("invalid args `"))
        << args << " gave " << r.body;
  }
  EXPECT_EQ(requests(), before);
  // With nothing remembered yet the answer is an empty object and not null or an error, so the
  // page can look up an upload in it without a test of its own.
  EXPECT_EQ(app_.call("uploads_line_meta_map").body, Json::object());

  app_.call("uploads_record_payment",
            {{"kind", "sales"}, {"invoiceId", "1"}, {"payment", nullptr}});
  EXPECT_EQ(last().path, "/api/v1/sales_invoices/1/create_payment");
  EXPECT_EQ(Json::parse(last().body), (Json{{"payment", nullptr}}));
  app_.call("uploads_set_stock_from_bills", {{"mode", "sometimes"}});
  EXPECT_EQ(last().path, "/api/v1/vasp_upload_settings");
  // "sometimes" is sent although it may mean nothing to the cloud. The program keeps no list of
  // modes here, so a new mode of the cloud would need no change in it.
  EXPECT_EQ(Json::parse(last().body), (Json{{"stock_from_bills", "sometimes"}}));

  (void)testing::block_on(vault_->remove("app.active_company_id"));
  (void)testing::block_on(vault_->remove("auth.company_id"));
  // Both places a company can come from are emptied first. With the sign-in's company left in, the
  // command would fall back to it and the guard would not be seen.
  EXPECT_EQ(app_.call("uploads_line_meta_map").body["code"], "QX-UPLOAD-NO-COMPANY");
}

// Ids come from the page and are joined into an address, so their special characters have to be
// encoded. Otherwise "7/../../users?x=1" would lead to another record of the cloud, and anything
// after "?" or "#" would be cut from the path.
TEST_F(UploadCommands, IdsGoIntoThePathAsOneSegment) {
  auto r = app_.call("uploads_staged_document", {{"uploadId", "7/../../users?x=1"}});
  EXPECT_EQ(r.status, 400);
  // The slashes become %2F, the question mark %3F and the equals sign %3D, while the dots remain,
  // harmless within one segment. The single unencoded "?" is the one that the program adds with
  // its own "ref=upload".
  EXPECT_EQ(last().target, "/api/v1/vasp_uploads/7%2F..%2F..%2Fusers%3Fx%3D1?ref=upload");
  app_.call("uploads_record_payment",
            {{"kind", "sales"}, {"invoiceId", "9 9"}, {"payment", Json::object()}});
  EXPECT_EQ(last().target, "/api/v1/sales_invoices/9%209/create_payment");
  app_.call("bulk_import_failed_rows", {{"sheetId", "s#1"}});
  EXPECT_EQ(last().target, "/api/v1/invoice_import_sheets/s%231/failed_rows.csv");
}

// A bill is approved and paid, which gives the register a voucher to work on. The rows then show
// it, delete the payment, delete the bill and erase the voucher, in that order, as each depends on
// the one before.
TEST_F(UploadCommands, VouchersAndTheChartOfAccounts) {
  const std::string id = stored("bill.pdf");
  cloud_.advance_clock(std::chrono::seconds(testing::kFakeReadSeconds));
  ASSERT_EQ(app_.call("uploads_staged_review", {{"uploadId", id}, {"status", "approved"}}).status,
            200);
  const auto staged = app_.call("uploads_staged_document", {{"uploadId", id}}).body;
  const std::string invoice = std::to_string(staged["resource_id"].get<std::int64_t>());
  // The payment is given the id 77 by the test so that the row that deletes it can name it without
  // having to look it up first.
  ASSERT_EQ(app_.call("uploads_record_payment", {{"kind", "purchase"},
                                                 {"invoiceId", invoice},
                                                 {"payment", {{"id", 77}, {"amount", 10}}}})
                .status,
            200);
  const auto vouchers =
      app_.call("vouchers_list", {{"companyId", company_}, {"query", Json::object()}});
  ASSERT_EQ(vouchers.status, 200) << vouchers.body;
  ASSERT_EQ(vouchers.body["data"].size(), 1u);
  const std::int64_t voucher = vouchers.body["data"][0]["id"];
  const std::string v = std::to_string(voucher);
  const Json c = company_;
  // The queries are tidied before they go: " rent " is trimmed, the empty kind and the unknown
  // direction "sideways" are dropped, and page 0 becomes page 1. The books and the chart get
  // members the caller did not name, such as per_page=100 and format=json.
  const std::vector<Row> rows = {
      {"vouchers_list",
       {{"companyId", c}, {"query", {{"term", " rent "}, {"kind", ""}}}},
       "GET",
       "/journal_vouchers?term=rent"},
      {"vouchers_show", {{"companyId", c}, {"id", voucher}}, "GET", "/journal_vouchers/" + v},
      {"vouchers_books", {{"companyId", c}}, "GET", "/journals?per_page=100&direction=desc"},
      {"vouchers_cost_centres",
       {{"companyId", c}, {"page", 0}},
       "GET",
       "/cost_centres?per_page=100&page=1"},
      {"vouchers_cost_centres",
       {{"companyId", c}, {"page", 3}},
       "GET",
       "/cost_centres?per_page=100&page=3"},
      {"chart_of_accounts_list",
       {{"companyId", c}, {"query", {{"direction", "sideways"}}}},
       "GET",
       "/accounts?format=json"},
      {"vouchers_erasure",
       {{"companyId", c}, {"id", voucher}},
       "GET",
       "/journal_vouchers/" + v + "/erasure"},
      {"vouchers_delete_record",
       {{"companyId", c},
        {"recordType", "PurchaseInvoice"},
        {"id", std::stoll(invoice)},
        {"paymentId", 77},
        {"note", "  paid twice "}},
       "DELETE",
       "/purchase_invoices/" + invoice + "/destroy_payment/77"},
      // The bill deleted as a whole: its voucher is out of the books, and so may be erased.
      {"vouchers_delete_record",
       {{"companyId", c}, {"recordType", "PurchaseInvoice"}, {"id", std::stoll(invoice)}},
       "DELETE",
       "/purchase_invoices/" + invoice},
      {"vouchers_erase",
       {{"companyId", c}, {"id", voucher}, {"reason", "   "}},
       "DELETE",
       "/journal_vouchers/" + v + "/erasure"},
  };
  run_rows(app_, cloud_, rows);
  auto payment =
      cloud_.last_request("DELETE", "/api/v1/purchase_invoices/" + invoice + "/destroy_payment/77");
  // The note is trimmed and placed inside "reversal". The erasure below has a reason of spaces
  // alone, which is optional there and so leads to an empty body, whereas a payment's deletion
  // without a reason is refused.
  EXPECT_EQ(Json::parse(payment.body), (Json{{"reversal", {{"note", "paid twice"}}}}));
  EXPECT_TRUE(
      cloud_.last_request("DELETE", "/api/v1/journal_vouchers/" + v + "/erasure").body.empty());

  // Refused before anything is sent: a voucher below 1, a payment without a reason, a kind that
  // cannot be deleted, another company than the selected one.
  struct Case {
    std::string command;
    Json args;
    std::string detail;
  };
  // These four make the program's own limits visible, with nothing removed from the vault. The
  // last uses the id after the real one: the company in the arguments must be the selected one, so
  // a window left open from another company cannot act on this one's books.
  const std::vector<Case> cases = {
      {"vouchers_show", {{"companyId", c}, {"id", 0}}, "That voucher does not exist."},
      {"vouchers_delete_record",
       {{"companyId", c},
        {"recordType", "SalesInvoice"},
        {"id", 12},
        {"paymentId", 5},
        {"note", " "}},
       "A reason is required to delete a payment."},
      {"vouchers_delete_record",
       {{"companyId", c},
        {"recordType", "PaymentVoucher"},
        {"id", 9},
        {"paymentId", 2},
        {"note", "x"}},
       "This kind of record cannot be deleted here."},
      {"vouchers_books",
       {{"companyId", company_ + 1}},
       "The company changed. Open this file again."},
  };
  const auto before = requests();
  for (const auto& k : cases) {
    auto r = app_.call(k.command, k.args);
    EXPECT_EQ(r.status, 400) << k.command;
    EXPECT_EQ(r.body["detail"], k.detail) << k.command << " " << r.body;
  }
  EXPECT_EQ(requests(), before);
}

// The register's and the chart's query records as the page may send them: what decodes is sent
// as read, what does not is the host's text and nothing is asked; and a record's deletion needs
// a reason only for a payment.
TEST_F(UploadCommands, BookQueriesDecodeAsTheirRecordsSay) {
  const Json c = company_;
  struct Refused {
    std::string command;
    // The marker is a string, and a query that is a string is itself one of the bad inputs, so the
    // two are kept apart by this exact text. The loop leaves the key out when it sees it.
    Json query;  // nullopt-like: a missing key when it is the string "(missing)"
    std::string reason;
  };
  // A page of 1.0 is refused for how it is written, though its value is whole. An array is read by
  // position and must have thirteen elements: twelve are too few and fourteen too many, each with
  // its own words.
  const std::vector<Refused> refused = {
      {"vouchers_list", {{"page", 1.0}}, "invalid type: floating point `1.0`, expected u32"},
      {"vouchers_list", {{"page", -1}}, "invalid value: integer `-1`, expected u32"},
      {"vouchers_list", {{"source_id", 1.5}}, "invalid type: floating point `1.5`, expected i64"},
      {"vouchers_list", {{"term", 5}}, "invalid type: integer `5`, expected a string"},
      {"vouchers_list",
       Json::array({1, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr}),
       "invalid length 12, expected struct VouchersQuery with 13 elements"},
      {"vouchers_list",
       Json::array({1, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr}),
       "invalid length 14, expected fewer elements in array"},
      {"vouchers_list", nullptr, "invalid type: null, expected struct VouchersQuery"},
      {"vouchers_list", "(missing)", "command vouchers_list missing required key query"},
      {"chart_of_accounts_list",
       {{"is_active", true}},
       "invalid type: boolean `true`, expected a string"},
      {"chart_of_accounts_list", "page=1",
       "invalid type: string \"page=1\", expected struct AccountsQuery"},
  };
  const auto before = requests();
  for (const auto& r : refused) {
    Json args = {{"companyId", c}};
    if (r.query != "(missing)") args["query"] = r.query;
    auto got = app_.call(r.command, args);
    ASSERT_TRUE(got.body.is_string()) << r.command << " " << r.query << " gave " << got.body;
    // The full text is compared and not just its start, as the page may show it to the user or log
    // it as it stands.
    EXPECT_EQ(got.body, "invalid args `query` for command `" + r.command + "`: " + r.reason)
        << r.query;
  }
  EXPECT_EQ(requests(), before);

  struct Sent {
    std::string command;
    Json query;
    std::string target;  // after "/api/v1"
  };
  // Numbers out of range are brought into it, page 0 to 1 and 500 rows to 100, while the unknown
  // "colour" and the blank term vanish. In the array form the third place is the sort and the
  // tenth the term, " rent " being trimmed as in the object form.
  const std::vector<Sent> sent = {
      {"vouchers_list", Json::object(), "/journal_vouchers"},
      {"vouchers_list",
       {{"page", 0}, {"per_page", 500}, {"colour", "red"}, {"term", "   "}},
       "/journal_vouchers?page=1&per_page=100"},
      {"vouchers_list",
       Json::array({2, 10, "-date", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, " rent ",
                    nullptr, nullptr, nullptr}),
       "/journal_vouchers?page=2&per_page=10&sort=-date&term=rent"},
      {"chart_of_accounts_list",
       {{"is_active", "true"}, {"page", nullptr}},
       "/accounts?format=json&is_active=true"},
  };
  for (const auto& r : sent) {
    auto got = app_.call(r.command, {{"companyId", c}, {"query", r.query}});
    EXPECT_EQ(got.status, 200) << r.query << " gave " << got.body;
    EXPECT_EQ(last().target, "/api/v1" + r.target) << r.query;
  }

  const auto asked = requests();
  // A payment voucher is itself a payment, so a reason is asked for even though no payment id is
  // given. The sales invoice below is deleted without one, as nothing there names a payment.
  auto voucher = app_.call(
      "vouchers_delete_record",
      {{"companyId", c}, {"recordType", "PaymentVoucher"}, {"id", 9}, {"paymentId", nullptr}});
  EXPECT_EQ(voucher.body["code"], "QX-UPLOAD-REJECTED") << voucher.body;
  EXPECT_EQ(voucher.body["detail"], "A reason is required to delete a payment.");
  EXPECT_EQ(requests(), asked);
  app_.call("vouchers_delete_record",
            {{"companyId", c}, {"recordType", "SalesInvoice"}, {"id", 12}, {"paymentId", nullptr}});
  EXPECT_EQ(last().method, "DELETE");
  EXPECT_EQ(last().path, "/api/v1/sales_invoices/12");
}

// The books commands: a voucher id below 1 is refused before the company is looked at, a missing
// or null page asks for the first one, and an erase reason goes trimmed.
TEST_F(UploadCommands, VoucherIdsPagesAndEraseReasonsAreReadBeforeTheCloudIsAsked) {
  const Json c = company_;
  // A page that is missing and one that is null are taken alike, as page 1. The accounts and
  // inventories lists are stricter and refuse a call that lacks its paging arguments.
  for (const Json& cost_args :
       {Json{{"companyId", c}}, Json{{"companyId", c}, {"page", nullptr}}}) {
    SCOPED_TRACE(cost_args.dump());
    EXPECT_EQ(app_.call("vouchers_cost_centres", cost_args).status, 200);
    EXPECT_EQ(last().target, "/api/v1/cost_centres?per_page=100&page=1");
  }
  (void)app_.call("vouchers_erase",
                  {{"companyId", c}, {"id", 424242}, {"reason", " \tduplicate "}});
  EXPECT_EQ(
      Json::parse(cloud_.last_request("DELETE", "/api/v1/journal_vouchers/424242/erasure").body),
      (Json{{"reason", "duplicate"}}));

  (void)testing::block_on(vault_->remove("app.active_company_id"));
  const auto before = requests();
  // No company is selected now, so the words about the voucher show that the id is checked first.
  // Zero and a negative number are both tried, since a check for zero alone would let the second
  // through.
  for (const char* command : {"vouchers_show", "vouchers_erasure", "vouchers_erase"})
    for (const std::int64_t id : {0LL, -3LL}) {
      SCOPED_TRACE(std::string(command) + " " + std::to_string(id));
      auto r = app_.call(command, {{"companyId", c}, {"id", id}});
      EXPECT_EQ(r.body["code"], "QX-UPLOAD-REJECTED") << r.body;
      EXPECT_EQ(r.body["detail"], "That voucher does not exist.");
    }
  // The code differs from the QX-UPLOAD-NO-COMPANY of the upload commands, because the books
  // commands have their own company check. The page must know both.
  EXPECT_EQ(app_.call("vouchers_books", {{"companyId", c}}).body["code"], "QX-AGENT-COMPANY");
  EXPECT_EQ(requests(), before);
}

// A party alias comes back with the members of an alias, whatever else its input carried; a
// party type other than client or vendor is refused.
TEST_F(UploadCommands, PartyAliasesAnswerAsAliases) {
  const Json input = {{"party_type", "vendor"},
                      {"alias_name", "ACME TRDRS"},
                      {"decision", "keep"},
                      {"note", "typed by hand"}};
  auto saved = app_.call("party_aliases_upsert", {{"body", {{"aliases", Json::array({input})}}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const Json& alias = saved.body["data"].at(0);
  std::set<std::string> members;
  for (const auto& [k, v] : alias.items()) members.insert(k);
  // The set of names is compared as a whole. The "note" from the input must be gone, and members
  // that the input did not have, such as the canonical name, must be there, so the page can rely
  // on one shape.
  EXPECT_EQ(members, (std::set<std::string>{"id", "party_type", "alias_name", "canonical_name",
                                            "party_id", "decision", "updated_at"}))
      << alias;
  EXPECT_EQ(alias["party_id"], nullptr);
  EXPECT_EQ(alias["decision"], "keep");
  EXPECT_EQ(app_.call("party_aliases_list").body["data"], saved.body["data"]);

  // A batch with one alias of an unknown party type is refused whole.
  Json supplier = input;
  supplier["party_type"] = "supplier";
  // A good alias is put first in the batch with the bad one second. If aliases were saved one
  // after another, this one would already be stored when the second fails, and the comparison at
  // the end would show it.
  Json other = input;
  other["alias_name"] = "ACME TRADING";
  auto refused =
      app_.call("party_aliases_upsert", {{"body", {{"aliases", Json::array({other, supplier})}}}});
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(refused.body["code"], "QX-UPLOAD-REJECTED") << refused.body;
  EXPECT_EQ(app_.call("party_aliases_list").body["data"], saved.body["data"]);
}

// The masters reads pass their numbers through untouched, and a signed-out user with no company
// selected is told to sign in first.
TEST_F(UploadCommands, MastersReadsSendTheirPagesAsGivenAndAskForTheSignInFirst) {
  EXPECT_EQ(app_.call("inventories_list", {{"page", 0}, {"perPage", 100}}).status, 200);
  // Page 0 stays 0, as for the accounts list. Bringing pages into range is done for the voucher
  // commands and not for the masters.
  EXPECT_EQ(last().target, "/api/v1/inventories?page=0&per_page=100");
  auto unpaged = app_.call("inventories_list", {{"page", 1}});
  EXPECT_EQ(unpaged.body,
            "invalid args `perPage` for command `inventories_list`: command inventories_list "
            "missing required key perPage");
  (void)testing::block_on(vault_->remove("auth.access_token"));
  (void)testing::block_on(vault_->remove("app.active_company_id"));
  auto signed_out = app_.call("party_aliases_list");
  // With both missing, the sign-in is what the user is told about, as selecting a company would
  // not help before it. The type "unauthenticated" sets this apart from the invalid inputs.
  EXPECT_EQ(signed_out.body["type"], "unauthenticated") << signed_out.body;
  EXPECT_EQ(signed_out.body["code"], "QX-UPLOAD-NO-TOKEN");
}

// Saves carry the user's choice of Tally ledgers for the lines, and the program also remembers
// these on this computer, by upload and company. The test follows that memory through good saves,
// refused ones, unreadable stored text and a store that cannot be written.
TEST_F(UploadCommands, TallyLineChoicesAreKeptAfterTheCloudAcceptsASave) {
  const std::string id = stored("bill.pdf");
  cloud_.advance_clock(std::chrono::seconds(testing::kFakeReadSeconds));
  const Json picks = Json::array({{{"ledger", "Purchases @18%"}, {"line", 0}}});  // byte order
  auto saved = app_.call(
      "uploads_staged_save",
      {{"uploadId", id}, {"body", {{"invoice_number", "A-1"}, {"tally_line_meta", picks}}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  // The body went as received, the choices included.
  auto sent = cloud_.last_request("PATCH", "/api/v1/vasp_uploads/" + id);
  EXPECT_EQ(Json::parse(sent.body)["tally_line_meta"], picks);
  // An empty list, and a refused save, leave the remembered choices as they were.
  app_.call("uploads_staged_save",
            {{"uploadId", id}, {"body", {{"tally_line_meta", Json::array()}}}});
  cloud_.script("PUT", "/api/v1/purchase_invoices/9", {.status = 422, .body = R"({"error":"No"})"});
  auto refused =
      app_.call("uploads_save_invoice",
                {{"kind", "purchase"}, {"id", "9"}, {"body", {{"tally_line_meta", picks}}}});
  EXPECT_EQ(refused.body["code"], "QX-UPLOAD-REJECTED");
  auto map = app_.call("uploads_line_meta_map");
  ASSERT_EQ(map.status, 200) << map.body;
  // One entry is left from three saves. The empty list did not wipe the choices, and the refused
  // bill 9 did not add any, as choices are kept for a save the cloud has accepted.
  EXPECT_EQ(map.body, (Json{{id, picks}}));

  // Signed out with a company selected, the map is still answered.
  const std::string token = *vault_->peek("auth.access_token");
  (void)testing::block_on(vault_->remove("auth.access_token"));
  // Reading the remembered choices needs the company, which is part of their vault key, but no
  // token, since the cloud is not asked.
  EXPECT_EQ(app_.call("uploads_line_meta_map").body, (Json{{id, picks}}));
  vault_->put("auth.access_token", token);

  // An entry that names its "seq" twice makes the stored map unreadable: nothing is answered.
  const std::string key = "uploads.line_meta." + std::to_string(company_);
  vault_->put(key, R"({"41":{"seq":1,"seq":2,"meta":[1]}})");
  // A repeated key is legal to many JSON readers, which would silently take one of the two values.
  // Here the map counts as unreadable, and the answer is the empty object and not an error.
  EXPECT_EQ(app_.call("uploads_line_meta_map").body, Json::object());

  // Stored choices that cannot be read are kept aside, not written over.
  vault_->put(key, "{\"41\":");
  // The save has to succeed although the stored text is cut off. The broken text is moved to
  // another key first, so the new map can be written without destroying what was there.
  ASSERT_EQ(
      app_.call("uploads_staged_save", {{"uploadId", id}, {"body", {{"tally_line_meta", picks}}}})
          .status,
      200);
  EXPECT_EQ(app_.call("uploads_line_meta_map").body, (Json{{id, picks}}));
  std::vector<std::string> aside;
  for (const auto& [k, v] : vault_->entries())
    if (k.starts_with(key + ".unreadable.")) aside.push_back(v);
  // Exactly one copy is expected, with the broken text unchanged. The unreadable map with the
  // repeated key from before was merely read and overwritten by the test itself, so it left no
  // copy.
  EXPECT_EQ(aside, std::vector<std::string>{"{\"41\":"});

  // A null body goes to the cloud as null; a save without a body is not sent at all.
  app_.call("uploads_staged_save", {{"uploadId", id}, {"body", nullptr}});
  EXPECT_EQ(cloud_.last_request("PATCH", "/api/v1/vasp_uploads/" + id).body, "null");
  const auto asked = requests();
  auto bodiless = app_.call("uploads_staged_save", {{"uploadId", id}});
  ASSERT_TRUE(bodiless.body.is_string()) << bodiless.body;
  EXPECT_EQ(bodiless.body,
            "invalid args `body` for command `uploads_staged_save`: command uploads_staged_save "
            "missing required key body");
  EXPECT_EQ(requests(), asked);
  // Neither the null body nor the missing one held any choices, and the memory stays as it was.
  EXPECT_EQ(app_.call("uploads_line_meta_map").body, (Json{{id, picks}}));

  // A store that fails is reported, not ignored.
  vault_->fail_writes_to("uploads.line_meta." + std::to_string(company_));
  auto lost =
      app_.call("uploads_staged_save", {{"uploadId", id}, {"body", {{"tally_line_meta", picks}}}});
  EXPECT_EQ(lost.status, 400);
  EXPECT_EQ(lost.body["code"], "QX-UPLOAD-LINE-META");
}

// saved_to: a path the save dialog returned (or, with `from_dialog` false, one the page made).
std::string saved_to(const std::filesystem::path& dir, const std::string& name,
                     bool from_dialog = true) {
  const auto p = dir / name;
  // The file is not created, just entered as chosen, as a save dialog returns a name for a file
  // that need not exist yet.
  if (from_dialog) host::DialogPaths::instance().add(p);
  return p.string();
}

// The smallest table that shows each part of the export: a plain column and a money column, a
// whole and a fractional amount, and a footer whose 1520.5 is the sum of 1500.5 and 20. The test
// that reads a workbook back relies on these values.
const Json kRegister = {
    {"sheet", "Vouchers"},
    {"columns", {{{"label", "Date"}}, {{"label", "Amount"}, {"money", true}}}},
    {"rows", Json::array({Json::array({"2024-04-01", 1500.5}), Json::array({"2024-04-02", 20})})},
    {"footer", Json::array({"Total", 1520.5})}};

// Exports write to the disk and so follow the same rule as uploads: the path must come from a
// dialog. The remaining cases use chosen paths, so that they fail for their content or their
// folder and not at this first check.
TEST_F(UploadCommands, ExportsAreWrittenOnlyWhereTheSaveDialogPointed) {
  const auto before = requests();
  // A path the page made up is refused and nothing is written.
  const std::string made_up = saved_to(dir_, "register.xlsx", false);
  auto refused = app_.call("vouchers_export_xlsx", {{"path", made_up}, {"table", kRegister}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body["code"], "QX-AUDITOR-PATH");
  // The answer alone would not show whether a file had been created before the refusal, so the
  // disk is checked too.
  EXPECT_FALSE(std::filesystem::exists(made_up));

  const std::string chosen = saved_to(dir_, "chosen.xlsx");
  auto written = app_.call("vouchers_export_xlsx", {{"path", chosen}, {"table", kRegister}});
  ASSERT_EQ(written.status, 200) << written.body;
  EXPECT_TRUE(written.body.is_null());
  EXPECT_GT(std::filesystem::file_size(chosen), 0u);

  const Json report = {
      {"title", "Bulk import — validation report"},
      {"subtitle", "sales.xlsx"},
      {"summary",
       {{{"kind", "rows"},
         {"heading", "This import"},
         {"rows", Json::array({Json::array({"Rows", 2})})}}}},
      {"sheets", {{{"name", "Sales"}, {"columns", {"Date"}}, {"rows", {{2, "READY"}}}}}}};
  const std::string report_path = saved_to(dir_, "report.xlsx");
  auto done = app_.call("bulk_import_export_xlsx", {{"path", report_path}, {"report", report}});
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_TRUE(std::filesystem::exists(report_path));

  struct Case {
    std::string command;
    Json args;
    std::string code;  // empty: an argument error, whose text names the key
  };
  Json long_text = kRegister;
  // 40000 characters are more than the 32,767 an Excel cell can hold. The writer has to report
  // this, since a text cut short in an export would go unnoticed.
  long_text["rows"] = Json::array({Json::array({std::string(40000, 'x'), 1})});
  // Two sorts of failure are mixed. A table with null rows or a report without its title does not
  // decode and is answered with the host's text; a text too long and a vanished folder are found
  // by the writer and come back as a code with a reason.
  for (const Case& c : std::vector<Case>{
           {"vouchers_export_xlsx",
            {{"path", saved_to(dir_, "t.xlsx")}, {"table", {{"sheet", "V"}, {"rows", nullptr}}}},
            ""},
           {"bulk_import_export_xlsx",
            {{"path", saved_to(dir_, "r.xlsx")}, {"report", {{"subtitle", "S"}}}},
            ""},
           {"vouchers_export_xlsx",
            {{"path", saved_to(dir_, "long.xlsx")}, {"table", long_text}},
            "QX-VOUCHERS-XLSX-001"},
           // A folder that has gone since the dialog chose it: the writer says why.
           {"bulk_import_export_xlsx",
            {{"path", saved_to(dir_, "gone/r.xlsx")}, {"report", report}},
            "QX-IMPORT-XLSX-001"},
       }) {
    // The trace is cut to 120 characters because one of the cases holds a text of 40000, which
    // would bury the failure message.
    SCOPED_TRACE(c.command + " " + c.args.dump().substr(0, 120));
    auto r = app_.call(c.command, c.args);
    EXPECT_EQ(r.status, 400) << r.body;
    if (c.code.empty()) {
      EXPECT_NE(r.body.dump().find("invalid args"), std::string::npos) << r.body;
    } else {
      EXPECT_EQ(r.body["code"], c.code) << r.body;
      EXPECT_TRUE(r.body["detail"].is_string() && !r.body["detail"].get<std::string>().empty())
          << r.body;
    }
  }
  auto too_long = app_.call("vouchers_export_xlsx",
                            {{"path", saved_to(dir_, "long2.xlsx")}, {"table", long_text}});
  EXPECT_EQ(too_long.body["detail"], "String exceeds Excel's limit of 32,767 characters.");
  // Purely local: the cloud heard nothing.
  EXPECT_EQ(requests(), before);
}

// The program's own export serves as the uploaded workbook, so writer and reader are checked
// against each other. A CSV and a PDF stand beside it, one to be shown as a single sheet and the
// other to be refused.
TEST_F(UploadCommands, AnUploadedWorkbookIsShownOneSheetAtATime) {
  stored("hand.pdf");  // the cloud names its storage
  // An xlsx the register export wrote, stored as an uploaded file would be.
  const std::string xlsx = saved_to(dir_, "book.xlsx");
  ASSERT_EQ(app_.call("vouchers_export_xlsx", {{"path", xlsx}, {"table", kRegister}}).status, 200);
  std::ifstream in(xlsx, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The content type says nothing about a spreadsheet, so the program has to recognise the file in
  // some other way, as it must for stores that give out each file under a general type.
  storage_.put("u/book.xlsx", {bytes, "book.xlsx", "application/octet-stream"});
  storage_.put("u/list.csv", {"name;amount\nAcme;10\n", "list.csv", "text/csv"});
  storage_.put("u/bill.pdf", {"%PDF-1.7", "bill.pdf", "application/pdf"});

  auto book =
      app_.call("uploads_workbook",
                {{"url", storage_.link("u/book.xlsx")}, {"sheet", "Nope"}, {"index", nullptr}});
  ASSERT_EQ(book.status, 200) << book.body;
  // The sheet "Nope" does not exist and the first one is shown instead, with its name in the
  // answer so the page can correct itself. The five rows are the heading, two vouchers, the blank
  // row the export leaves before its footer, and the total. Numbers come back as text.
  EXPECT_EQ(book.body, Json::parse(R"({"sheets":["Vouchers"],"sheet":"Vouchers",
      "rows":[["Date","Amount"],["2024-04-01","1500.5"],["2024-04-02","20"],["",""],
      ["Total","1520.5"]],"first_row":1,"total_rows":5,"total_cols":2,"truncated":false})"));
  EXPECT_TRUE(storage_.server().requests().back().header("authorization").empty());

  auto csv = app_.call("uploads_workbook", {{"url", storage_.link("u/list.csv")}});
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.body["sheet"], "Sheet1");
  // The file is split at semicolons, without being told so, where the earlier CSV had commas. A
  // CSV has no sheets, and the answer gives it the name "Sheet1" so that the page can treat both
  // alike.
  EXPECT_EQ(csv.body["rows"], Json::parse(R"([["name","amount"],["Acme","10"]])"));

  struct Case {
    Json args;
    std::string code;
    std::string detail;
  };
  // The missing file and the negative index are checked only for failing, as an empty code means
  // the wording is left open. The CSV used with the index is one that opened well above, so it is
  // the index that fails.
  for (const Case& c : std::vector<Case>{
           {{{"url", storage_.link("u/bill.pdf")}},
            "QX-UPLOAD-WORKBOOK",
            "This file is not a spreadsheet, so there is nothing to show here."},
           {{{"url", storage_.link("u/missing.xlsx")}}, "", ""},
           {{{"url", storage_.link("u/list.csv")}, {"index", -1}}, "", ""},
       }) {
    SCOPED_TRACE(c.args.dump());
    auto r = app_.call("uploads_workbook", c.args);
    EXPECT_NE(r.status, 200) << r.body;
    if (!c.code.empty()) {
      EXPECT_EQ(r.body["code"], c.code);
      EXPECT_EQ(r.body["detail"], c.detail);
    }
  }
}

// Loading bills ahead means one request for the documents and one for each party they lack, not
// one for each bill. The ten invoices share a client and have blank party names, so a party looked
// up per invoice would show as ten reads.
TEST_F(UploadCommands, PrefetchKeepsTheDocumentsAndFetchesEachMissingPartyOnce) {
  std::vector<std::string> ids;
  for (int id = 11; id <= 20; ++id) {
    testing::add_fake_record(cloud_, "sales_invoices",
                             {{"id", id}, {"client_id", 601}, {"party_name", "  "}});
    ids.push_back(std::to_string(id));
  }
  ids.push_back("99");  // not in the cloud: not kept, not counted
  // The comparison gives 0 or 1, which is added up. The cloud's whole record is counted, so the
  // second chunk's check would also notice a read made late by the first.
  auto client_reads = [&] {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests()) n += r.path == "/api/v1/clients/601";
    return n;
  };
  auto kept = app_.call("uploads_prefetch_invoices", {{"kind", "sales"}, {"ids", ids}});
  ASSERT_EQ(kept.status, 200) << kept.body;
  // Eleven ids were asked for and ten answered, so the count is of documents kept and not of ids
  // given. The missing one did go to the cloud, as the query shows below, and its absence does not
  // fail the rest.
  EXPECT_EQ(kept.body, 10);
  EXPECT_EQ(client_reads(), 1u);
  auto bulk = cloud_.last_request("GET", "/api/v1/sales_invoices/bulk_show");
  EXPECT_NE(bulk.query.find("ids%5B%5D=99"), std::string::npos) << bulk.query;
  // The party is in memory now: a second chunk asks for it no more.
  ASSERT_EQ(app_.call("uploads_prefetch_invoices", {{"kind", "sales"}, {"ids", {"11"}}}).body, 1);
  EXPECT_EQ(client_reads(), 1u);

  const auto before = requests();
  // Neither case is an error: credit notes are a known kind that is not loaded ahead, and an empty
  // list leaves nothing to do. Both answer 0 without a request, while an unknown kind is refused.
  for (const Json& args : {Json{{"kind", "credit_note"}, {"ids", {"11"}}},
                           Json{{"kind", "sales"}, {"ids", Json::array()}}}) {
    auto none = app_.call("uploads_prefetch_invoices", args);
    EXPECT_EQ(none.body, 0) << args.dump();
  }
  EXPECT_EQ(requests(), before);
  EXPECT_EQ(
      app_.call("uploads_prefetch_invoices", {{"kind", "cheque"}, {"ids", {"1"}}}).body["code"],
      "QX-UPLOAD-KIND");
}

// Ledger names once kept in the vault are moved to the cloud the first time they are asked for.
// Where both have a name for a party the cloud's is used, and the old entry goes away only after
// everything in it has been taken over, so a failure halfway loses nothing.
TEST_F(UploadCommands, OldPartyLedgersMoveToTheCloudAndTheCloudWins) {
  const std::string entry = "uploads.vendor_ledger." + std::to_string(company_);
  ASSERT_EQ(app_.call("uploads_vendor_ledgers").body, Json::object());  // nothing anywhere
  cloud_.with_state([&](testing::FakeCloudState& s) {
    s.area<testing::CloudLinkArea>().party_ledgers[company_]["29AAACL9876K1Z2"] = "Acme Logistics";
    return 0;
  });
  // Four entries, each for one rule: a tax number in small letters with a padded name, a party the
  // cloud already knows, a blank name with nothing to move, and a plain one. The keys are sorted,
  // so "07" is saved first and is the one to fail.
  vault_->put(entry, R"({"27aaaca1234f1z5":" Acme Traders ","29AAACL9876K1Z2":"Old name",
                         "33BLANK":"  ","07AAACZ1111A1Z9":"Zenith"})");
  // The first save (keys in order: 07..., 27...) fails: the entry stays for the next call.
  cloud_.refuse_next("PUT", "/api/v1/tally/party_ledgers", 1, {.status = 503, .body = ""});
  auto partly = app_.call("uploads_vendor_ledgers");
  ASSERT_EQ(partly.status, 200) << partly.body;
  // The failed entry is missing from this answer, and the one after it was saved nevertheless,
  // with its number in capitals and its name trimmed. The cloud's "Acme Logistics" stands against
  // the older name, and the blank entry is gone.
  EXPECT_EQ(partly.body, Json::parse(R"({"27AAACA1234F1Z5":"Acme Traders",
                                         "29AAACL9876K1Z2":"Acme Logistics"})"));
  EXPECT_TRUE(vault_->peek(entry));

  auto whole = app_.call("uploads_vendor_ledgers");
  EXPECT_EQ(whole.body, Json::parse(R"({"07AAACZ1111A1Z9":"Zenith","27AAACA1234F1Z5":"Acme Traders",
                                        "29AAACL9876K1Z2":"Acme Logistics"})"));
  // With the last save made, the entry is removed. The blank name does not hold it back, though it
  // was never sent to the cloud.
  EXPECT_FALSE(vault_->peek(entry));
}

// The name is checked first, since that needs neither cloud nor Tally. A complete draft then meets
// the check that Tally has the right company open, which fails here because no Tally is running.
TEST_F(UploadCommands, APartyLedgerNeedsANameAndTheCompanyOpenInTally) {
  struct Case {
    Json args;
    std::string code;
    std::string detail;
  };
  // The party decides the wording alone. It is matched exactly, so "Client" with a capital is
  // treated like a missing value and speaks of the vendor.
  for (const Case& c : std::vector<Case>{
           {{{"draft", {{"name", "  "}}}, {"party", "client"}},
            "QX-UPLOAD-VENDOR-NAME",
            "Enter the client's name."},
           {{{"draft", {{"name", ""}}}, {"party", "Client"}},
            "QX-UPLOAD-VENDOR-NAME",
            "Enter the vendor's name."},
           {{{"draft", {{"name", ""}}}}, "QX-UPLOAD-VENDOR-NAME", "Enter the vendor's name."},
       }) {
    SCOPED_TRACE(c.args.dump());
    auto r = app_.call("uploads_create_vendor_ledger", c.args);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.body["code"], c.code);
    EXPECT_EQ(r.body["detail"], c.detail);
  }
  // No Tally here: the gate refuses before any ledger is sent.
  auto gated = app_.call("uploads_create_vendor_ledger", {{"draft", {{"name", "Acme"}}}});
  EXPECT_NE(gated.status, 200);
  // Just the prefix is compared, as the exact code depends on how Tally's absence shows itself.
  // What matters is that the command was refused with a code of the program's own.
  EXPECT_TRUE(gated.body["code"].get<std::string>().starts_with("QX-")) << gated.body;
}

// The files to register read by key or by position, in their order, optional values left out of
// what the cloud is sent; a list that is not one, or one element that does not read, fails the
// command before anything is sent.
TEST_F(UploadCommands, TheFilesToRegisterReadByKeyOrInOrderAndOneBadFileFailsThemAll) {
  const std::string a = storage_.link("ka");
  const std::string b = storage_.link("kb");
  // The two forms are mixed in one list on purpose. The first file gives its three required values
  // by position and stops there, the second gives them by key with a null, a zero and an unknown
  // member added.
  auto made = app_.call("uploads_create", {{"items", Json::array({Json::array({"a.pdf", a, "ka"}),
                                                                  {{"name", "b.pdf"},
                                                                   {"file_path", b},
                                                                   {"s3_key", "kb"},
                                                                   {"document_intent", nullptr},
                                                                   {"page_count", 0},
                                                                   {"pages_seen", 9}}})}});
  ASSERT_EQ(made.status, 200) << made.body;
  const Json sent = Json::parse(last().body)["vasp_uploads"];
  ASSERT_EQ(sent.size(), 2u) << sent;
  EXPECT_EQ(
      sent[0],
      (Json{{"name", "a.pdf"}, {"file_path", a}, {"s3_key", "ka"}, {"source", "vasp_uploads"}}));
  // A page count of 0 is a value and is sent, while the null intent is left out, so the two must
  // not be tested for alike. The unknown "pages_seen" is dropped, and "source" is added by the
  // program to both files.
  EXPECT_EQ(sent[1], (Json{{"name", "b.pdf"},
                           {"file_path", b},
                           {"s3_key", "kb"},
                           {"page_count", 0},
                           {"source", "vasp_uploads"}}));
  EXPECT_EQ(app_.call("uploads_create", {{"items", Json::array()}}).status, 200);

  const auto before = requests();
  const Json good = {{"name", "c.pdf"}, {"file_path", a}, {"s3_key", "kc"}};
  struct Case {
    Json args;
    std::string words;
  };
  // A good file stands before the bad one in two of the cases, which shows that it is not
  // registered on its own. A file by position may stop after its required values but not before,
  // so two elements are too few and seven too many.
  const std::vector<Case> cases = {
      {{{"items", good}}, "invalid type: map, expected a sequence"},
      {{{"items", "c.pdf"}}, "expected a sequence"},
      {{{"items", nullptr}}, "expected a sequence"},
      {Json::object(), "command uploads_create missing required key items"},
      {{{"items", Json::array({good, Json::array({"d.pdf", a})})}},
       "invalid length 2, expected struct VaspUploadItem"},
      {{{"items", Json::array({good, Json::array({"d.pdf", a, "kd", nullptr, nullptr, 1, 2})})}},
       "fewer elements in array"},
      {{{"items", Json::array({{{"s3_key", "k"}}})}}, "missing field `name`"},
      {{{"items", Json::array({{{"name", "e.pdf"}}})}}, "missing field `file_path`"},
  };
  for (const auto& c : cases) {
    auto r = app_.call("uploads_create", c.args);
    EXPECT_EQ(r.status, 400) << c.args;
    ASSERT_TRUE(r.body.is_string()) << r.body;
    const auto text = r.body.get<std::string>();
    EXPECT_TRUE(text.starts_with("invalid args `items` for command `uploads_create`: ")) << text;
    // The words are looked for anywhere after the prefix because some cases give just the telling
    // part, as the three lists that are not lists do with "expected a sequence".
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
  }
  EXPECT_EQ(requests(), before);
}

}  // namespace
}  // namespace qx::desktop::ipc
