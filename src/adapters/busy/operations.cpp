// The port's operations: probe, query (behind the read-only guard) and the voucher fetch.
#include "adapters/busy/busy_client.hpp"
#include "adapters/busy/query_guard.hpp"
#include "adapters/busy/row_reader.hpp"
#include "common/text/ascii.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::busy {

// Needs no user name or password. Its success clears only the failure memory of "probe", so a
// query that keeps failing stays quiet in the log.
Task<Result<void, BusyError>> BusyHttpClient::probe(std::uint16_t port) {
  const auto start = now();
  auto checked = co_await check_busy_port(port, config_.check_timeout);
  if (!checked) {
    log_request_failure(BusyRequestLabel{"probe", ""}, port, start, checked.error());
    co_return checked;
  }
  forget_request_failure("probe");
  QX_TRACE(kClientTarget, "Busy request", {"method", "probe"}, {"port", port},
           {"elapsed_ms", elapsed_ms(start)}, {"outcome", "ok"});
  co_return checked;
}

// Runs the checks that need no network first: the guard, the host, then the user name and
// password. A refusal there sends nothing to the port.
Task<Result<std::vector<BusyRow>, BusyError>> BusyHttpClient::query(BusyLogin login,
                                                                    std::string sql) {
  const auto start = now();
  BusyRequestLabel label{"query", ""};
  // Each failing exit goes through here, so it is logged once with the time taken. The label is
  // captured by reference: a query stopped by the guard is logged with an empty "about", later
  // failures with the text set below.
  auto failed = [&](BusyError error) {
    log_request_failure(label, login.port, start, error);
    return fail(std::move(error));
  };
  auto guarded = guard_query(sql);
  if (!guarded) co_return failed(guarded.error());
  label.about = query_about(*guarded);
  // The login names its own host. If that is not the host this client is set up for, the user name
  // and password are not sent.
  if (login.host != config_.host)
    co_return failed(BusyError::refused_here(std::string(kNotThisComputer)));
  auto user = login_header_value(login.user, LoginValue::UserName);
  if (!user) co_return failed(user.error());
  auto password = login_header_value(login.password, LoginValue::Password);
  if (!password) co_return failed(password.error());
  BusyRequestKind kind{.type = BusyRequestKind::Type::Query,
                       .query = std::move(*guarded),
                       .user = std::move(*user),
                       .password = std::move(*password)};
  auto reply =
      co_await send_with_login(login.port, std::move(kind), config_.request_timeout, label);
  // send_with_login fills in the error on each path that sets no other outcome, so there is a
  // value to read here.
  if (reply.outcome == LoginReply::Outcome::Failed) co_return failed(*reply.error);
  if (reply.outcome == LoginReply::Outcome::Declined)
    co_return failed(refusal_from_description(reply.description));
  auto rows = read_busy_rows(reply.text);
  if (!rows) co_return failed(BusyError::unreadable(rows.error().display()));
  // Placed after the rows were read: a reply that arrives but cannot be read is still a failure
  // and must not clear the memory.
  forget_request_failure("query");
  // The cleaned count adds the repairs made while decoding the text to those made while reading
  // the rows.
  QX_INFO(kClientTarget, "Busy request", {"method", "query"}, {"port", login.port},
          {"about", label.about}, {"elapsed_ms", elapsed_ms(start)}, {"outcome", "ok"},
          {"rows", rows->rows.size()}, {"bytes", reply.bytes},
          {"cleaned", reply.cleaned + rows->cleaned});
  co_return std::move(rows->rows);
}

// An empty optional is a success that means Busy has no such voucher; errors stay in the other
// half of the result.
Task<Result<std::optional<std::string>, BusyError>> BusyHttpClient::voucher(BusyLogin login,
                                                                            std::int64_t code) {
  const auto start = now();
  const BusyRequestLabel label{"voucher", std::to_string(code)};
  auto failed = [&](BusyError error) {
    log_request_failure(label, login.port, start, error);
    return fail(std::move(error));
  };
  if (login.host != config_.host)
    co_return failed(BusyError::refused_here(std::string(kNotThisComputer)));
  if (code < 1)
    co_return failed(BusyError::refused_here("A voucher code is a whole number above zero."));
  auto user = login_header_value(login.user, LoginValue::UserName);
  if (!user) co_return failed(user.error());
  auto password = login_header_value(login.password, LoginValue::Password);
  if (!password) co_return failed(password.error());
  BusyRequestKind kind{.type = BusyRequestKind::Type::Voucher,
                       .voucher_code = code,
                       .user = std::move(*user),
                       .password = std::move(*password)};
  auto reply =
      co_await send_with_login(login.port, std::move(kind), config_.voucher_timeout, label);
  // The shared end of both successes, with a voucher and without one. Each clears the failure
  // memory, and the log tells them apart as "ok" and "no_voucher".
  auto done = [&](std::optional<std::string> voucher, std::uint64_t bytes,
                  std::uint64_t cleaned) -> Result<std::optional<std::string>, BusyError> {
    forget_request_failure("voucher");
    QX_DEBUG(kClientTarget, "Busy request", {"method", "voucher"}, {"port", login.port},
             {"about", label.about}, {"elapsed_ms", elapsed_ms(start)},
             {"outcome", voucher ? "ok" : "no_voucher"}, {"bytes", bytes}, {"cleaned", cleaned});
    return voucher;
  };
  if (reply.outcome == LoginReply::Outcome::Failed) co_return failed(*reply.error);
  if (reply.outcome == LoginReply::Outcome::Declined) {
    // Must come before refusal_from_description, which would turn this answer into a plain
    // refusal.
    if (text::contains_ignore_ascii_case(reply.description, "no voucher found"))
      co_return done(std::nullopt, 0, 0);
    co_return failed(refusal_from_description(reply.description));
  }
  // The text is checked before it is handed on, so a damaged reply becomes an "unreadable" error
  // instead of a voucher.
  if (auto problem = voucher_xml_problem(reply.text))
    co_return failed(BusyError::unreadable(*problem));
  co_return done(std::move(reply.text), reply.bytes, reply.cleaned);
}

}  // namespace qx::adapters::busy
