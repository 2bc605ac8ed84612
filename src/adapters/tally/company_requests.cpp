/*
 * Builds the XML request that asks Tally for its open company, and reads single values out of the
 * replies. The two readers stream through a reply and gather an element's text piece by piece,
 * because text and entity references arrive as separate events. read_books_from joins the halves:
 * the client's query obtains the replies, and the date reader judges them and then reads the
 * accepted one.
 */
#include "adapters/tally/company_requests.hpp"

#include "adapters/tally/xml_reader.hpp"
#include "adapters/tally/xml_text.hpp"

namespace qx::adapters::tally {

// Both arguments go in unescaped, so they must already be valid XML text. The company expression
// ends the filter formula, as in $$IsEqual:$Name:$$CurrentCompany.
std::string current_company_envelope(std::string_view fetch, std::string_view company) {
  std::string out;
  out.reserve(600);
  out +=
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
      "<TYPE>Collection</TYPE><ID>QXCurrentCompany</ID></HEADER><BODY><DESC>"
      "<STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES>"
      "<TDL><TDLMESSAGE><COLLECTION NAME=\"QXCurrentCompany\" ISMODIFY=\"No\">"
      "<TYPE>Company</TYPE><FETCH>";
  out += fetch;
  out +=
      "</FETCH><FILTER>QXIsCurrent</FILTER></COLLECTION>"
      "<SYSTEM TYPE=\"Formulae\" NAME=\"QXIsCurrent\">$$IsEqual:$Name:";
  out += company;
  out += "</SYSTEM></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
  return out;
}

std::optional<Date> books_from_in_reply(std::string_view reply) {
  XmlReader r(reply);
  std::string buffer;
  bool collecting = false;
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if (e.kind == XmlEvent::Start && e.name == "BOOKSFROM") {
      buffer.clear();
      collecting = true;
    } else if (e.kind == XmlEvent::End && e.name == "BOOKSFROM" && collecting) {
      // The first BOOKSFROM to close settles the result: blank or unreadable text gives no date,
      // even if a later element holds one.
      std::string_view t = trim_ws(buffer);
      if (t.empty()) return std::nullopt;
      return parse_tally_xml_date(t);
    } else if (collecting && e.kind == XmlEvent::Text) {
      buffer.append(e.name);
    } else if (collecting && e.kind == XmlEvent::Ref) {
      push_entity_ref(e.name, buffer);
    }
  }
  return std::nullopt;
}

std::pair<std::int64_t, std::int64_t> read_alter_ids(std::string_view reply) {
  std::int64_t master = 0, voucher = 0;
  XmlReader r(reply);
  std::string buffer;
  bool collecting = false;
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    switch (e.kind) {
      case XmlEvent::Start:
        if (e.name == "ALTMSTID" || e.name == "ALTVCHID") {
          buffer.clear();
          collecting = true;
        }
        break;
      case XmlEvent::Text:
        if (collecting) buffer.append(e.name);
        break;
      case XmlEvent::Ref:
        if (collecting) push_entity_ref(e.name, buffer);
        break;
      case XmlEvent::End:
        // A repeated element overwrites the earlier value, and unreadable text counts as 0, so 1
        // followed by abc ends as 0.
        if (e.name == "ALTMSTID") master = parse_tally_int(trim_ws(buffer)).value_or(0);
        if (e.name == "ALTVCHID") voucher = parse_tally_int(trim_ws(buffer)).value_or(0);
        collecting = false;
        break;
      default:
        break;
    }
  }
  return {master, voucher};
}

// The test asks for a readable date, not merely a company, so a reply without one is no match. The
// client is held by reference and must outlive the task.
Task<TallyResult<std::optional<Date>>> read_books_from(TallyClient& client, std::string fetch,
                                                       std::chrono::milliseconds timeout) {
  auto match = co_await client.current_company_query(
      std::move(fetch), timeout,
      [](std::string_view reply) { return books_from_in_reply(reply).has_value(); },
      TallyClient::CutReply::Read);
  if (!match) co_return fail(match.error());
  if (!*match) co_return std::optional<Date>{};
  co_return books_from_in_reply((*match)->reply);
}

}  // namespace qx::adapters::tally
