// The current-company request: an inline collection of companies filtered down to the one
// open in Tally, asked with one of the two company idioms; and the readers of its replies.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "adapters/tally/tally_client.hpp"
#include "adapters/tally/values.hpp"

namespace qx::adapters::tally {

// FETCH lists sent with the current-company request.
inline constexpr std::string_view kFetchBooksFrom = "Name, BooksFrom";
inline constexpr std::string_view kFetchAlterIds = "Name, AltMstId, AltVchId";
inline constexpr std::string_view kFetchNameGuid = "Name, GUID";
inline constexpr std::string_view kFetchProfile =
    "Name, GUID, BasicCompanyFormalName, Address, StateName, PinCode, CountryName, Email, "
    "PhoneNumber, MobileNumbers, Website, IncomeTaxNumber, CorporateIdentityNo, "
    "GSTRegistrationNumber, StartingFrom, BooksFrom";

// current_company_envelope: the request with `fetch` (inserted as given) and the company
// expression ("$$CurrentCompany" or "##SVCurrentCompany").
std::string current_company_envelope(std::string_view fetch, std::string_view company);

// books_from_in_reply: the date of the reply's first BOOKSFROM element, if it reads as one.
std::optional<Date> books_from_in_reply(std::string_view reply);

// read_alter_ids: (highest master alter id, highest voucher alter id), 0 when missing.
std::pair<std::int64_t, std::int64_t> read_alter_ids(std::string_view reply);

// read_books_from: the open company's books-beginning date, through both idioms.
Task<TallyResult<std::optional<Date>>> read_books_from(TallyClient& client, std::string fetch,
                                                       std::chrono::milliseconds timeout);

}  // namespace qx::adapters::tally
