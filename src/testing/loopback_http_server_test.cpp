/*
 * Drives a LoopbackHttpServer with an httplib client to check that a sequence advances and then
 * repeats its last reply, that an unscripted path gets the 404 fallback, and that requests are
 * recorded in order.
 */
#include "testing/loopback_http_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

namespace qx::testing {
namespace {

TEST(LoopbackHttpServer, ScriptsRepliesAndRecordsRequests) {
  LoopbackHttpServer srv;
  srv.on_sequence("POST", "/a",
                  {{.status = 500, .body = "first"}, {.status = 201, .body = "then"}});
  srv.start();
  ASSERT_GT(srv.port(), 0);

  httplib::Client cli("127.0.0.1", srv.port());
  auto r1 = cli.Post("/a?x=1&y=2", httplib::Headers{{"X-Company-Id", "c1"}}, "body1", "text/plain");
  auto r2 = cli.Post("/a", "body2", "text/plain");
  auto r3 = cli.Post("/a", "body3", "text/plain");
  auto r4 = cli.Get("/unscripted");
  // A result without a reply must end the test here, because the checks below dereference all
  // four.
  ASSERT_TRUE(r1 && r2 && r3 && r4);
  EXPECT_EQ(r1->status, 500);
  EXPECT_EQ(r2->body, "then");
  EXPECT_EQ(r3->status, 201);  // the last scripted reply repeats
  EXPECT_EQ(r4->status, 404);

  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].path, "/a");
  EXPECT_EQ(reqs[0].query, "x=1&y=2");
  EXPECT_EQ(reqs[0].header("x-company-id"), "c1");
  EXPECT_EQ(reqs[0].body, "body1");
}

}  // namespace
}  // namespace qx::testing
