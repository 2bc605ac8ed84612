// The spreadsheet exports, read back from the written file: where each value lands (through
// the workbook preview's reader), the tabs and their names, and the styles a cell carries
// (fills, fonts, number formats) as the workbook's own XML states them.
#include "application/exports/xlsx_export.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>

#include "application/exports/export_records_json.hpp"
#include "application/uploads/workbook.hpp"

namespace qx::app::exports {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// Gives each test a folder of its own and the helpers that read a written file back. Values come
// through sheet, the application's own reader; what that view is not asked for, such as fills,
// fonts, panes and filters, comes from the raw XML through part.
class XlsxExport : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    // The process id keeps test processes running side by side apart, and the serial keeps the
    // tests of one process apart.
    dir_ = fs::temp_directory_path() /
           ("qx_xlsx_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::create_directories(dir_);
  }
  // Takes the folder with all its files, so tests need not clean up what they write.
  void TearDown() override { fs::remove_all(dir_); }

  // Only builds the path and creates nothing, so a test can also name a file in a folder that does
  // not exist.
  std::string path(const std::string& name = "out.xlsx") const { return (dir_ / name).string(); }

  // Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string.
  static std::string bytes_of(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // index counts tabs from 0, whereas style_of and alignment_of take the number in the part name,
  // which starts at 1.
  static uploads::WorkbookView sheet(const std::string& p, std::uint64_t index) {
    auto view = uploads::read_workbook(bytes_of(p), std::nullopt, index);
    // A function that returns a value cannot use ASSERT, so a failed read is recorded here and an
    // empty view returned; the caller's comparisons then fail without touching a missing result.
    EXPECT_TRUE(view) << (view ? "" : view.error());
    return view ? *view : uploads::WorkbookView{};
  }
  // part: one XML part of the written workbook.
  static pugi::xml_document part(const std::string& p, const std::string& name) {
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_RDONLY, &err);
    pugi::xml_document doc;
    if (!z) {
      // Records the failure and goes on; the caller gets an empty document, on which pugixml
      // queries simply find nothing.
      ADD_FAILURE() << "not a zip";
      return doc;
    }
    zip_stat_t st;
    if (zip_stat(z, name.c_str(), 0, &st) == 0) {
      // zip_stat reports the uncompressed size, so the buffer holds the whole part and one read
      // fetches it.
      std::string text(st.size, '\0');
      zip_file_t* f = zip_fopen(z, name.c_str(), 0);
      zip_fread(f, text.data(), st.size);
      zip_fclose(f);
      // load_buffer works on its own copy, so the document stays usable after text is gone.
      doc.load_buffer(text.data(), text.size());
    } else {
      ADD_FAILURE() << "no part " << name;
    }
    // Releases the archive without writing anything back.
    zip_discard(z);
    return doc;
  }
  // style_of: the cell's format as (fill rgb, font rgb + "b" when bold, number format code).
  static std::tuple<std::string, std::string, std::string> style_of(const std::string& p, int sheet,
                                                                    const char* ref) {
    // Follows the indirections of the format: the cell's s attribute is a position in cellXfs, and
    // that entry's fillId and fontId are positions among the fills and fonts. A cell without s
    // reads as 0, the default format.
    auto ws = part(p, "xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
    auto c = ws.select_node((std::string("//c[@r='") + ref + "']").c_str()).node();
    EXPECT_TRUE(c) << ref;
    // Has to stay alive to the end, since the node sets taken from it below point into this
    // document.
    auto styles = part(p, "xl/styles.xml");
    auto xfs = styles.select_nodes("//cellXfs/xf");
    auto xf = xfs[c.attribute("s").as_uint()].node();
    auto fills = styles.select_nodes("//fills/fill");
    auto fonts = styles.select_nodes("//fonts/font");
    auto fill = fills[xf.attribute("fillId").as_uint()].node();
    auto font = fonts[xf.attribute("fontId").as_uint()].node();
    // The default format has no fgColor and no rgb font colour; pugixml returns empty strings for
    // what is absent, so a plain cell gives ("", "", "").
    std::string fill_rgb = fill.select_node(".//fgColor").node().attribute("rgb").value();
    std::string font_rgb = font.child("color").attribute("rgb").value();
    if (font.child("b")) font_rgb += "b";
    std::string format;
    // Unlike the fill and the font, this is an identifier and not a position. numFmt elements list
    // custom formats only; built-in ones appear just by number, and 4 is the built-in "#,##0.00".
    // Any other unlisted number yields an empty code.
    const unsigned id = xf.attribute("numFmtId").as_uint();
    if (auto f = styles.select_node(("//numFmt[@numFmtId='" + std::to_string(id) + "']").c_str()))
      format = f.node().attribute("formatCode").value();
    else if (id == 4)
      format = "#,##0.00";
    return {fill_rgb, font_rgb, format};
  }
  // alignment_of: the cell's horizontal alignment, empty for general.
  static std::string alignment_of(const std::string& p, int sheet, const char* ref) {
    auto ws = part(p, "xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
    auto c = ws.select_node((std::string("//c[@r='") + ref + "']").c_str()).node();
    auto styles = part(p, "xl/styles.xml");
    auto xf = styles.select_nodes("//cellXfs/xf")[c.attribute("s").as_uint()].node();
    // A format without an alignment element gives an empty string here, as pugixml passes a null
    // node through the chain.
    return xf.child("alignment").attribute("horizontal").value();
  }
  // The sheet elements stand in tab order, so the result checks the order of the tabs as well as
  // their names.
  static std::vector<std::string> tab_names(const std::string& p) {
    std::vector<std::string> names;
    const auto book = part(p, "xl/workbook.xml");  // the nodes live as long as their document
    for (auto s : book.select_nodes("//sheet"))
      names.emplace_back(s.node().attribute("name").value());
    return names;
  }

  fs::path dir_;
};

// Small on purpose but with the odd cases in it: a column without a width, a null and a boolean
// among the texts, and a last row with one cell more than there are columns.
TableExport register_table() {
  TableExport t;
  t.sheet = "Vouchers";
  t.columns = {{"Date", 12, false}, {"Party", std::nullopt, false}, {"Amount", 14, true}};
  t.rows = {{"2024-04-01", "Acme", 1500.5},
            {"2024-04-02", nullptr, 20},
            {"2024-04-03", true, 7, "extra cell"}};
  // The null in the middle has to come out as an empty cell between the label and the sum.
  t.footer = std::vector<Json>{"Total", nullptr, 1527.5};
  return t;
}

TEST_F(XlsxExport, TheRegisterHasItsHeaderRowsAndTotalAfterAnEmptyRow) {
  auto written = write_vouchers_workbook(register_table(), path());
  // The checks below read the file, so there is no point in going on without it.
  ASSERT_TRUE(written) << written.error();
  auto view = sheet(path(), 0);
  EXPECT_EQ(view.sheets, (std::vector<std::string>{"Vouchers"}));
  // "extra cell" is absent because it has no column. The three data rows fill rows 2 to 4, row 5
  // is the gap and the total stands in row 6.
  EXPECT_EQ(view.rows, (Rows{{"Date", "Party", "Amount"},
                             {"2024-04-01", "Acme", "1500.5"},
                             {"2024-04-02", "", "20"},
                             {"2024-04-03", "true", "7"},
                             {"", "", ""},
                             {"Total", "", "1527.5"}}));
  // Header navy with white bold text; money as #,##0.00 in rows and the bold footer.
  EXPECT_EQ(style_of(path(), 1, "A1"), std::make_tuple("FF19275F", "FFFFFFFFb", ""));
  // C2 is 1500.5 in the money column.
  EXPECT_EQ(std::get<2>(style_of(path(), 1, "C2")), "#,##0.00");
  // Text cells of the register are written with no format at all.
  EXPECT_EQ(style_of(path(), 1, "A2"), std::make_tuple("", "", ""));
  // C6 is the sum in the total line: bold and in the money format, with no fill.
  EXPECT_EQ(style_of(path(), 1, "C6"), std::make_tuple("", "b", "#,##0.00"));
  auto ws = part(path(), "xl/worksheets/sheet1.xml");
  // Header plus three rows; the total in row 6 lies outside the filter.
  EXPECT_STREQ(ws.select_node("//autoFilter").node().attribute("ref").value(), "A1:C4");
  // A2 as the first scrolling cell means that the header row is frozen and no column is.
  EXPECT_STREQ(ws.select_node("//pane").node().attribute("topLeftCell").value(), "A2");
  // Column 2 states no width and gets 18. The file stores the width with the cell's padding: 18
  // characters of 7 pixels plus 5 make 131 pixels, and 131 / 7 is about 18.71.
  EXPECT_NEAR(ws.select_node("//col[@min='2']").node().attribute("width").as_double(), 18.7, 0.1);
}

// A cell the UI sent as a list or an object is written as its compact JSON text.
TEST_F(XlsxExport, AListOrObjectCellIsWrittenAsItsCompactJsonText) {
  // The object sits in a money column, yet it is text once written, so it takes the text format.
  TableExport t{.sheet = "V",
                .columns = {{"A", std::nullopt, false}, {"B", std::nullopt, true}},
                .rows = {{Json::array({1, "a", nullptr}), Json{{"k", 1}, {"z", {true}}}}},
                .footer = std::nullopt};
  ASSERT_TRUE(write_vouchers_workbook(t, path()));
  EXPECT_EQ(sheet(path(), 0).rows,
            (Rows{{"A", "B"}, {R"([1,"a",null])", R"({"k":1,"z":[true]})"}}));
}

TEST_F(XlsxExport, ARegisterWithoutColumnsIsAnEmptyTabAndAZeroWidthHidesAColumn) {
  // Two cells but no columns: the row loop runs to the smaller of 0 and 2, so nothing is written.
  // The name also shows the apostrophes being stripped on the way into the workbook.
  TableExport bare{.sheet = "''Main''", .columns = {}, .rows = {{1, 2}}, .footer = std::nullopt};
  ASSERT_TRUE(write_vouchers_workbook(bare, path()));
  EXPECT_EQ(tab_names(path()), (std::vector<std::string>{"Main"}));
  EXPECT_EQ(sheet(path(), 0).total_rows, 0u);
  // A filter needs a last column, so a table without columns gets none.
  EXPECT_FALSE(part(path(), "xl/worksheets/sheet1.xml").select_node("//autoFilter"));

  // A width of 0 is a request to hide, unlike a missing width, which gives the default.
  TableExport hidden{.sheet = "V", .columns = {{"Id", 0, false}}, .rows = {}, .footer = {}};
  ASSERT_TRUE(write_vouchers_workbook(hidden, path("h.xlsx")));
  const auto sheet = part(path("h.xlsx"), "xl/worksheets/sheet1.xml");
  auto col = sheet.select_node("//col").node();
  EXPECT_STREQ(col.attribute("hidden").value(), "1");
}

TEST_F(XlsxExport, SheetNamesAreMadeSafeAndUnique) {
  struct Case {
    std::string given, safe;
  };
  // Each forbidden character becomes one blank, so "Q1: A" ends up with two blanks, and the blank
  // left by the closing bracket is trimmed away. "*?" turns into blanks alone and falls back to
  // "Sheet".
  for (const Case& c : std::vector<Case>{{"Q1: A/B [final]", "Q1  A B  final"},
                                         {"''Main''", "Main"},
                                         {"   ", "Sheet"},
                                         {"*?", "Sheet"},
                                         {std::string(40, 'x'), std::string(31, 'x')},
                                         {"Sales 2024", "Sales 2024"}})
    EXPECT_EQ(safe_sheet_name(c.given), c.safe) << c.given;
  // The clash ignores case, but the new name keeps the spelling of the base.
  EXPECT_EQ(unique_sheet_name("sales", {"Summary", "Sales"}), "sales (2)");
  // Number 2 is taken in another spelling, so the search moves on to 3.
  EXPECT_EQ(unique_sheet_name("SALES", {"Summary", "Sales", "sales (2)"}), "SALES (3)");
  const std::string long_name = "A long source sheet name of 31c";
  // Pins the literal to exactly the limit; a shorter one would not force the cut tested next.
  ASSERT_EQ(long_name.size(), 31u);
  // The suffix takes 4 of the 31 characters, which leaves the first 27 of the base.
  EXPECT_EQ(unique_sheet_name(long_name, {long_name}), "A long source sheet name of (2)");
}

// Test data shared by the two tab tests. The flag adds the findings, and with them the extra tab
// that the names of the source sheets have to avoid.
ExportReport report(bool with_findings) {
  ExportReport r;
  r.title = "Bulk import — validation report";
  r.subtitle = "sales.xlsx · 1 Apr 2024";
  // Four tones: none, issue, warning and a capitalised "Warning", which must count as none. The
  // table has no headers and ends with an empty row.
  r.summary = {SummaryRows{"This import",
                           {{"Rows", 3, std::nullopt},
                            {"Cannot be imported", 1, "issue"},
                            {"Scope", "All rows", "warning"},
                            {"Note", nullptr, "Warning"}}},
               SummaryTable{"By sheet", {}, {{"Sales", 3}, {}}}};
  if (with_findings)
    r.findings = {
        SummaryTable{"What is wrong, and where", {"Finding", "Invoices"}, {{"No date", 1}}}};
  // "Sales" has a row whose third cell runs into the status column and a row without cells.
  // "sales" clashes with it by case, and the last two bear the names of the fixed tabs.
  r.sheets = {{"Sales",
               {"Date", "Amount"},
               {{2, "READY", "", {"2024-04-01", 5}},
                {3, "ISSUE", "No date", {nullptr, 7, "extra"}},
                {4, "Issue", "", {}}}},
              {"sales", {"Date"}, {}},
              {"Summary", {}, {}},
              {"Findings", {}, {}}};
  return r;
}

TEST_F(XlsxExport, TheReportHasItsSummaryFindingsAndOneTabPerSourceSheet) {
  ASSERT_TRUE(write_import_report_workbook(report(true), path()));
  // The fixed tabs come first and keep their names; the source sheets give way by taking a number.
  EXPECT_EQ(tab_names(path()),
            (std::vector<std::string>{"Summary", "Findings", "Sales", "sales (2)", "Summary (2)",
                                      "Findings (2)"}));
  auto summary = sheet(path(), 0);
  // Row 3 is the gap after the titles and row 9 the gap between the two blocks. The table's empty
  // last row leaves nothing to read back.
  EXPECT_EQ(summary.rows, (Rows{{"Bulk import — validation report", ""},
                                {"sales.xlsx · 1 Apr 2024", ""},
                                {"", ""},
                                {"This import", ""},
                                {"Rows", "3"},
                                {"Cannot be imported", "1"},
                                {"Scope", "All rows"},
                                {"Note", ""},
                                {"", ""},
                                {"By sheet", ""},
                                {"", ""},  // the header row stays even without headers
                                {"Sales", "3"}}));
  // Tones colour the values: red issue, amber warning; "Warning" is plain.
  EXPECT_EQ(style_of(path(), 1, "B6"), std::make_tuple("", "FFB4231Ab", "#,##0.00"));
  // B7 holds the text "All rows", so it has the amber colour but no number format, whereas the
  // number in B6 has both.
  EXPECT_EQ(style_of(path(), 1, "B7"), std::make_tuple("", "FF92400Eb", ""));
  // B5 has no tone: bold, with no colour of its own.
  EXPECT_EQ(std::get<1>(style_of(path(), 1, "B5")), "b");
  EXPECT_EQ(std::get<1>(style_of(path(), 1, "A1")), "FF19275Fb");

  auto findings = sheet(path(), 1);
  // Findings has no titles, so its first block starts in the very first row.
  EXPECT_EQ(findings.first_row, 1u);
  EXPECT_EQ(findings.rows[0][0], "What is wrong, and where");

  // Index 2 is the third tab, "Sales"; the style checks below call the same tab 3.
  auto data = sheet(path(), 2);
  // "extra" is written to column D first and then replaced by the status "ISSUE". The row without
  // cells still shows its number and its status.
  EXPECT_EQ(data.rows, (Rows{{"Row #", "Date", "Amount", "Status", "What's wrong"},
                             {"2", "2024-04-01", "5", "READY", ""},
                             {"3", "", "7", "ISSUE", "No date"},
                             {"4", "", "", "Issue", ""}}));
  // ISSUE tints the row's cells, not "Row #"; its status is bold red; "Issue" is green.
  EXPECT_EQ(style_of(path(), 3, "B3"), std::make_tuple("FFFDE8E8", "", ""));
  // The money format holds on the tinted row too.
  EXPECT_EQ(style_of(path(), 3, "C3"), std::make_tuple("FFFDE8E8", "", "#,##0.00"));
  EXPECT_EQ(style_of(path(), 3, "D3"), std::make_tuple("FFFDE8E8", "FFB4231Ab", ""));
  // The row number keeps its own grey on every row, with no tint.
  EXPECT_EQ(style_of(path(), 3, "A3"), std::make_tuple("", "FF5B6378", ""));
  // Row 4 has the status "Issue", which is not "ISSUE" and so gets the green of the remaining
  // statuses.
  EXPECT_EQ(style_of(path(), 3, "D4"), std::make_tuple("", "FF1B7F4Bb", ""));
  // The status is centred in every tone; the row's other cells keep the general alignment.
  for (const char* ref : {"D2", "D3", "D4"})
    EXPECT_EQ(alignment_of(path(), 3, ref), "center") << ref;
  EXPECT_EQ(alignment_of(path(), 3, "B3"), "");
  auto ws = part(path(), "xl/worksheets/sheet3.xml");
  // One row-number column, two source columns, status and issues make A to E; the header and three
  // rows make 1 to 4.
  EXPECT_STREQ(ws.select_node("//autoFilter").node().attribute("ref").value(), "A1:E4");
  // Both the header row and the row-number column are frozen, so scrolling starts at B2.
  EXPECT_STREQ(ws.select_node("//pane").node().attribute("topLeftCell").value(), "B2");
  // sheet4 is "sales (2)", which has no rows and therefore no filter.
  EXPECT_FALSE(part(path(), "xl/worksheets/sheet4.xml").select_node("//autoFilter"));
}

// Each row tone's three formats: a WARNING row on amber, a SKIPPED row's status bold grey,
// centred, on grey, and a ready row's amount without a background, in two decimals with
// thousands separators.
TEST_F(XlsxExport, EachRowToneHasItsFillAmountAndAccent) {
  ExportReport r;
  r.title = "Bulk import";
  // One source column puts the amount in B, the status in C and the issues in D. Without findings
  // this is the workbook's second sheet, hence the 2 passed below.
  r.sheets = {{"Sales",
               {"Amount"},
               {{2, "WARNING", "Check the rate", {12.5}},
                {3, "SKIPPED", "Duplicate", {1}},
                {4, "READY", "", {1234567.5}}}}};
  ASSERT_TRUE(write_import_report_workbook(r, path()));
  struct Case {
    const char* ref;
    std::tuple<std::string, std::string, std::string> style;
    const char* align;
  };
  // D3 shows that the issues cell takes the tint of its row but neither the accent colour nor the
  // centring.
  for (const Case& c :
       {Case{"B2", {"FFFEF3C7", "", "#,##0.00"}, ""},
        Case{"C2", {"FFFEF3C7", "FF92400Eb", ""}, "center"},
        Case{"B3", {"FFEFF1F5", "", "#,##0.00"}, ""},
        Case{"C3", {"FFEFF1F5", "FF5B6378b", ""}, "center"}, Case{"D3", {"FFEFF1F5", "", ""}, ""},
        Case{"B4", {"", "", "#,##0.00"}, ""}, Case{"C4", {"", "FF1B7F4Bb", ""}, "center"}}) {
    EXPECT_EQ(style_of(path(), 2, c.ref), c.style) << c.ref;
    EXPECT_EQ(alignment_of(path(), 2, c.ref), c.align) << c.ref;
  }
}

// With no Findings tab the name is free, so the source sheet called "Findings" keeps it without a
// number.
TEST_F(XlsxExport, EmptyFindingsWriteNoFindingsTab) {
  ASSERT_TRUE(write_import_report_workbook(report(false), path()));
  EXPECT_EQ(tab_names(path()),
            (std::vector<std::string>{"Summary", "Sales", "sales (2)", "Summary (2)", "Findings"}));
}

TEST_F(XlsxExport, AFailedWriteLeavesTheFileThatWasThere) {
  // The temporary stream closes at the end of this statement, so the old content is on the disk
  // before the export begins.
  std::ofstream(path()) << "old";
  // The text is one character over the limit of 32,767.
  TableExport too_long{.sheet = "V",
                       .columns = {{"Text", {}, false}},
                       .rows = {{std::string(32768, 'x')}},
                       .footer = {}};
  auto failed = write_vouchers_workbook(too_long, path());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "String exceeds Excel's limit of 32,767 characters.");
  EXPECT_EQ(bytes_of(path()), "old");
  // Only the old file is left in the folder, so the temporary one beside it is gone too.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // The target's folder does not exist. The wording of the error comes from the system, so the
  // test asks only that there is some.
  auto no_folder = write_vouchers_workbook(register_table(), path("missing/out.xlsx"));
  ASSERT_FALSE(no_folder);
  EXPECT_FALSE(no_folder.error().empty());
}

// Covers how the records are read from JSON, with no workbook involved.
TEST(ExportRecords, ReadAsTheUiSendsThem) {
  struct Case {
    std::string json;
    std::string error;  // empty: reads
  };
  auto table = [](const std::string& j) { return json::read_text<TableExport>(j); };
  // A record may come as an array in field order or as an object. Trailing fields may be left out
  // and unknown keys are ignored; null is accepted for the optional footer but refused for rows
  // and money.
  for (const Case& c : std::vector<Case>{
           {R"(["V", [["Date"]]])", ""},
           {R"(["V", [["Amount", 16, true]], [[1]], null])", ""},
           {R"({"sheet":"V","columns":[{"label":"A","money":null}]})", "invalid type: null"},
           {R"({"sheet":"V","columns":[{"label":"A","width":"12"}]})", "invalid type"},
           {R"({"sheet":"V","columns":[],"rows":null})", "invalid type: null"},
           {R"({"sheet":"V","columns":[],"footer":null,"other":1})", ""},
       }) {
    SCOPED_TRACE(c.json);
    auto t = table(c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(t) << t.error().message;
    } else {
      ASSERT_FALSE(t);
      EXPECT_TRUE(t.error().message.starts_with(c.error)) << t.error().message;
    }
  }
  auto short_form = table(R"(["V", [["Amount", 16, true], ["Party", null]]])");
  ASSERT_TRUE(short_form);
  EXPECT_EQ(short_form->columns[0].width, 16);
  EXPECT_TRUE(short_form->columns[0].money);
  // An explicit null width reads the same as a missing one, so the default width applies later.
  EXPECT_EQ(short_form->columns[1].width, std::nullopt);
  EXPECT_FALSE(short_form->footer);

  auto report = [](const std::string& j) { return json::read_text<ExportReport>(j); };
  // Summary blocks must be objects with a "kind" of exactly "rows" or "table". A tone may be any
  // text, as "odd" shows, and row numbers must be whole and not negative: 7.0 fails by type, -1 by
  // value.
  for (
      const Case& c : std::vector<Case>{
          {R"({"title":"T","subtitle":"S","summary":[{"heading":"H","headers":[],"rows":[],"kind":"table"}]})",
           ""},
          {R"({"title":"T","subtitle":"S","summary":[["table","H",[]]]})", "invalid length"},
          {R"({"title":"T","subtitle":"S","summary":[{"kind":"Rows","heading":"H","rows":[]}]})",
           "unknown variant `Rows`, expected `rows` or `table`"},
          {R"({"title":"T","subtitle":"S","summary":[{"heading":"H","rows":[]}]})",
           "missing field `kind`"},
          {R"({"title":"T","subtitle":"S","summary":["rows"]})", "invalid type: string"},
          {R"({"title":"T","subtitle":"S","findings":null})", "invalid type: null"},
          {R"({"title":"T","subtitle":"S","summary":[{"kind":"rows","heading":"H","rows":[{"label":"L"}]}]})",
           "missing field `value`"},
          {R"({"title":"T","subtitle":"S","summary":[{"kind":"rows","heading":"H","rows":[["L",null,"odd"]]}]})",
           ""},
          {R"({"title":"T","subtitle":"S","sheets":[{"name":"A","columns":[],"rows":[[7.0,"READY"]]}]})",
           "invalid type"},
          {R"({"title":"T","subtitle":"S","sheets":[{"name":"A","columns":[],"rows":[[-1,"READY"]]}]})",
           "invalid value"},
          {R"({"subtitle":"S"})", "missing field `title`"},
      }) {
    SCOPED_TRACE(c.json);
    auto r = report(c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      // Looks for the text anywhere in the message, where the table cases above compare its
      // beginning.
      EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
    }
  }
  // The short array form stops after the status; the issues and the cells then keep their empty
  // defaults.
  auto row = json::read_text<ExportRow>(R"([3, "ISSUE"])");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->issues, "");
  EXPECT_TRUE(row->cells.empty());
}

}  // namespace
}  // namespace qx::app::exports
