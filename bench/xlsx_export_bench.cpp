// The voucher register's spreadsheet export at size: the table argument as the UI sends it
// (JSON text, read by the record kit) and the workbook written by the export writer, which
// streams its rows. Prints per phase the wall time and the peak resident memory of this
// process while it ran, above what it held before the phase.
//
//   build/bench/xlsx_export_bench            # 100,000 voucher rows
//   build/bench/xlsx_export_bench 250000
//
// Run one size per process.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "application/exports/export_records_json.hpp"
#include "application/exports/xlsx_export.hpp"

namespace {

using namespace qx;

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
double status_mb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
  return 0;
}

// register_json: the register as the Vouchers page builds it, one voucher per row.
std::string register_json(std::size_t rows) {
  std::string out =
      R"({"sheet":"Vouchers","columns":[{"label":"Number","width":16},{"label":"Date","width":12},)"
      R"({"label":"Kind","width":14},{"label":"Narration","width":48},)"
      R"({"label":"Amount","width":16,"money":true}],"rows":[)";
  double total = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    const double amount = static_cast<double>((i * 7919) % 250000) / 4.0;
    total += amount;
    char row[256];
    std::snprintf(
        row, sizeof row,
        R"(%s["JV/%zu","2025-%02zu-%02zu","%s","Being the payment of bill %zu to Party %zu",%.2f])",
        i ? "," : "", i + 1, 1 + i % 12, 1 + i % 28,
        i % 3 == 0 ? "payment" : (i % 3 == 1 ? "receipt" : "journal"), i, i % 400, amount);
    out += row;
  }
  char footer[96];
  std::snprintf(footer, sizeof footer, R"(],"footer":["Total",null,null,null,%.2f]})", total);
  return out + footer;
}

template <class F>
void phase(const char* name, F&& f) {
  const double before = status_mb("VmRSS");
  reset_peak_rss();
  const auto t0 = std::chrono::steady_clock::now();
  f();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-26s %7.3f s, peak %7.1f MB above the %.1f MB held before\n", name, secs,
              status_mb("VmHWM") - before, before);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const auto dir =
      std::filesystem::temp_directory_path() / ("qx_xlsx_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "register.xlsx").string();

  std::string text;
  phase("build the argument", [&] { text = register_json(rows); });
  std::printf("  %zu rows, %.1f MB of JSON\n", rows, text.size() / 1048576.0);
  app::exports::TableExport table;
  phase("read the table", [&] {
    auto read = json::read_text<app::exports::TableExport>(text);
    if (!read) {
      std::fprintf(stderr, "read failed: %s\n", read.error().message.c_str());
      std::exit(1);
    }
    table = std::move(*read);
  });
  std::string().swap(text);
  int status = 0;
  phase("write the workbook", [&] {
    auto written = app::exports::write_vouchers_workbook(table, path);
    if (!written) {
      std::fprintf(stderr, "write failed: %s\n", written.error().c_str());
      status = 1;
    }
  });
  if (status == 0)
    std::printf("  %.1f MB of xlsx at %s\n", std::filesystem::file_size(path) / 1048576.0,
                path.c_str());
  std::filesystem::remove_all(dir);
  return status;
}
