// The Busy refusals as one table: each Busy failure and each cloud failure met on the Busy
// side gives its code; the sentences that carry a port or the server's words carry them.
#include "application/busy_sync/busy_refusals.hpp"

#include <gtest/gtest.h>

namespace qx::app {
namespace {

using B = ports::BusyError;
using E = ports::IntegrationsError;

TEST(BusyRefusals, CodesOfBusyFailures) {
  const std::vector<std::pair<B, std::string_view>> table = {
      {B::not_reachable(), "QX-BUSY-NOT-REACHABLE"},
      {B::not_busy(), "QX-BUSY-NOT-BUSY"},
      {B::not_found(), "QX-BUSY-DIALOG"},
      {B::no_company(), "QX-BUSY-REFUSED"},
      {B::bad_login(), "QX-BUSY-BAD-LOGIN"},
      {B::refused("x"), "QX-BUSY-REFUSED"},
      {B::timeout(), "QX-BUSY-TIMEOUT"},
      {B::unreadable("x"), "QX-BUSY-REFUSED"},
      {B::network("x"), "QX-BUSY-REFUSED"},
      {B::write_blocked(), "QX-BUSY-REFUSED"}};
  for (const auto& [error, code] : table) {
    auto e = busy_error_to_app_error(error, 981);
    EXPECT_EQ(e.code(), code) << error.code();
    EXPECT_EQ(e.kind(), AppError::Kind::InvalidInput);
  }
  EXPECT_EQ(busy_error_text(B::not_reachable(), 12000),
            "Busy isn't answering on port 12000. Check that Busy is open on this computer and "
            "that 12000 is the listening port shown at the bottom of Busy's window.");
  EXPECT_EQ(busy_error_text(B::refused(""), 981), "Busy refused Quorvane's read. Busy said: \"\"");
}

TEST(BusyRefusals, CodesOfCloudFailuresOnTheBusySide) {
  const std::vector<std::pair<E, std::string_view>> table = {
      {E::not_found(), "QX-INT-404"},
      {E::conflict("QX-INT-OTHER-BOOKS: x"), "QX-BUSY-HAS-TALLY"},
      {E::conflict("QX-BUSY-EARLIER-YEAR"), "QX-BUSY-EARLIER-YEAR"},
      {E::forbidden(""), "QX-INT-403"},
      {E::company_not_accessible("x"), "QX-INT-403-SCOPE"},
      {E::integration_unlinked(""), "QX-INT-UNLINKED"},
      {E::link_change_not_allowed(" "), "QX-LINK-NOT-ALLOWED"}};
  for (const auto& [error, code] : table)
    EXPECT_EQ(app_error_from_busy_integrations(error).code(), code) << error.display();
  EXPECT_EQ(busy_conflict_busy_code(E::conflict("QX-BUSY-YEAR-START: x")), "QX-BUSY-YEAR-START");
  EXPECT_FALSE(busy_conflict_busy_code(E::conflict(" QX-BUSY-EARLIER-YEAR")));
  EXPECT_FALSE(busy_conflict_busy_code(E::not_found()));
}

}  // namespace
}  // namespace qx::app
