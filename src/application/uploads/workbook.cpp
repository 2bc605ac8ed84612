/*
 * Turns the raw bytes of a file into a WorkbookView, a text preview of one sheet cut to a fixed
 * number of rows and columns. read_workbook picks the route from the leading bytes: ZIP and xls
 * containers go to read_spreadsheet, other text to read_delimited, which builds the view itself.
 * Each spreadsheet opener returns a Book, whose read function places the chosen sheet's cells in a
 * Grid, and the Grid then becomes the view. The Book shares ownership of what it reads from,
 * except the archive bytes, which the caller must keep alive until the sheet has been read.
 */
#include "application/uploads/workbook.hpp"

#include <fcntl.h>
#include <freexl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <utility>

#include "common/text/utf8.hpp"

namespace qx::app::uploads {
namespace {

using Failed = std::string;

constexpr std::string_view kNotSpreadsheet =
    "This file is not a spreadsheet, so there is nothing to show here.";
// read_spreadsheet appends the opener's error text directly, hence the blank at the end.
constexpr std::string_view kCannotOpen = "This file could not be opened as a spreadsheet: ";
constexpr std::string_view kNoSheets = "This file has no sheets in it.";

// Grid: the placed cells of one sheet (row and column 0-based), texts already rendered; the
// cell range is the rectangle around the cells placed.
class Grid {
 public:
  // The first cell sets all four edges, because the zeros they start with would otherwise stretch
  // the range to row 0 and column 0.
  void place(std::uint64_t row, std::uint64_t col, std::string text) {
    if (empty_) {
      top_ = bottom_ = row;
      left_ = right_ = col;
      empty_ = false;
    } else {
      top_ = std::min(top_, row);
      bottom_ = std::max(bottom_, row);
      left_ = std::min(left_, col);
      right_ = std::max(right_, col);
    }
    cells_.push_back({row, col, std::move(text)});
  }

  // Callable only on an expiring Grid, since the texts are moved out. Cells at (4, 1) and (6, 3)
  // give first_row 5 and three rows by three columns. The totals describe the whole range even
  // when fewer rows are kept.
  void into(WorkbookView& view) && {
    view.rows.clear();
    if (empty_) {
      view.first_row = 1;
      view.total_rows = view.total_cols = 0;
      view.truncated = false;
      return;
    }
    view.first_row = top_ + 1;
    view.total_rows = bottom_ - top_ + 1;
    view.total_cols = right_ - left_ + 1;
    view.truncated = view.total_rows > kPreviewRows || view.total_cols > kPreviewCells;
    const std::size_t height = std::min<std::uint64_t>(view.total_rows, kPreviewRows);
    const std::size_t width = std::min<std::uint64_t>(view.total_cols, kPreviewCells);
    view.rows.assign(height, std::vector<std::string>(width));
    // Positions without a cell keep the empty text assigned above. If two cells share a position,
    // the one placed last wins.
    for (auto& c : cells_) {
      const std::uint64_t r = c.row - top_;
      const std::uint64_t k = c.col - left_;
      if (r < height && k < width) view.rows[r][k] = std::move(c.text);
    }
  }

 private:
  struct Cell {
    std::uint64_t row;
    std::uint64_t col;
    std::string text;
  };
  std::vector<Cell> cells_;
  bool empty_ = true;
  std::uint64_t top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
};

// Workbook: what a spreadsheet reader gives: the sheet names, and a reader of one sheet.
struct Book {
  // A name's position is the index that read expects, so an opener must keep its own sheet list in
  // step with this one.
  std::vector<std::string> names;
  // read(index, grid): the sheet's cells, or the reader's error text.
  std::function<Result<void, Failed>(std::size_t, Grid&)> read;
};

// The magic must be exactly four bytes long, as it is compared with the first four. Shorter input
// gives false.
bool starts_with(std::string_view bytes, std::string_view magic) {
  return bytes.size() >= 4 && bytes.substr(0, 4) == magic;
}

// ---------------------------------------------------------------------------------------------
// ZIP containers (xlsx, ods)

class Zip {
 public:
  // The 0 passed with the buffer tells libzip not to free it. The archive reads from these bytes
  // directly, so they must outlive the last read.
  static Result<Zip, Failed> open(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!src) return fail(Failed(zip_error_strerror(&error)));
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!z) {
      Failed why = zip_error_strerror(&error);
      // libzip takes over the source only when opening succeeds, so it is freed here on failure.
      // The error text is copied before zip_error_fini releases it.
      zip_source_free(src);
      zip_error_fini(&error);
      return fail(why);
    }
    return Zip(z);
  }
  // The null left behind stops the old object from discarding the same archive again. The count of
  // unpacked bytes moves along, so the total allowance does not start afresh.
  Zip(Zip&& o) noexcept : z_(std::exchange(o.z_, nullptr)), inflated_(o.inflated_) {}
  ~Zip() {
    if (z_) zip_discard(z_);
  }

  bool has(const std::string& name) const { return zip_name_locate(z_, name.c_str(), 0) >= 0; }
  // read: the part unpacked, within kWorkbookPartBytes for the part and kWorkbookTotalBytes for
  // every part read from the archive so far. The sizes the archive declares are checked first
  // and the bytes as they come, so a part that unpacks to far more than its size says stops
  // there too.
  Result<std::string, Failed> read(const std::string& name) const {
    zip_stat_t st;
    if (zip_stat(z_, name.c_str(), 0, &st) != 0) return fail("the part " + name + " is missing");
    // The declared size counts only when libzip flags it as known. Without it, the checks in the
    // loop are the ones that apply.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kWorkbookPartBytes) return fail(too_large(name));
    // The subtraction cannot wrap below zero, because inflated_ is raised only after the loop has
    // checked that the sum stays within the total.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kWorkbookTotalBytes - inflated_)
      return fail(too_large_in_all());
    zip_file_t* f = zip_fopen(z_, name.c_str(), 0);
    if (!f) return fail(Failed(zip_strerror(z_)));
    std::string out;
    std::array<char, 65536> buf;
    for (;;) {
      const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
      if (n < 0) {
        Failed why = zip_file_strerror(f);
        zip_fclose(f);
        return fail(why);
      }
      if (n == 0) break;
      const auto got = static_cast<std::size_t>(n);
      // Checked before the bytes are appended, so the text never grows past the limit. A part of
      // exactly the limit still passes.
      if (out.size() + got > kWorkbookPartBytes) {
        zip_fclose(f);
        return fail(too_large(name));
      }
      if (inflated_ + got > kWorkbookTotalBytes) {
        zip_fclose(f);
        return fail(too_large_in_all());
      }
      // Counted block by block: a part that fails midway has still used up its share, and a part
      // read twice counts twice.
      inflated_ += got;
      out.append(buf.data(), got);
    }
    zip_fclose(f);
    return out;
  }

 private:
  explicit Zip(zip_t* z) : z_(z) {}
  static Failed too_large(const std::string& name) {
    return "its part " + name + " unpacks to more than " +
           std::to_string(kWorkbookPartBytes >> 20) + " MB, too much to preview";
  }
  static Failed too_large_in_all() {
    return "its parts unpack to more than " + std::to_string(kWorkbookTotalBytes >> 20) +
           " MB in all, too much to preview";
  }
  zip_t* z_;
  // Mutable because read is const yet uses up the total allowance.
  mutable std::uint64_t inflated_ = 0;
};

// The document holds its own copy of the text, so the caller may drop the string. The whitespace
// flag keeps a text made only of blanks when it is all an element holds, so a cell containing one
// blank does not come out empty.
Result<pugi::xml_document, Failed> xml_of(const std::string& text, const std::string& part) {
  pugi::xml_document doc;
  auto parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!parsed) return fail(part + ": " + parsed.description());
  return doc;
}

// "x:row" becomes "row", so elements are found whatever namespace prefix a file uses. The result
// points into the name passed in.
std::string_view local(const char* name) {
  std::string_view n(name);
  const auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Gives the first match, or a null node. pugixml lets a null node be searched like any other, so
// calls can be nested and a missing element ends as a loop over nothing.
pugi::xml_node child(pugi::xml_node node, std::string_view name) {
  for (auto c : node.children())
    if (local(c.name()) == name) return c;
  return {};
}

// "id" also finds "r:id", and the first match in document order wins. Null means absent, which
// differs from an empty value. The pointer is valid only as long as the document.
const char* attr(pugi::xml_node node, std::string_view name) {
  for (auto a : node.attributes())
    if (local(a.name()) == name || std::string_view(a.name()) == name) return a.value();
  return nullptr;
}

// text_of: the text of an element and its descendants (rich-text runs joined), phonetic
// readings left out.
void text_of(pugi::xml_node node, std::string& out) {
  for (auto c : node.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    } else if (c.type() == pugi::node_element) {
      const auto name = local(c.name());
      if (name == "rPh" || name == "phoneticPr") continue;
      text_of(c, out);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// xlsx

bool date_format_code(std::string_view code) {
  bool quoted = false;
  bool bracket = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char ch = code[i];
    if (quoted) {
      quoted = ch != '"';
      continue;
    }
    if (bracket) {
      bracket = ch != ']';
      continue;
    }
    if (ch == '"')
      quoted = true;
    else if (ch == '[')
      bracket = true;
    else if (ch == '\\' || ch == '_' || ch == '*')
      ++i;
    else if (std::string_view("dmyhsDMYHS").find(ch) != std::string_view::npos)
      return true;
  }
  return false;
}

// Asked only for ids that the workbook does not define itself. Both ends of each range count, so
// 14 and 22 are dates and 23 is not.
bool builtin_date_format(unsigned id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58);
}

// Filled by open_xlsx and only read afterwards. paths runs in step with Book::names, and shared is
// indexed by the number that a cell of type "s" holds.
struct XlsxBook {
  std::vector<std::string> paths;
  std::vector<std::string> shared;
  std::vector<bool> date_styles;  // by style index
  bool date1904 = false;
};

// Gives the name as the archive stores it, without a leading slash: "/xl/worksheets/sheet1.xml"
// loses its slash and "worksheets/sheet1.xml" gains "xl/".
std::string part_path(std::string_view target) {
  if (target.starts_with('/')) return std::string(target.substr(1));
  std::string t(target);
  if (t.starts_with("xl/")) return t;
  return "xl/" + t;
}

// cell_ref: "BC12" as (row 11, column 54); false when it is not a reference.
bool cell_ref(std::string_view ref, std::uint64_t& row, std::uint64_t& col) {
  std::size_t i = 0;
  std::uint64_t c = 0;
  while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
    // The letters count in base 26 with A as 1, so there is no zero digit: "AA" is 1 * 26 + 1 =
    // 27, which is column 26 counted from 0.
    c = c * 26 +
        static_cast<std::uint64_t>(std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    ++i;
  }
  std::uint64_t r = 0;
  const std::size_t digits = i;
  while (i < ref.size() && std::isdigit(static_cast<unsigned char>(ref[i]))) {
    r = r * 10 + static_cast<std::uint64_t>(ref[i] - '0');
    ++i;
  }
  // The outputs are written only on success. read_xlsx_sheet relies on this: after a rejected
  // reference the cell keeps its counted position.
  if (c == 0 || i == digits || i != ref.size() || r == 0) return false;
  row = r - 1;
  col = c - 1;
  return true;
}

Result<void, Failed> read_xlsx_sheet(const Zip& zip, const XlsxBook& book, std::size_t index,
                                     Grid& grid) {
  auto text = zip.read(book.paths[index]);
  if (!text) return fail(std::move(text).error());
  auto doc = xml_of(*text, book.paths[index]);
  if (!doc) return fail(std::move(doc).error());
  auto data = child(child(*doc, "worksheet"), "sheetData");
  std::uint64_t next_row = 0;
  for (auto row : data.children()) {
    if (local(row.name()) != "row") continue;
    std::uint64_t r = next_row;
    // The file counts rows from 1. A row without a number follows the one before it, so after row
    // 5 comes row 6.
    if (const char* rn = attr(row, "r"); rn && *rn) r = std::strtoull(rn, nullptr, 10) - 1;
    next_row = r + 1;
    std::uint64_t next_col = 0;
    for (auto c : row.children()) {
      if (local(c.name()) != "c") continue;
      std::uint64_t cr = r, cc = next_col;
      // Cells work the same way: one without a reference after C3 lands in D3.
      if (const char* ref = attr(c, "r"); ref && *ref) cell_ref(ref, cr, cc);
      next_col = cc + 1;
      const std::string_view type = attr(c, "t") ? attr(c, "t") : "n";
      const unsigned style =
          attr(c, "s") ? static_cast<unsigned>(std::strtoul(attr(c, "s"), nullptr, 10)) : 0;
      std::string v;
      if (auto vn = child(c, "v")) text_of(vn, v);
      std::string shown;
      // Separates a cell that holds nothing from one whose text is empty. Only placed cells widen
      // the range, so a cell that merely carries a style does not enlarge the preview.
      bool placed = true;
      if (type == "s") {
        // An empty value becomes the largest possible index, fails the test below and is left out.
        // An index past the end of the table still places an empty text.
        const std::size_t at = v.empty() ? std::size_t(-1) : std::strtoull(v.c_str(), nullptr, 10);
        if (at < book.shared.size())
          shown = book.shared[at];
        else
          placed = !v.empty();
      } else if (type == "inlineStr") {
        if (auto is = child(c, "is"))
          text_of(is, shown);
        else
          placed = false;
      } else if (type == "str" || type == "e") {
        shown = v;
        // The element's presence decides, so a formula whose result is an empty text still counts
        // as a cell.
        placed = child(c, "v");
      } else if (type == "b") {
        shown = v == "1" || v == "true" ? "TRUE" : "FALSE";
        placed = !v.empty();
      } else if (type == "d") {
        shown = iso_datetime_text(v).value_or(v);
        placed = !v.empty();
      } else {
        placed = !v.empty();
        if (placed) {
          char* end = nullptr;
          const double num = std::strtod(v.c_str(), &end);
          // A style index outside the table is treated as a plain number.
          const bool is_date = style < book.date_styles.size() && book.date_styles[style];
          // strtod leaves end at the start when it finds no number, and the raw text is shown
          // instead.
          if (end == v.c_str())
            shown = v;
          else if (is_date)
            shown = serial_text(num, book.date1904).value_or(number_text(num));
          else
            shown = number_text(num);
        }
      }
      if (placed) grid.place(cr, cc, std::move(shown));
    }
  }
  return {};
}

// The workbook part and its relationships are required, shared strings and styles are optional.
// Without styles no cell is known to be a date, so dates appear as their serial numbers.
Result<Book, Failed> open_xlsx(std::shared_ptr<Zip> zip) {
  auto wb_text = zip->read("xl/workbook.xml");
  if (!wb_text) return fail(std::move(wb_text).error());
  auto wb = xml_of(*wb_text, "xl/workbook.xml");
  if (!wb) return fail(std::move(wb).error());
  auto rels_text = zip->read("xl/_rels/workbook.xml.rels");
  if (!rels_text) return fail(std::move(rels_text).error());
  auto rels = xml_of(*rels_text, "xl/_rels/workbook.xml.rels");
  if (!rels) return fail(std::move(rels).error());
  // A sheet names only a relationship id, and this map leads from the id to the part that holds
  // the cells.
  std::map<std::string, std::string> targets;
  for (auto r : child(*rels, "Relationships").children())
    if (attr(r, "Id") && attr(r, "Target")) targets[attr(r, "Id")] = attr(r, "Target");

  auto xl = std::make_shared<XlsxBook>();
  auto root = child(*wb, "workbook");
  if (const char* d = attr(child(root, "workbookPr"), "date1904"))
    xl->date1904 = std::string_view(d) == "1" || std::string_view(d) == "true";
  Book book;
  for (auto s : child(root, "sheets").children()) {
    if (local(s.name()) != "sheet") continue;
    const char* id = attr(s, "id");
    auto t = id ? targets.find(id) : targets.end();
    // A sheet that leads to no part is left out of both names and paths, so an index means the
    // same sheet in each.
    if (t == targets.end()) continue;
    book.names.emplace_back(attr(s, "name") ? attr(s, "name") : "");
    xl->paths.push_back(part_path(t->second));
  }
  if (zip->has("xl/sharedStrings.xml")) {
    auto sst_text = zip->read("xl/sharedStrings.xml");
    if (!sst_text) return fail(std::move(sst_text).error());
    auto sst = xml_of(*sst_text, "xl/sharedStrings.xml");
    if (!sst) return fail(std::move(sst).error());
    for (auto si : child(*sst, "sst").children()) {
      if (local(si.name()) != "si") continue;
      std::string s;
      text_of(si, s);
      // Empty entries are added too, since cells refer to these strings by position.
      xl->shared.push_back(std::move(s));
    }
  }
  if (zip->has("xl/styles.xml")) {
    auto st_text = zip->read("xl/styles.xml");
    if (!st_text) return fail(std::move(st_text).error());
    auto st = xml_of(*st_text, "xl/styles.xml");
    if (!st) return fail(std::move(st).error());
    auto ss = child(*st, "styleSheet");
    // Gathered before the cell styles, which look up their format here first. A format the file
    // defines takes precedence over the built-in ranges.
    std::map<unsigned, bool> custom;
    for (auto f : child(ss, "numFmts").children())
      if (attr(f, "numFmtId") && attr(f, "formatCode"))
        custom[static_cast<unsigned>(std::strtoul(attr(f, "numFmtId"), nullptr, 10))] =
            date_format_code(attr(f, "formatCode"));
    for (auto xf : child(ss, "cellXfs").children()) {
      if (local(xf.name()) != "xf") continue;
      const unsigned id =
          attr(xf, "numFmtId")
              ? static_cast<unsigned>(std::strtoul(attr(xf, "numFmtId"), nullptr, 10))
              : 0;
      auto found = custom.find(id);
      xl->date_styles.push_back(found != custom.end() ? found->second : builtin_date_format(id));
    }
  }
  // The captured pointers keep the archive and the tables alive after this function returns.
  // std::function needs a copyable target and Zip can only be moved, which is why it sits behind a
  // shared_ptr.
  book.read = [zip, xl](std::size_t index, Grid& grid) {
    return read_xlsx_sheet(*zip, *xl, index, grid);
  };
  return book;
}

// ---------------------------------------------------------------------------------------------
// ods

std::uint64_t repeat_of(pugi::xml_node n, std::string_view name) {
  const char* a = attr(n, name);
  if (!a) return 1;
  const std::uint64_t v = std::strtoull(a, nullptr, 10);
  return v == 0 ? 1 : v;
}

// paragraphs: a cell's text paragraphs joined by line feeds; none when it has none.
std::optional<std::string> paragraphs(pugi::xml_node cell) {
  std::string t;
  bool any = false;
  for (auto p : cell.children())
    if (local(p.name()) == "p") {
      if (any) t += '\n';
      text_of(p, t);
      any = true;
    }
  return any ? std::optional<std::string>(t) : std::nullopt;
}

// No value means the cell is left out, while an empty string is placed. For numbers, booleans,
// dates and times the stored value is used rather than the displayed paragraphs, so a percentage
// of 0.25 reads "0.25" and not "25%".
std::optional<std::string> ods_cell_text(pugi::xml_node cell) {
  const char* type = attr(cell, "value-type");
  if (!type) return paragraphs(cell);  // without a type a cell holds text only in paragraphs
  const std::string_view kind(type);
  if (kind == "float" || kind == "percentage" || kind == "currency") {
    const char* v = attr(cell, "value");
    if (!v) return std::string();
    return number_text(std::strtod(v, nullptr));
  }
  if (kind == "boolean") {
    const char* v = attr(cell, "boolean-value");
    return std::string(v && std::string_view(v) == "true" ? "TRUE" : "FALSE");
  }
  if (kind == "date") {
    const char* v = attr(cell, "date-value");
    if (!v) return std::string();
    return iso_datetime_text(v).value_or(std::string(v));
  }
  if (kind == "time") {
    const char* v = attr(cell, "time-value");
    return std::string(v ? v : "");
  }
  if (auto t = paragraphs(cell)) return t;
  const char* sv = attr(cell, "string-value");
  return std::string(sv ? sv : "");
}

Result<void, Failed> read_ods_table(pugi::xml_node table, Grid& grid) {
  // The next sheet row, shared by all levels of the recursion, so rows inside groups continue the
  // same count.
  std::uint64_t r = 0;
  // A lambda cannot refer to itself by name, so it receives itself as self in order to descend
  // into nested groups.
  auto rows = [&](auto&& self, pugi::xml_node parent) -> void {
    for (auto row : parent.children()) {
      const auto name = local(row.name());
      if (name == "table-row-group" || name == "table-rows" || name == "table-header-rows") {
        self(self, row);
        continue;
      }
      if (name != "table-row") continue;
      const std::uint64_t times = repeat_of(row, "number-rows-repeated");
      std::vector<std::pair<std::uint64_t, std::string>> cells;
      std::uint64_t c = 0;
      for (auto cell : row.children()) {
        const auto cn = local(cell.name());
        if (cn != "table-cell" && cn != "covered-table-cell") continue;
        const std::uint64_t span = repeat_of(cell, "number-columns-repeated");
        if (auto text = ods_cell_text(cell))
          for (std::uint64_t k = 0; k < span; ++k) cells.emplace_back(c + k, *text);
        // Columns advance even for cells without text and those covered by a merge: after an empty
        // cell repeated three times, the next one is in column 3.
        c += span;
      }
      // A row without texts only moves the row count on, so a long run of repeated blank rows
      // places nothing and does not widen the range.
      if (!cells.empty())
        for (std::uint64_t t = 0; t < times; ++t)
          for (const auto& [col, text] : cells) grid.place(r + t, col, text);
      r += times;
    }
  };
  rows(rows, table);
  return {};
}

Result<Book, Failed> open_ods(std::shared_ptr<Zip> zip) {
  auto text = zip->read("content.xml");
  if (!text) return fail(std::move(text).error());
  auto doc = xml_of(*text, "content.xml");
  if (!doc) return fail(std::move(doc).error());
  // The table nodes are handles into this document and do not own it. It is moved to its shared
  // place before any handle is taken, and the reader captures it to keep them valid.
  auto shared_doc = std::make_shared<pugi::xml_document>(std::move(*doc));
  auto sheet = child(child(child(*shared_doc, "document-content"), "body"), "spreadsheet");
  auto tables = std::make_shared<std::vector<pugi::xml_node>>();
  Book book;
  for (auto t : sheet.children())
    if (local(t.name()) == "table") {
      tables->push_back(t);
      book.names.emplace_back(attr(t, "name") ? attr(t, "name") : "");
    }
  book.read = [shared_doc, tables](std::size_t index, Grid& grid) {
    return read_ods_table((*tables)[index], grid);
  };
  return book;
}

// The parts present decide the format. An xlsb workbook is recognised only to be refused with a
// message of its own.
Result<Book, Failed> open_zip_workbook(std::string_view bytes) {
  auto opened = Zip::open(bytes);
  if (!opened) return fail(std::move(opened).error());
  auto zip = std::make_shared<Zip>(std::move(*opened));
  if (zip->has("xl/workbook.xml")) return open_xlsx(zip);
  if (zip->has("xl/workbook.bin")) return fail(Failed("binary (xlsb) workbooks cannot be read"));
  if (zip->has("content.xml")) return open_ods(zip);
  return fail(Failed("the archive holds no workbook"));
}

// ---------------------------------------------------------------------------------------------
// xls (FreeXL reads from a file, so the bytes go to a private temporary file first)

class TempFile {
 public:
  explicit TempFile(std::string_view bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-workbook-XXXXXX").string();
    // mkstemp writes the final name over the X characters, so the pattern must be a modifiable
    // string.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    // Set as soon as the file exists, so the destructor removes it even when writing fails later.
    path_ = pattern;
    std::size_t done = 0;
    while (done < bytes.size()) {
      // write may take fewer bytes than offered, so the loop continues from where it stopped.
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // close comes first in the condition, so the descriptor is released even after a short write.
    ok_ = ::close(fd) == 0 && done == bytes.size();
  }
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool ok_ = false;
};

std::string freexl_error(int code) {
  return "the xls reader stopped with error " + std::to_string(code);
}

Result<Book, Failed> open_xls(std::string_view bytes) {
  auto file = std::make_shared<TempFile>(bytes);
  if (!file->ok()) return fail(Failed(std::strerror(errno)));
  const void* raw = nullptr;
  const int opened = freexl_open(file->path().c_str(), &raw);
  // Wrapped before the result is checked, so that each early return below closes a handle that was
  // set.
  auto handle = std::shared_ptr<const void>(raw, [](const void* h) {
    if (h) freexl_close(h);
  });
  if (opened != FREEXL_OK) return fail(freexl_error(opened));
  unsigned int count = 0;
  if (int e = freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &count); e != FREEXL_OK)
    return fail(freexl_error(e));
  Book book;
  for (unsigned short i = 0; i < count; ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(raw, i, &name) != FREEXL_OK || !name) name = "";
    book.names.emplace_back(name);
  }
  // The handle and the file are both captured, so the workbook stays open and its file stays on
  // disk as long as the Book can be read.
  book.read = [handle, file](std::size_t index, Grid& grid) -> Result<void, Failed> {
    const void* h = handle.get();
    if (int e = freexl_select_active_worksheet(h, static_cast<unsigned short>(index));
        e != FREEXL_OK)
      return fail(freexl_error(e));
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (int e = freexl_worksheet_dimensions(h, &rows, &cols); e != FREEXL_OK)
      return fail(freexl_error(e));
    for (unsigned int r = 0; r < rows; ++r)
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        if (int e = freexl_get_cell_value(h, r, c, &v); e != FREEXL_OK)
          return fail(freexl_error(e));
        switch (v.type) {
          case FREEXL_CELL_INT:
            grid.place(r, c, std::to_string(v.value.int_value));
            break;
          case FREEXL_CELL_DOUBLE:
            grid.place(r, c, number_text(v.value.double_value));
            break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
          case FREEXL_CELL_TIME:
            grid.place(r, c, v.value.text_value ? v.value.text_value : "");
            break;
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME: {
            const std::string t = v.value.text_value ? v.value.text_value : "";
            // FreeXL delivers dates as text. Passing them through iso_datetime_text gives them the
            // same form as in the other formats, and text it cannot read is shown unchanged.
            grid.place(r, c, iso_datetime_text(t).value_or(t));
            break;
          }
          // Cells without a value are not placed, so they do not widen the range even inside the
          // sheet's stated dimensions.
          default:
            break;
        }
      }
    return {};
  };
  return book;
}

// ---------------------------------------------------------------------------------------------
// Delimited text

char choose_delimiter(std::string_view text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  const std::string_view first =
      !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
  constexpr std::array<char, 4> kOrder = {',', ';', '\t', '|'};
  char best = ',';
  std::size_t most = 0;
  for (char d : kOrder) {
    const auto n = static_cast<std::size_t>(std::count(first.begin(), first.end(), d));
    if (n > 0 && n >= most) {  // a tie goes to the later one
      best = d;
      most = n;
    }
  }
  return best;
}

// read_delimited: RFC 4180 records: a doubled quote inside quotes is one quote, records may
// differ in length, fields are kept untrimmed, lines that hold nothing are no records.
WorkbookView read_delimited(std::string_view bytes, const std::optional<std::string>& sheet) {
  std::string text = text::utf8_lossy(bytes);
  // A byte order mark left in place would become part of the first field and keep a quote right
  // after it from opening a quoted field.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  const char delim = choose_delimiter(text);
  WorkbookView view;
  view.sheet = sheet.value_or("Sheet1");
  view.sheets = {view.sheet};
  view.first_row = 1;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  // Tells a blank line from a record with one empty field: a line holding only "" is a record, a
  // line holding nothing is not.
  bool any = false;  // the record has begun
  auto end_record = [&] {
    record.push_back(std::move(field));
    field.clear();
    ++view.total_rows;
    // Measured before the record is cut, and rows beyond the preview are counted as well, so the
    // totals describe the whole text.
    view.total_cols = std::max<std::uint64_t>(view.total_cols, record.size());
    if (view.rows.size() < kPreviewRows) {
      if (record.size() > kPreviewCells) record.resize(kPreviewCells);
      view.rows.push_back(std::move(record));
    }
    record.clear();
    any = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      if (ch == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += ch;
      }
      continue;
    }
    // A quote opens a quoted field only at its start. Elsewhere it is an ordinary character, so 5"
    // keeps its quote.
    if (ch == '"' && field.empty()) {
      quoted = true;
      any = true;
    } else if (ch == delim) {
      record.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (ch == '\n' || ch == '\r') {
      // A carriage return followed by a line feed is one line end, and either alone also ends a
      // record.
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (any || !field.empty()) end_record();
    } else {
      field += ch;
      any = true;
    }
  }
  // Closes a last record that has no line end after it, including one whose quote was never
  // closed.
  if (any || !field.empty()) end_record();
  view.truncated = view.total_rows > kPreviewRows || view.total_cols > kPreviewCells;
  return view;
}

// civil_from_days: the (year, month, day) of a day count from 1970-01-01.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves the origin to 0000-03-01. With years starting in March the leap day comes last, and each
  // era of 400 years has 146097 days. Day 0 becomes 719468: era 4, year 369 of it and day 306 of
  // that year, which is 1 January, so the year goes up by one to 1970.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

// The inverse of civil_from_days. The day is not checked: one too large for its month runs on into
// the next, which iso_datetime_text uses to detect it.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string instant_text(std::int64_t ms_since_epoch) {
  const std::int64_t day_ms = 86'400'000;
  std::int64_t days = ms_since_epoch / day_ms;
  std::int64_t rest = ms_since_epoch % day_ms;
  // Division rounds toward zero, so times before 1970 need a step back: -1 ms becomes day -1 with
  // 86399999 ms, shown as 1969-12-31 23:59.
  if (rest < 0) {
    rest += day_ms;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char buf[64];
  // Exact midnight is shown as a date alone. Seconds are cut off, not rounded, so 30 seconds past
  // midnight reads 00:00.
  if (rest == 0) {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  } else {
    const auto minutes = rest / 60'000;
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld", static_cast<long long>(y), m,
                  d, static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
  }
  return buf;
}

}  // namespace

// Not a finite number gives an empty text. Otherwise up to ten decimals without trailing zeros and
// without an exponent: 0.1 + 0.2 reads "0.3".
std::string number_text(double v) {
  if (!std::isfinite(v)) return {};
  if (v == 0) return "0";
  if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  // Room for the largest double, which has 309 digits before the point, besides the sign and ten
  // decimals.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.10f", v);
  std::string s(buf);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A tiny negative such as -1e-12 rounds to "-0.0000000000" and is trimmed to "-0".
  if (s == "-0") return "0";
  return s;
}

std::optional<std::string> serial_text(double serial, bool date1904) {
  if (!std::isfinite(serial)) return std::nullopt;
  // 1462 days lie between the two date systems, so both continue on the 1900 scale.
  double days = serial + (date1904 ? 1462 : 0);
  // The 1900 system counts a 29 February 1900 that never existed, so serials before 60 sit one day
  // off the origin used below. Serial 1 becomes 2, which is 1900-01-01, and serial 61 needs no
  // shift and is 1900-03-01.
  if (days < 60) days += 1;
  const double ms = std::round(days * 86'400'000.0);
  // 1899-12-30 is 25569 days before 1970-01-01; years outside 0..9999 are not shown as dates.
  const double epoch_ms = ms - 25569.0 * 86'400'000.0;
  if (epoch_ms < -62'167'219'200'000.0 || epoch_ms > 253'402'300'799'999.0) return std::nullopt;
  return instant_text(static_cast<std::int64_t>(epoch_ms));
}

std::optional<std::string> iso_datetime_text(std::string_view t) {
  // YYYY-MM-DD, optionally followed by 'T' or ' ' and HH:MM[:SS[.fff]], and a zone that is
  // left as written (the preview shows the wall time the file holds).
  auto digits = [&](std::size_t at, std::size_t n, int& out) {
    if (at + n > t.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  int y, mo, d;
  // The length is tested before t[4] and t[7] are touched, and digits checks its own range, so
  // short input is refused without reading past its end.
  if (!digits(0, 4, y) || t.size() < 10 || t[4] != '-' || !digits(5, 2, mo) || t[7] != '-' ||
      !digits(8, 2, d))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  std::int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  std::int64_t y2;
  unsigned m2, d2;
  civil_from_days(days, y2, m2, d2);
  // The day count of 30 February 2023 converts back to 2 March, and the changed month exposes it.
  if (m2 != static_cast<unsigned>(mo)) return std::nullopt;  // 2023-02-30
  std::int64_t ms = 0;
  if (t.size() > 10) {
    if (t[10] != 'T' && t[10] != ' ') return std::nullopt;
    int h, mi, s = 0;
    if (!digits(11, 2, h) || t.size() < 16 || t[13] != ':' || !digits(14, 2, mi))
      return std::nullopt;
    std::size_t at = 16;
    if (at < t.size() && t[at] == ':') {
      if (!digits(at + 1, 2, s)) return std::nullopt;
      at += 3;
    }
    int frac_ms = 0;
    if (at < t.size() && t[at] == '.') {
      ++at;
      int scale = 100;
      // The first three decimals make up the milliseconds. After them scale is 0, so further
      // digits are read but add nothing: ".1239" gives 123.
      while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) {
        frac_ms += (t[at] - '0') * scale;
        scale /= 10;
        ++at;
      }
    }
    const std::string_view zone = t.substr(at);
    if (!(zone.empty() || zone == "Z" ||
          (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':')))
      return std::nullopt;
    // Second 60 is accepted for leap seconds and runs into the next minute, so 23:59:60 is shown
    // as the following day's date.
    if (h > 23 || mi > 59 || s > 60) return std::nullopt;
    ms = ((h * 60LL + mi) * 60 + s) * 1000 + frac_ms;
  }
  return instant_text(days * 86'400'000 + ms);
}

Result<WorkbookView, std::string> read_spreadsheet(std::string_view bytes,
                                                   const std::optional<std::string>& sheet,
                                                   std::optional<std::uint64_t> index) {
  Result<Book, Failed> opened =
      starts_with(bytes, "\xD0\xCF\x11\xE0") ? open_xls(bytes) : open_zip_workbook(bytes);
  if (!opened) return fail(std::string(kCannotOpen) + opened.error());
  Book& book = *opened;
  if (book.names.empty()) return fail(std::string(kNoSheets));
  std::size_t chosen = 0;
  // The name is tried first, then the index, then the first sheet. A name not found or an index
  // out of range is therefore no error, and the view reports which sheet was used.
  auto named = sheet ? std::find(book.names.begin(), book.names.end(), *sheet) : book.names.end();
  if (named != book.names.end())
    chosen = static_cast<std::size_t>(named - book.names.begin());
  else if (index && *index < book.names.size())
    chosen = static_cast<std::size_t>(*index);
  Grid grid;
  if (auto read = book.read(chosen, grid); !read)
    return fail("Sheet \"" + book.names[chosen] + "\" could not be read: " + read.error());
  WorkbookView view;
  view.sheets = book.names;
  view.sheet = book.names[chosen];
  std::move(grid).into(view);
  return view;
}

// The container signatures are tested first because such files usually hold zero bytes, which the
// text test below refuses.
Result<WorkbookView, std::string> read_workbook(std::string_view bytes,
                                                std::optional<std::string> sheet,
                                                std::optional<std::uint64_t> index) {
  if (starts_with(bytes, "PK\x03\x04") || starts_with(bytes, "\xD0\xCF\x11\xE0"))
    return read_spreadsheet(bytes, sheet, index);
  if (starts_with(bytes, "%PDF")) return fail(std::string(kNotSpreadsheet));
  if (bytes.substr(0, kTextTestBytes).find('\0') != std::string_view::npos)
    return fail(std::string(kNotSpreadsheet));
  // Text has a single sheet, so the index plays no part and the requested name merely becomes the
  // sheet's title. Empty input ends up here too and gives a view without rows.
  return read_delimited(bytes, sheet);
}

}  // namespace qx::app::uploads
