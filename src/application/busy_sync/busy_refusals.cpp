/*
 * Maps failures to a code and a sentence the user can act on. A failure of Busy passes through two
 * switches: one picks the sentence, the other wraps it in a code that several kinds may share. A
 * cloud failure is first tried against the Busy wording, where a conflict is told apart by the
 * code its text starts with, and what is left goes on to the shared integrations mapping. The last
 * function runs that same mapping and reads the code back from its result, so the two cannot
 * disagree. Nothing is kept between calls.
 */
#include "application/busy_sync/busy_refusals.hpp"

#include "application/busy_sync/busy_text.hpp"
#include "application/error_mappings.hpp"
#include "common/text/white_space.hpp"

namespace qx::app {

std::string busy_error_text(const ports::BusyError& e, std::uint16_t port) {
  using K = ports::BusyError::Kind;
  const std::string p = std::to_string(port);
  switch (e.kind()) {
    case K::NotReachable:
      return "Busy isn't answering on port " + p +
             ". Check that Busy is open on this computer and that " + p +
             " is the listening port shown at the bottom of Busy's window.";
    case K::NotBusy:
      return "Another program is using port " + p +
             ", not Busy. Your Busy password was not sent to it. Enter the listening port shown "
             "at the bottom of Busy's window.";
    case K::NotFound:
      return "Busy is showing a message and won't answer until someone closes it. Go to Busy, "
             "close the message, then try again. If Busy shows no message, close and reopen "
             "Busy.";
    case K::NoCompany:
      return "Busy is open, but no company is open in it. Open your company in Busy, then try "
             "again.";
    case K::BadLogin:
      return "Busy didn't accept this user name and password. Use your Busy login (not your "
             "Quorvane login) and try again.";
    case K::Refused:
      // A text marked here() is given as it stands, without being credited to Busy. Any other is
      // quoted as Busy's own words after trimming, and an empty one leaves empty quotes.
      if (e.here()) return e.text();
      return "Busy refused Quorvane's read. Busy said: \"" + std::string(text::trim(e.text())) +
             "\"";
    case K::Timeout:
      return "Busy took too long to answer. Try again when Busy is idle.";
    case K::Unreadable:
      return "Quorvane could not read Busy's reply. Try again; if it keeps happening, contact "
             "support.";
    case K::Network:
      return "The connection to Busy broke. Check that Busy is still open, then try again.";
    case K::WriteBlocked:
      return "Quorvane only reads from Busy. Nothing was sent to it.";
  }
  // Reached only by a kind the switch does not list. Without this line the function would run off
  // its end without a value, which is undefined behaviour.
  return "Busy took too long to answer. Try again when Busy is idle.";
}

AppError busy_error_to_app_error(const ports::BusyError& e, std::uint16_t port) {
  using K = ports::BusyError::Kind;
  // Made before the switch because each branch moves it into the error; only one branch runs, so
  // it is moved once.
  std::string text = busy_error_text(e, port);
  switch (e.kind()) {
    case K::NotReachable:
      return AppError::invalid_input_with("QX-BUSY-NOT-REACHABLE", std::move(text));
    case K::NotBusy:
      return AppError::invalid_input_with("QX-BUSY-NOT-BUSY", std::move(text));
    case K::NotFound:
      return AppError::invalid_input_with("QX-BUSY-DIALOG", std::move(text));
    case K::BadLogin:
      return AppError::invalid_input_with("QX-BUSY-BAD-LOGIN", std::move(text));
    case K::Timeout:
      return AppError::invalid_input_with("QX-BUSY-TIMEOUT", std::move(text));
    // NoCompany, Refused, Unreadable, Network and WriteBlocked share this code, so only the
    // sentence tells them apart. A new kind lands here too until it gets a case.
    default:
      return AppError::invalid_input_with("QX-BUSY-REFUSED", std::move(text));
  }
}

AppError app_error_from_busy_integrations(ports::IntegrationsError e) {
  using K = ports::IntegrationsError::Kind;
  switch (e.kind()) {
    case K::NotFound:
      return AppError::invalid_input(
          "QX-INT-404", "This company's Busy link was not found in Quorvane. Link Busy again.");
    case K::Conflict:
      // A conflict whose text does not start with a known code leaves the switch and gets the
      // shared mapping at the end.
      if (auto c = busy_conflict_code(e.text())) {
        if (c->code == "QX-BUSY-EARLIER-YEAR")
          return AppError::invalid_input_with("QX-BUSY-EARLIER-YEAR", c->text);
        if (c->code == "QX-BUSY-YEAR-START")
          return AppError::invalid_input_with("QX-BUSY-YEAR-START", c->text);
        if (c->code == "QX-BUSY-OUT-OF-YEAR")
          return AppError::invalid_input_with("QX-BUSY-OUT-OF-YEAR", c->text);
        // Every other code busy_conflict_code recognises ends up here, so one added there needs
        // its own branch above or it is reported as QX-BUSY-HAS-TALLY.
        return AppError::invalid_input_with("QX-BUSY-HAS-TALLY", c->text);
      }
      break;
    case K::Forbidden:
      // The server's own text is offered first and this sentence is the fallback. NotFound and
      // CompanyNotAccessible ignore the server's text and use fixed sentences.
      return AppError::invalid_input_with(
          "QX-INT-403", server_text_or(e.text(),
                                       "Quorvane refused this for the Busy link. Check that you "
                                       "are working in the right company, then try again."));
    case K::CompanyNotAccessible:
      return AppError::invalid_input(
          "QX-INT-403-SCOPE",
          "Your saved Busy link belongs to a different Quorvane server, so this one rejected it. "
          "Link Busy to this company again.");
    case K::IntegrationUnlinked:
      return AppError::invalid_input_with(
          "QX-INT-UNLINKED",
          server_text_or(e.text(),
                         "Busy was unlinked from this company by an admin. Link again to sync."));
    case K::LinkChangeNotAllowed:
      return AppError::invalid_input_with(
          "QX-LINK-NOT-ALLOWED",
          server_text_or(e.text(), "Only an owner or admin can change the Busy link."));
    default:
      break;
  }
  // The branches above only read the error, so it is still whole when it is moved on here.
  return app_error_from_integrations(std::move(e));
}

std::optional<std::string> busy_conflict_busy_code(const ports::IntegrationsError& e) {
  if (e.kind() != ports::IntegrationsError::Kind::Conflict) return std::nullopt;
  // The mapping takes its argument by value, so it works on a copy and the caller's error stays as
  // it was.
  const AppError mapped = app_error_from_busy_integrations(e);
  // Drops a conflict that fell through to the shared mapping and came back without a Busy code.
  if (!mapped.code().starts_with("QX-BUSY-")) return std::nullopt;
  return std::string(mapped.code());
}

}  // namespace qx::app
