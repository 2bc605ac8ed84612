// The workbook preview: which reader a file goes to, the sheet chosen, the range and its caps,
// the cell texts, and the delimited-text rules; the xlsx and ods cases are small workbooks put
// together part by part, as a spreadsheet program writes them.
#include "application/uploads/workbook.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace qx::app::uploads {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// zipped: a ZIP archive of the given parts, as bytes.
std::string zipped(const std::map<std::string, std::string>& parts) {
  // The process id and this counter together make each path distinct, so neither a second call nor
  // another test process running at the same time overwrites an archive in use.
  static int serial = 0;
  const auto path =
      std::filesystem::temp_directory_path() /
      ("qx_wb_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + ".zip");
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  for (const auto& [name, body] : parts) {
    // With the last argument 0, libzip neither copies nor frees the buffer. It reads it in
    // zip_close, so parts has to stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(z, body.data(), body.size(), 0);
    zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
  }
  EXPECT_EQ(zip_close(z), 0);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

// xlsx: a workbook of sheets given as their sheetData XML; shared strings "Name", "Amount";
// style 1 is a custom date format, style 2 the built-in date format 14.
std::string xlsx(const std::vector<std::pair<std::string, std::string>>& sheets,
                 bool date1904 = false) {
  std::map<std::string, std::string> parts;
  std::string list, rels;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // One number ties a sheet together: index 0 gives sheetId 1, rId1 in both the sheet list and
    // the relationships, and the part sheet1.xml.
    const std::string n = std::to_string(i + 1);
    list += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels +=
        "<Relationship Id=\"rId" + n + "\" Type=\"ws\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    parts["xl/worksheets/sheet" + n + ".xml"] =
        "<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
        sheets[i].second + "</sheetData></worksheet>";
  }
  parts["xl/workbook.xml"] =
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
      std::string(date1904 ? "<workbookPr date1904=\"1\"/>" : "") + "<sheets>" + list +
      "</sheets></workbook>";
  parts["xl/_rels/workbook.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
      rels + "</Relationships>";
  // Cells of type s hold an index into this list: 0 is Name, 1 is Amount. The second entry is
  // split into the runs Amo and unt, so a reader that took just the first run would show Amo.
  parts["xl/sharedStrings.xml"] =
      "<sst "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>Name</t></si>"
      "<si><r><t>Amo</t></r><r><t>unt</t></r></si></sst>";
  // A cell's style number counts the xf entries from 0, so style 3 is format 165. The s in its
  // quoted Rs is literal text, not seconds, and must not make the cell a date. Format 14 is built
  // in and needs no numFmt entry.
  parts["xl/styles.xml"] =
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy hh:mm\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"&quot;Rs&quot; #,##0.00\"/></numFmts>"
      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/><xf "
      "numFmtId=\"165\"/>"
      "</cellXfs></styleSheet>";
  parts["[Content_Types].xml"] = "<Types/>";
  return zipped(parts);
}

// attrs is placed straight after the closing quote of r, so it has to begin with a space. v goes
// into the XML unescaped.
std::string cell(const std::string& ref, const std::string& v, const std::string& attrs = "") {
  return "<c r=\"" + ref + "\"" + attrs + "><v>" + v + "</v></c>";
}

// A refused file is recorded as a test failure with its sentence, and the empty view returned then
// lets the caller's checks run on without reading a missing value.
WorkbookView read_ok(const std::string& bytes, std::optional<std::string> sheet = std::nullopt,
                     std::optional<std::uint64_t> index = std::nullopt) {
  auto view = read_workbook(bytes, std::move(sheet), index);
  EXPECT_TRUE(view) << (view ? "" : view.error());
  return view ? *view : WorkbookView{};
}

TEST(WorkbookPreview, ChoosesTheSheetByNameThenIndexThenFirst) {
  const std::string book = xlsx({{"Sales", "<row r=\"1\">" + cell("A1", "1") + "</row>"},
                                 {"Purchases", "<row r=\"1\">" + cell("A1", "2") + "</row>"},
                                 {"Notes", ""}});
  struct Case {
    std::optional<std::string> sheet;
    std::optional<std::uint64_t> index;
    std::string chosen;
  };
  // Indexes count from 0, so 1 is Purchases and 3 is one past the end. A matching name beats the
  // index, as with Sales and 1; a name that matches nothing leaves the choice to the index, so
  // Missing with 2 gives Notes.
  for (const Case& c : std::vector<Case>{{"Purchases", std::nullopt, "Purchases"},
                                         {"Missing", std::nullopt, "Sales"},
                                         {"purchases", std::nullopt, "Sales"},  // case counts
                                         {"Sales", 1, "Sales"},
                                         {std::nullopt, 1, "Purchases"},
                                         {std::nullopt, 3, "Sales"},  // the number of sheets
                                         {"Missing", 2, "Notes"}}) {
    SCOPED_TRACE(c.chosen);
    auto view = read_ok(book, c.sheet, c.index);
    EXPECT_EQ(view.sheets, (std::vector<std::string>{"Sales", "Purchases", "Notes"}));
    EXPECT_EQ(view.sheet, c.chosen);
  }
  // A sheet without cells has an empty range.
  auto empty = read_ok(book, "Notes");
  EXPECT_EQ(empty.first_row, 1u);
  EXPECT_EQ(empty.total_rows, 0u);
  EXPECT_EQ(empty.total_cols, 0u);
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_FALSE(empty.truncated);
}

TEST(WorkbookPreview, XlsxCellsKeepTheirRangeAndShowAsTheSheetShowsThem) {
  // Cells from B5: shared strings (one in rich-text runs), numbers, a boolean, an error, an
  // inline string, dates by a custom and a built-in format, and a money format that is no date.
  const std::string data = "<row r=\"5\">" + cell("B5", "0", " t=\"s\"") +
                           cell("C5", "1", " t=\"s\"") + cell("D5", "TRUE", " t=\"str\"") +
                           "</row>" + "<row r=\"6\">" + cell("B6", "3") + cell("C6", "0.1") +
                           cell("D6", "0.33333333333333331") + cell("E6", "1", " t=\"b\"") +
                           "</row>" + "<row r=\"7\">" + cell("B7", "#DIV/0!", " t=\"e\"") +
                           "<c r=\"C7\" t=\"inlineStr\"><is><t>Shah &amp; Sons</t></is></c>" +
                           cell("D7", "45000.5", " s=\"1\"") + cell("E7", "45000", " s=\"2\"") +
                           "</row>" + "<row r=\"8\">" + cell("B8", "1500.5", " s=\"3\"") +
                           cell("C8", "1000000000000000") + cell("D8", "-2.5") + "</row>";
  auto view = read_ok(xlsx({{"Sheet1", data}}));
  // The range is the box around the used cells, rows 5 to 8 and columns B to E, hence 4 by 4. The
  // grid starts at B, so rows[0][0] is B5, not A5.
  EXPECT_EQ(view.first_row, 5u);
  EXPECT_EQ(view.total_rows, 4u);
  EXPECT_EQ(view.total_cols, 4u);
  // Gaps inside the range become empty texts: E5 and E8 do not exist, yet their rows still have
  // four cells. C8 is exactly 10^15, the first value past the whole-number rule of number_text,
  // and still has to show no point.
  EXPECT_EQ(view.rows, (Rows{{"Name", "Amount", "TRUE", ""},
                             {"3", "0.1", "0.3333333333", "TRUE"},
                             {"#DIV/0!", "Shah & Sons", "2023-03-15 12:00", "2023-03-15"},
                             {"1500.5", "1000000000000000", "-2.5", ""}}));
  // The 1904 date system counts from four years later.
  auto in_1904 =
      read_ok(xlsx({{"S", "<row r=\"1\">" + cell("A1", "43538", " s=\"2\"") + "</row>"}}, true));
  // The two systems lie 1462 days apart, so this is the same day as 45000 above: 45000 - 1462 =
  // 43538.
  EXPECT_EQ(in_1904.rows, (Rows{{"2023-03-15"}}));
}

TEST(WorkbookPreview, CapsTheReplyAtAThousandRowsOfTwoHundredCells) {
  auto grid = [](int rows, int cols) {
    std::string data;
    for (int r = 1; r <= rows; ++r) {
      data += "<row r=\"" + std::to_string(r) + "\">";
      // The first and last column of the row bound the range; one cell in the middle.
      for (int c : {1, cols / 2, cols}) {
        std::string ref;
        // Turns a column number into letters, last letter first. No letter stands for zero, so 1
        // is subtracted at each step: 250 gives 249 % 26 = 15, which is P, then 249 / 26 = 9,
        // which is I, so the column is IP.
        for (int n = c; n > 0; n = (n - 1) / 26) ref.insert(ref.begin(), char('A' + (n - 1) % 26));
        data += cell(ref + std::to_string(r), std::to_string(r));
      }
      data += "</row>";
    }
    return xlsx({{"Big", data}});
  };
  auto big = read_ok(grid(1500, 250));
  EXPECT_EQ(big.total_rows, 1500u);
  EXPECT_EQ(big.total_cols, 250u);
  EXPECT_TRUE(big.truncated);
  ASSERT_EQ(big.rows.size(), 1000u);
  EXPECT_EQ(big.rows[999].size(), 200u);
  EXPECT_EQ(big.rows[999][0], "1000");
  // Index 124 is column 125, the middle cell that grid writes for 250 columns.
  EXPECT_EQ(big.rows[999][124], "1000");

  // Exactly at both limits nothing is left out, so truncated has to stay false; this catches a
  // limit that is off by one.
  auto exact = read_ok(grid(1000, 200));
  EXPECT_FALSE(exact.truncated);
  EXPECT_EQ(exact.rows.size(), 1000u);
}

TEST(WorkbookPreview, ReadsOpenDocumentSheetsWithTheirRepeats) {
  // The sheet ends with 1048570 repeats of a row of 1024 empty cells, over a billion cells if
  // written out. Such trailing repeats must not widen the range, and expanding them one by one
  // would be far too costly.
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
      "<office:spreadsheet><table:table table:name=\"Ledger\">"
      "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell/></table:table-row>"
      "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>Party</text:p>"
      "</table:table-cell><table:table-cell table:number-columns-repeated=\"2\" "
      "office:value-type=\"float\" office:value=\"2.50\"/><table:table-cell "
      "office:value-type=\"date\" office:date-value=\"2023-03-15T12:00:00\"/>"
      "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"/>"
      "</table:table-row><table:table-row table:number-rows-repeated=\"1048570\">"
      "<table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>"
      "</table:table><table:table table:name=\"Other\"/></office:spreadsheet></office:body>"
      "</office:document-content>";
  auto view = read_ok(zipped(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}}));
  EXPECT_EQ(view.sheets, (std::vector<std::string>{"Ledger", "Other"}));
  // The two repeated empty rows at the top are left out of the grid but still counted, which puts
  // the first used row at 3.
  EXPECT_EQ(view.first_row, 3u);
  EXPECT_EQ(view.total_rows, 1u);
  EXPECT_EQ(view.total_cols, 5u);
  EXPECT_EQ(view.rows, (Rows{{"Party", "2.5", "2.5", "2023-03-15 12:00", "FALSE"}}));
}

TEST(WorkbookPreview, RefusesWhatIsNoSpreadsheetWithASentence) {
  // The zero byte lands at index 8191, the last one the 8192-byte test looks at. In the second
  // text it lands at 8192, just outside, so that file is read as delimited text.
  std::string zero_at_8191(8191, 'a');
  zero_at_8191 += '\0';
  std::string zero_at_8192(8192, 'a');
  zero_at_8192 += '\0';
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;  // empty: read
  };
  const std::string not_sheet = "This file is not a spreadsheet, so there is nothing to show here.";
  for (const Case& c : std::vector<Case>{
           {"pdf", "%PDF-1.7 ...", not_sheet},
           {"zero byte at 8191", zero_at_8191, not_sheet},
           {"zero byte at 8192", zero_at_8192, ""},
           {"zip without a workbook", zipped({{"readme.txt", "hello"}}),
            "This file could not be opened as a spreadsheet: the archive holds no workbook"},
           {"broken ole", std::string("\xD0\xCF\x11\xE0", 4) + std::string(60, 'x'),
            "This file could not be opened as a spreadsheet: "},
           {"broken zip", std::string("PK\x03\x04", 4) + "garbage",
            "This file could not be opened as a spreadsheet: "},
       }) {
    SCOPED_TRACE(c.name);
    auto view = read_workbook(c.bytes, std::nullopt, std::nullopt);
    if (c.error.empty()) {
      EXPECT_TRUE(view);
    } else {
      ASSERT_FALSE(view);
      EXPECT_TRUE(view.error().starts_with(c.error)) << view.error();
    }
  }
}

TEST(WorkbookPreview, DelimitedTextTakesItsDelimiterFromTheFirstLine) {
  struct Case {
    std::string text;
    Rows rows;
  };
  // The most frequent delimiter in the first line wins: a;b,c;d has two semicolons to one comma,
  // so b,c stays one field. Quoted fields may hold the delimiter, doubled quotes become one,
  // spaces are kept, a blank line gives no record, and a leading byte order mark is dropped.
  for (const Case& c : std::vector<Case>{
           {"a;b,c;d\n1;2", {{"a", "b,c", "d"}, {"1", "2"}}},
           {"a,b;c\n", {{"a,b", "c"}}},  // a tie: the later one
           {"a|b,c", {{"a", "b,c"}}},
           {"a\tb|c\tx", {{"a", "b|c", "x"}}},
           {"abc\r\nd,e", {{"abc"}, {"d", "e"}}},  // none of the four: the comma
           {"a,b", {{"a", "b"}}},                  // too short for the magic test
           {"\"x, \"\"y\"\"\", z \r\n\r\nlast", {{"x, \"y\"", " z "}, {"last"}}},
           {"\xEF\xBB\xBFname,amount\n", {{"name", "amount"}}},
       }) {
    SCOPED_TRACE(c.text);
    auto view = read_ok(c.text);
    EXPECT_EQ(view.rows, c.rows);
  }
  // Records keep their own lengths; the widest sets total_cols; the sheet is named as asked.
  auto ragged = read_ok("a\nb,c,d\ne,f\n", "Data");
  // Short records are not filled up with empty texts, unlike the rows of a spreadsheet, so code
  // that reads the grid has to check each row's length.
  EXPECT_EQ(ragged.rows, (Rows{{"a"}, {"b", "c", "d"}, {"e", "f"}}));
  EXPECT_EQ(ragged.total_rows, 3u);
  EXPECT_EQ(ragged.total_cols, 3u);
  EXPECT_EQ(ragged.sheet, "Data");
  EXPECT_EQ(ragged.sheets, (std::vector<std::string>{"Data"}));
  EXPECT_EQ(read_ok("a").sheet, "Sheet1");
  // 1001 records of 201 fields: capped, counted, truncated.
  std::string wide;
  // 200 commas separate 201 empty fields, so both limits are passed by exactly one. A record of
  // empty fields still counts, while a blank line does not.
  for (int r = 0; r < 1001; ++r) wide += std::string(200, ',') + "\n";
  auto capped = read_ok(wide);
  EXPECT_EQ(capped.rows.size(), 1000u);
  EXPECT_EQ(capped.rows[0].size(), 200u);
  EXPECT_EQ(capped.total_rows, 1001u);
  EXPECT_EQ(capped.total_cols, 201u);
  EXPECT_TRUE(capped.truncated);
}

TEST(WorkbookPreview, CellTextsOfNumbersAndDates) {
  struct Case {
    double v;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{3.0, "3"},
                                         {0.1, "0.1"},
                                         {1.0 / 3, "0.3333333333"},
                                         {2.5, "2.5"},
                                         {-7, "-7"},
                                         {1e15, "1000000000000000"},
                                         {1e16 + 0.0, "10000000000000000"},
                                         {INFINITY, ""},
                                         {NAN, ""}}) {
    EXPECT_EQ(number_text(c.v), c.text) << c.v;
  }
  EXPECT_EQ(serial_text(45000.5, false), "2023-03-15 12:00");
  EXPECT_EQ(serial_text(45000, false), "2023-03-15");
  // Serial 60 stands for 29 February 1900, a day that never was. Counting from 1899-12-30, 61
  // lands on 1 March by itself, but 1 would land on 1899-12-31, so the lower serials need the
  // extra day.
  EXPECT_EQ(serial_text(1, false), "1900-01-01");  // below 60: one day added
  EXPECT_EQ(serial_text(61, false), "1900-03-01");
  // 0.75 of a day is 18:00 and 30 / 86400 adds half a minute, which is cut off, not rounded up to
  // 18:01.
  EXPECT_EQ(serial_text(45000.75 + 30.0 / 86400, false), "2023-03-15 18:00");  // seconds dropped
  EXPECT_EQ(serial_text(1e12, false), std::nullopt);
  // The seconds and the Z are dropped and the hour stays as written, with no shift to local time.
  EXPECT_EQ(iso_datetime_text("2023-03-15T12:30:45Z"), "2023-03-15 12:30");
  EXPECT_EQ(iso_datetime_text("2023-03-15"), "2023-03-15");
  EXPECT_EQ(iso_datetime_text("2023-02-30"), std::nullopt);
  EXPECT_EQ(iso_datetime_text("15/03/2023"), std::nullopt);
}

}  // namespace
}  // namespace qx::app::uploads
