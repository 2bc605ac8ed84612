/*
 * Fetches the uploaded document, reads it into a preview grid on a worker thread when a pool is
 * given, and hands the grid back to the caller. A failed fetch, a refusal by the reader and an
 * exception during reading each come back as an error of their own.
 */
#include "application/uploads/workbook_command.hpp"

#include <exception>

#include "application/error_mappings.hpp"
#include "common/runtime.hpp"
#include "telemetry/log.hpp"

namespace qx::app::commands {

Outcome<uploads::WorkbookView> uploads_workbook(const AppState& state,
                                                boost::asio::thread_pool* pool, std::string url,
                                                std::optional<std::string> sheet,
                                                std::optional<std::uint64_t> index) {
  QX_DEBUG("qx_app", "uploads_workbook", {"sheet", sheet ? Json(*sheet) : Json(nullptr)},
           {"index", index ? Json(*index) : Json(nullptr)});
  auto got = co_await state.uploads->fetch_document(std::move(url));
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  // The job owns the bytes and the sheet name, so both live as long as the reading, and the view
  // is made inside, over the job's own bytes.
  auto read = [bytes = std::move(got->bytes), sheet = std::move(sheet), index] {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return uploads::read_workbook(view, sheet, index);
  };
  Result<uploads::WorkbookView, std::string> view;
  try {
    if (pool)
      view = co_await run_blocking(*pool, std::move(read));
    else
      view = read();
  } catch (const std::exception& e) {
    QX_WARN("qx_app", "reading the workbook panicked", {"error", e.what()});
    co_return fail(AppError::internal("QX-UPLOAD-WORKBOOK"));
  }
  if (!view) co_return fail(AppError::invalid_input_with("QX-UPLOAD-WORKBOOK", view.error()));
  co_return std::move(*view);
}

}  // namespace qx::app::commands
