// "uploads_workbook": an uploaded spreadsheet fetched from the URL the UI passes (the uploads
// port's download: https, or http to this machine, without our token, size-capped) and read on
// the blocking pool into one sheet's grid. It needs neither the sign-in nor a company.
//
//   auto view = co_await uploads_workbook(*state, pool, url, std::nullopt, 0);
#pragma once

#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "application/uploads/upload_commands.hpp"
#include "application/uploads/workbook.hpp"
#include "common/json/record.hpp"

namespace qx::app::uploads {

inline auto json_record(const WorkbookView*) {
  using namespace qx::json;
  using W = WorkbookView;
  return record<W>("WorkbookView", field("sheets", &W::sheets), field("sheet", &W::sheet),
                   field("rows", &W::rows), field("first_row", &W::first_row),
                   field("total_rows", &W::total_rows), field("total_cols", &W::total_cols),
                   field("truncated", &W::truncated));
}

}  // namespace qx::app::uploads

namespace qx::app::commands {

// uploads_workbook: the view, the fetch's failure as `app_error_from_uploads` maps it, or
// "QX-UPLOAD-WORKBOOK" (invalid input with the reader's sentence; internal when the reading
// job failed). `pool` null reads on the calling thread.
Outcome<uploads::WorkbookView> uploads_workbook(const AppState& state,
                                                boost::asio::thread_pool* pool, std::string url,
                                                std::optional<std::string> sheet,
                                                std::optional<std::uint64_t> index);

}  // namespace qx::app::commands
