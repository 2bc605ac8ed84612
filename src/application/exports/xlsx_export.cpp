/*
 * Lays out, styles and writes two kinds of .xlsx workbook through libxlsxwriter. Both exports
 * follow one path: open a Book, create the formats, add the tabs, stream the cells from the top
 * row down, then call save, which alone touches the target path. Failures travel as Result values
 * holding display text; the first one ends the export, and the Book's destructor then drops the
 * unfinished workbook. Formats belong to the workbook and are shared between cells as plain
 * pointers. A row that has been left cannot be revisited, so widths, panes and filters are set
 * before the data rows.
 */
#include "application/exports/xlsx_export.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "common/fs/durable_file.hpp"
#include "common/text/utf8.hpp"
#include "ports/text_helpers.hpp"

namespace qx::app::exports {
namespace {

// Colours are 0xRRGGBB, as libxlsxwriter takes them; the file puts an opaque alpha in front, so
// 0x19275F reads back as FF19275F.
constexpr std::uint32_t kNavy = 0x19275F;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kGrey = 0x5B6378;
constexpr std::uint32_t kRed = 0xB4231A;
constexpr std::uint32_t kAmber = 0x92400E;
constexpr std::uint32_t kGreen = 0x1B7F4B;
constexpr std::uint32_t kBorder = 0xE3E6ED;
constexpr const char* kMoney = "#,##0.00";
constexpr double kDefaultWidth = 18;
constexpr std::size_t kMaxSheetName = 31;
constexpr std::size_t kMaxCellChars = 32767;

using Written = Result<void, std::string>;

// The writer's refusals in the words the user reads.
std::string writer_error(lxw_error e, std::string_view name = {}) {
  // The name matters to the three worksheet-name cases, which add_sheet reaches with a name at
  // hand; check and save pass none.
  const std::string quoted = "Worksheet name '" + std::string(name) + "'";
  switch (e) {
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
      return "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).";
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
      return "String exceeds Excel's limit of 32,767 characters.";
    case LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED:
      return quoted + " exceeds Excel's limit of 31 characters.";
    case LXW_ERROR_SHEETNAME_START_END_APOSTROPHE:
      return quoted + " cannot start or end with an apostrophe.";
    case LXW_ERROR_SHEETNAME_ALREADY_USED:
      return quoted + " has already been used in this workbook.";
    case LXW_ERROR_CREATING_XLSX_FILE:
      // The system's reason is more precise than the library's general text; save clears errno
      // first, so a value found here was set during the close.
      return errno != 0 ? std::string(std::strerror(errno)) : lxw_strerror(e);
    default:
      return lxw_strerror(e);
  }
}

// Turns a library status into a Result, so that QX_XLSX_TRY handles library calls and this file's
// own functions alike.
Written check(lxw_error e) {
  if (e == LXW_NO_ERROR) return {};
  return fail(writer_error(e));
}

// Leaves the enclosing function with the error of expr, so that function must itself return a
// Result with a string error. expr is evaluated once, and the do/while makes the whole one
// statement, fit to be the unbraced body of a for or an if.
#define QX_XLSX_TRY(expr)                                                                  \
  do {                                                                                     \
    if (auto qx_written = (expr); !qx_written) return fail(std::move(qx_written).error()); \
  } while (0)

// Excel measures text in UTF-16 units: a code point above 0xFFFF takes two. "a" followed by
// U+1F600 counts 1 + 2 = 3.
std::size_t utf16_units(std::string_view text) {
  std::size_t n = 0;
  text::for_each_code_point(text, [&](char32_t c) { n += c > 0xFFFF ? 2 : 1; });
  return n;
}

// Shared by add_sheet and unique_sheet_name, so both mean the same thing by a duplicate name.
std::string ascii_folded(std::string_view s) { return ports::ascii_lower(s); }

// Row and column indices are capped, never wrapped; the writer refuses what lies beyond its
// own limits.
lxw_row_t row_at(std::uint64_t i) {
  // A bare cast would turn row 2^32 into row 0, the header; the cap gives 4294967295, which the
  // writer refuses.
  return static_cast<lxw_row_t>(std::min<std::uint64_t>(i, std::numeric_limits<lxw_row_t>::max()));
}
// lxw_col_t has 16 bits: column 65536 would wrap to 0, while the cap gives 65535, past the 16,384
// columns allowed.
lxw_col_t col_at(std::uint64_t j) {
  return static_cast<lxw_col_t>(std::min<std::uint64_t>(j, std::numeric_limits<lxw_col_t>::max()));
}

// Book: one workbook being built into a temporary file beside the target; `save` assembles it
// and puts it in the target's place once it is on the disk, dropping it unsaved removes the
// temporary file.
class Book {
 public:
  // The temporary path must exist before the workbook is created on it, hence pending_ in the
  // initialiser list and book_ in the body.
  explicit Book(const std::string& path) : pending_(durable::PendingFile::beside(path)) {
    lxw_workbook_options options{};
    // A row is written out as soon as a later one is begun, so rows must be filled in increasing
    // order. Within the current row the columns may come in any order, and a cell may still be
    // replaced.
    options.constant_memory = LXW_TRUE;
    book_ = workbook_new_opt(pending_.temp_path().c_str(), &options);
  }
  // A copy would give the workbook two owners and free it twice.
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;
  ~Book() {
    // book_ is still set only when save was not reached; freeing releases the memory without
    // assembling a file.
    if (book_) lxw_workbook_free(book_);
  }

  // To be checked, through opened, before anything else: the other methods hand book_ to the
  // library as it is.
  bool ok() const { return book_ != nullptr; }
  // The workbook owns the format, which stays valid until save or destruction; callers never free
  // it.
  lxw_format* format() { return workbook_add_format(book_); }

  // add_sheet: a worksheet of that name; the name checks are the writer's, in its words.
  Result<lxw_worksheet*, std::string> add_sheet(const std::string& name) {
    // Measured in UTF-16 units, so sixteen characters above U+FFFF make 32 and are refused.
    if (utf16_units(name) > kMaxSheetName)
      return fail(writer_error(LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED, name));
    // Excel takes names that differ only in case for the same tab, so "Sales" and "SALES" clash
    // here.
    for (const auto& taken : names_)
      if (ascii_folded(taken) == ascii_folded(name))
        return fail(writer_error(LXW_ERROR_SHEETNAME_ALREADY_USED, name));
    // Validated separately because workbook_add_worksheet reports failure only as null, without
    // saying which rule the name broke.
    if (lxw_error e = workbook_validate_sheet_name(book_, name.c_str()); e != LXW_NO_ERROR)
      return fail(writer_error(e, name));
    lxw_worksheet* sheet = workbook_add_worksheet(book_, name.c_str());
    if (!sheet) return fail(writer_error(LXW_ERROR_PARAMETER_VALIDATION, name));
    names_.push_back(name);
    return sheet;
  }

  // save: the workbook written and closed by the writer, then flushed to the disk, renamed over
  // the target and its folder flushed.
  Written save() {
    // A value left over from an earlier call would otherwise be reported as the cause of a failed
    // close.
    errno = 0;
    lxw_error e = workbook_close(book_);
    // workbook_close frees the workbook on failure too, so the pointer is dropped before the
    // result is looked at; the destructor would free it again.
    book_ = nullptr;
    if (e != LXW_NO_ERROR) return fail(writer_error(e));
    // Reached only after a complete write; a failed close returns above and leaves the target as
    // it was.
    return pending_.commit();
  }

 private:
  durable::PendingFile pending_;
  lxw_workbook* book_ = nullptr;
  // Names of the tabs added so far, as given; they are folded only for comparison, and a refused
  // name is not kept.
  std::vector<std::string> names_;
};

// Turns the constructor's outcome into a Result. With errno at zero the text falls back to ENOMEM,
// since strerror(0) would describe a success.
Result<Book*, std::string> opened(Book& book) {
  if (!book.ok()) return fail(std::string(std::strerror(errno ? errno : ENOMEM)));
  return &book;
}

// Style: a few lines to describe one format.
struct Style {
  // Members left out keep the library's default. Designated initialisers must name them in the
  // order declared here.
  bool bold = false;
  std::optional<std::uint32_t> color;
  std::optional<std::uint32_t> fill;
  std::optional<double> size;
  bool borders = false;
  bool money = false;
  std::uint8_t align = LXW_ALIGN_NONE;
  bool vcenter = false;
  bool wrap = false;
};

// Each call adds a new format to the workbook, so callers make one per look and reuse it, never
// one per cell.
lxw_format* make(Book& book, const Style& s) {
  lxw_format* f = book.format();
  if (s.bold) format_set_bold(f);
  if (s.color) format_set_font_color(f, *s.color);
  if (s.fill) {
    format_set_pattern(f, LXW_PATTERN_SOLID);
    // For a solid fill the file carries this colour as fgColor, not bgColor.
    format_set_bg_color(f, *s.fill);
  }
  if (s.size) format_set_font_size(f, *s.size);
  if (s.borders) {
    format_set_border(f, LXW_BORDER_THIN);
    format_set_border_color(f, kBorder);
  }
  if (s.money) format_set_num_format(f, kMoney);
  if (s.align != LXW_ALIGN_NONE) format_set_align(f, s.align);
  // Horizontal and vertical alignment are kept apart by the library, so this does not undo the
  // call before it.
  if (s.vcenter) format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  if (s.wrap) format_set_text_wrap(f);
  return f;
}

Written write_text(lxw_worksheet* ws, lxw_row_t r, lxw_col_t c, const std::string& text,
                   lxw_format* style) {
  // Text never has more UTF-16 units than UTF-8 bytes, so the byte count spares short text the
  // second count. 20,000 two-byte letters are 40,000 bytes but 20,000 units and pass. Text that is
  // not valid UTF-8 throughout is left to the library's own checks.
  if (text::valid_utf8_prefix(text) == text.size() && text.size() > kMaxCellChars &&
      utf16_units(text) > kMaxCellChars)
    return fail(writer_error(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED));
  // A styled blank keeps its fill and borders; with a null style the library writes no cell at
  // all.
  if (text.empty()) return check(worksheet_write_blank(ws, r, c, style));
  return check(worksheet_write_string(ws, r, c, text.c_str(), style));
}

// write_cell: null a styled blank, booleans the text "true"/"false", numbers numbers (number
// style), texts texts, arrays and objects their compact JSON text.
Written write_cell(lxw_worksheet* ws, lxw_row_t r, lxw_col_t c, const Json& v, lxw_format* text,
                   lxw_format* number) {
  if (v.is_null()) return check(worksheet_write_blank(ws, r, c, text));
  if (v.is_boolean()) return write_text(ws, r, c, v.get<bool>() ? "true" : "false", text);
  // Excel numbers are doubles, so integers are exact up to 2^53.
  if (v.is_number()) return check(worksheet_write_number(ws, r, c, v.get<double>(), number));
  if (v.is_string()) return write_text(ws, r, c, v.get_ref<const std::string&>(), text);
  return write_text(ws, r, c, v.dump(), text);
}

// The match is exact and case-sensitive: "Warning" gives no colour, and the value is then bold in
// the default colour.
std::optional<std::uint32_t> tone_color(const std::optional<std::string>& tone) {
  if (!tone) return std::nullopt;
  if (*tone == "issue") return kRed;
  if (*tone == "warning") return kAmber;
  if (*tone == "muted") return kGrey;
  return std::nullopt;
}

// SummaryStyles: the formats of a Summary or Findings tab; value styles per tone colour.
struct SummaryStyles {
  // Holds a reference to the Book, so it must not outlive it. One instance serves both the Summary
  // and the Findings tab.
  explicit SummaryStyles(Book& b)
      : book(b),
        title(make(b, {.bold = true, .color = kNavy, .size = 15})),
        subtitle(make(b, {.color = kGrey, .size = 10})),
        heading(make(b, {.bold = true, .color = kNavy, .size = 11})),
        label(make(b, {.color = kGrey})),
        table_header(make(b, {.bold = true, .color = kWhite, .fill = kNavy})),
        table_cell(make(b, {.borders = true})),
        table_number(make(b, {.borders = true, .money = true})) {}

  // Gives the text and money formats for a colour, made on first use and then reused. tone_color
  // yields three colours or none, so the list stays at four pairs or fewer and a linear search is
  // enough.
  std::pair<lxw_format*, lxw_format*> value(std::optional<std::uint32_t> color) {
    // "No colour" needs a key of its own; this one lies outside the 24-bit colours.
    const std::uint32_t key = color ? *color : 0xFFFFFFFFu;
    for (const auto& [k, pair] : values)
      if (k == key) return pair;
    auto pair = std::make_pair(make(book, {.bold = true, .color = color}),
                               make(book, {.bold = true, .color = color, .money = true}));
    values.emplace_back(key, pair);
    return pair;
  }

  Book& book;
  lxw_format* title;
  lxw_format* subtitle;
  lxw_format* heading;
  lxw_format* label;
  lxw_format* table_header;
  lxw_format* table_cell;
  lxw_format* table_number;
  std::vector<std::pair<std::uint32_t, std::pair<lxw_format*, lxw_format*>>> values;
};

// Refers to the caller's strings without copying them, so it must not outlive the report.
struct Titles {
  const std::string& title;
  const std::string& subtitle;
};

// r is the next free row, counted from 0. After titles, a block of four lines has its heading in
// row 3 and its lines in rows 4 to 7; row 8 stays empty and the next heading lands in row 9.
Written write_summary_sheet(Book& book, SummaryStyles& st, const std::string& tab,
                            std::optional<Titles> titles, const std::vector<SummaryBlock>& blocks) {
  auto added = book.add_sheet(tab);
  if (!added) return fail(std::move(added).error());
  lxw_worksheet* ws = *added;
  QX_XLSX_TRY(check(worksheet_set_column(ws, 0, 0, 34, nullptr)));
  QX_XLSX_TRY(check(worksheet_set_column(ws, 1, 9, 16, nullptr)));
  std::uint64_t r = 0;
  if (titles) {
    QX_XLSX_TRY(write_text(ws, 0, 0, titles->title, st.title));
    QX_XLSX_TRY(write_text(ws, 1, 0, titles->subtitle, st.subtitle));
    // Row 2 stays empty below the subtitle.
    r = 3;
  }
  for (const auto& block : blocks) {
    if (const auto* rows = std::get_if<SummaryRows>(&block)) {
      QX_XLSX_TRY(write_text(ws, row_at(r), 0, rows->heading, st.heading));
      ++r;
      for (const auto& line : rows->rows) {
        auto [value, number] = st.value(tone_color(line.tone));
        QX_XLSX_TRY(write_text(ws, row_at(r), 0, line.label, st.label));
        // Both formats go along because write_cell picks by JSON type: a number gets two decimals,
        // a text of the same tone does not.
        QX_XLSX_TRY(write_cell(ws, row_at(r), 1, line.value, value, number));
        ++r;
      }
    } else {
      const auto& table = std::get<SummaryTable>(block);
      QX_XLSX_TRY(write_text(ws, row_at(r), 0, table.heading, st.heading));
      for (std::size_t k = 0; k < table.headers.size(); ++k)
        QX_XLSX_TRY(write_text(ws, row_at(r + 1), col_at(k), table.headers[k], st.table_header));
      // Steps over the heading and the header row, even when there are no headers.
      r += 2;
      for (const auto& cells : table.rows) {
        // Cells are placed by their own index, so a row may be shorter or longer than the headers.
        for (std::size_t k = 0; k < cells.size(); ++k)
          QX_XLSX_TRY(
              write_cell(ws, row_at(r), col_at(k), cells[k], st.table_cell, st.table_number));
        ++r;
      }
    }
    ++r;  // one empty row after each block
  }
  return {};
}

// StatusStyles: the cell, money and status formats of one row status.
struct StatusStyles {
  lxw_format* cell;
  lxw_format* money;
  lxw_format* status;
};

// The fill covers all three formats, while the colour goes to the status alone. No fill leaves the
// background unset.
StatusStyles status_cell_styles(Book& b, std::optional<std::uint32_t> fill, std::uint32_t color) {
  return {make(b, {.fill = fill, .borders = true}),
          make(b, {.fill = fill, .borders = true, .money = true}),
          make(b, {.bold = true,
                   .color = color,
                   .fill = fill,
                   .borders = true,
                   .align = LXW_ALIGN_CENTER})};
}

// For C source columns the layout is the row number in column 0, the data in 1 to C, the status in
// C + 1 and the issues in C + 2. The tones must come in the order ISSUE, WARNING, SKIPPED, other.
Written write_data_sheet(Book& book, const std::string& tab, const ExportSheet& sheet,
                         lxw_format* header, lxw_format* row_number, StatusStyles (&tones)[4]) {
  auto added = book.add_sheet(tab);
  if (!added) return fail(std::move(added).error());
  lxw_worksheet* ws = *added;
  const std::uint64_t c = sheet.columns.size();
  QX_XLSX_TRY(check(worksheet_set_column(ws, 0, 0, 8, nullptr)));
  // Without columns the range would run backwards, from 1 to 0.
  if (c > 0) QX_XLSX_TRY(check(worksheet_set_column(ws, 1, col_at(c), 18, nullptr)));
  QX_XLSX_TRY(check(worksheet_set_column(ws, col_at(c + 1), col_at(c + 1), 11, nullptr)));
  QX_XLSX_TRY(check(worksheet_set_column(ws, col_at(c + 2), col_at(c + 2), 70, nullptr)));
  // Set while row 0 is still open, as the height is written out together with the row.
  QX_XLSX_TRY(check(worksheet_set_row(ws, 0, 32.25, nullptr)));
  QX_XLSX_TRY(write_text(ws, 0, 0, "Row #", header));
  for (std::uint64_t k = 0; k < c; ++k)
    QX_XLSX_TRY(write_text(ws, 0, col_at(k + 1), sheet.columns[k], header));
  QX_XLSX_TRY(write_text(ws, 0, col_at(c + 1), "Status", header));
  QX_XLSX_TRY(write_text(ws, 0, col_at(c + 2), "What's wrong", header));
  worksheet_freeze_panes(ws, 1, 1);
  // The range counts the header, so three rows end at index 3: with two source columns that is
  // A1:E4.
  if (!sheet.rows.empty())
    QX_XLSX_TRY(check(worksheet_autofilter(ws, 0, 0, row_at(sheet.rows.size()), col_at(c + 2))));
  for (std::uint64_t i = 0; i < sheet.rows.size(); ++i) {
    const ExportRow& row = sheet.rows[i];
    const lxw_row_t r = row_at(i + 1);
    // Statuses are compared exactly, so "Issue" takes the last entry, like any other unlisted
    // status.
    const StatusStyles& st = row.status == "ISSUE"     ? tones[0]
                             : row.status == "WARNING" ? tones[1]
                             : row.status == "SKIPPED" ? tones[2]
                                                       : tones[3];
    QX_XLSX_TRY(check(worksheet_write_number(ws, r, 0, row.row_number, row_number)));
    for (std::uint64_t k = 0; k < row.cells.size(); ++k)
      QX_XLSX_TRY(write_cell(ws, r, col_at(k + 1), row.cells[k], st.cell, st.money));
    // After the cells, so the status and the issues hold columns C + 1 and C + 2 even when a
    // row brings more cells than headers (the row is still open, so they replace those cells).
    QX_XLSX_TRY(write_text(ws, r, col_at(c + 1), row.status, st.status));
    QX_XLSX_TRY(write_text(ws, r, col_at(c + 2), row.issues, st.cell));
  }
  return {};
}

}  // namespace

// "'Q1/Q2' " becomes "'Q1 Q2' ", loses the outer blank, then the apostrophes, and ends as "Q1 Q2".
std::string safe_sheet_name(std::string_view name) {
  std::string s(name);
  for (char& ch : s)
    if (std::string_view("*/:?[\\]").find(ch) != std::string_view::npos) ch = ' ';
  std::string_view t = ports::trim(s);
  while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
  while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
  if (t.empty()) return "Sheet";
  // The cut can end on a blank, hence the second trim.
  return std::string(ports::trim(text::truncate_chars(t, kMaxSheetName)));
}

std::string unique_sheet_name(const std::string& base, const std::vector<std::string>& taken) {
  auto used = [&](const std::string& name) {
    const std::string folded = ascii_folded(name);
    return std::any_of(taken.begin(), taken.end(),
                       [&](const std::string& t) { return ascii_folded(t) == folded; });
  };
  std::string candidate = base;
  // Each n gives a different suffix and taken is finite, so the loop ends.
  for (std::size_t n = 2; used(candidate); ++n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    // The base is cut afresh each time, so suffixes do not pile up. " (2)" leaves 27 characters
    // for it, " (10)" leaves 26.
    candidate =
        std::string(ports::trim(text::truncate_chars(base, kMaxSheetName - suffix.size()))) +
        suffix;
  }
  return candidate;
}

Result<void, std::string> write_vouchers_workbook(const TableExport& table,
                                                  const std::string& path) {
  Book book(path);
  QX_XLSX_TRY(opened(book));
  auto added = book.add_sheet(safe_sheet_name(table.sheet));
  if (!added) return fail(std::move(added).error());
  lxw_worksheet* ws = *added;
  lxw_format* header = make(
      book,
      {.bold = true, .color = kWhite, .fill = kNavy, .align = LXW_ALIGN_LEFT, .vcenter = true});
  lxw_format* number = nullptr;  // General
  lxw_format* money = make(book, {.money = true});
  lxw_format* footer_text = make(book, {.bold = true});
  lxw_format* footer_money = make(book, {.bold = true, .money = true});
  const std::size_t n = table.columns.size();
  for (std::size_t j = 0; j < n; ++j) {
    // A missing width and a width of 0 differ: the first becomes 18, the second hides the column.
    const double width = table.columns[j].width.value_or(kDefaultWidth);
    lxw_row_col_options hidden{.hidden = 1, .level = 0, .collapsed = 0};
    QX_XLSX_TRY(check(worksheet_set_column_opt(ws, col_at(j), col_at(j), width, nullptr,
                                               width == 0 ? &hidden : nullptr)));
  }
  for (std::size_t j = 0; j < n; ++j)
    QX_XLSX_TRY(write_text(ws, 0, col_at(j), table.columns[j].label, header));
  // Panes and the filter are set before the rows stream out: the writer keeps no row it has
  // left, and it refuses a range that ends above the row it is on.
  worksheet_freeze_panes(ws, 1, 0);
  // With no columns, the unsigned n - 1 would wrap. The range stops at the last data row, which
  // keeps the total line out of the filter.
  if (n > 0)
    QX_XLSX_TRY(check(worksheet_autofilter(ws, 0, 0, row_at(table.rows.size()), col_at(n - 1))));
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const auto& cells = table.rows[i];
    // Cells past the last column are dropped, as they have no entry in table.columns.
    for (std::size_t j = 0; j < std::min(n, cells.size()); ++j)
      QX_XLSX_TRY(write_cell(ws, row_at(i + 1), col_at(j), cells[j], nullptr,
                             table.columns[j].money ? money : number));
  }
  if (table.footer) {
    // Three data rows fill indices 1 to 3, index 4 stays empty and the total goes to index 5,
    // Excel's row 6.
    const lxw_row_t r = row_at(std::uint64_t(table.rows.size()) + 2);
    for (std::size_t j = 0; j < std::min(n, table.footer->size()); ++j)
      QX_XLSX_TRY(write_cell(ws, r, col_at(j), (*table.footer)[j], footer_text,
                             table.columns[j].money ? footer_money : footer_text));
  }
  return book.save();
}

Result<void, std::string> write_import_report_workbook(const ExportReport& report,
                                                       const std::string& path) {
  Book book(path);
  QX_XLSX_TRY(opened(book));
  SummaryStyles styles(book);
  QX_XLSX_TRY(write_summary_sheet(book, styles, "Summary", Titles{report.title, report.subtitle},
                                  report.summary));
  // Reserves the fixed tab names, so a source sheet called "Summary" becomes "Summary (2)".
  std::vector<std::string> taken{"Summary"};
  if (!report.findings.empty()) {
    QX_XLSX_TRY(write_summary_sheet(book, styles, "Findings", std::nullopt, report.findings));
    // Reserved only when the tab exists; otherwise a source sheet may keep the name "Findings".
    taken.emplace_back("Findings");
  }
  lxw_format* header = make(book, {.bold = true,
                                   .color = kWhite,
                                   .fill = kNavy,
                                   .align = LXW_ALIGN_LEFT,
                                   .vcenter = true,
                                   .wrap = true});
  lxw_format* row_number = make(book, {.color = kGrey, .borders = true, .align = LXW_ALIGN_CENTER});
  // The order is the one write_data_sheet indexes by.
  StatusStyles tones[4] = {
      status_cell_styles(book, 0xFDE8E8, kRed), status_cell_styles(book, 0xFEF3C7, kAmber),
      status_cell_styles(book, 0xEFF1F5, kGrey), status_cell_styles(book, std::nullopt, kGreen)};
  for (const auto& sheet : report.sheets) {
    // Made safe first, then unique, because cleaning can create clashes: "A/B" and "A:B" both
    // become "A B".
    std::string tab = unique_sheet_name(safe_sheet_name(sheet.name), taken);
    taken.push_back(tab);
    QX_XLSX_TRY(write_data_sheet(book, tab, sheet, header, row_number, tones));
  }
  return book.save();
}

}  // namespace qx::app::exports
