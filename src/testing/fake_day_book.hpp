// The fake Tally's Day Book for vouchers a test imports: an import is kept under its remote id,
// the voucher report reads the kept vouchers back, and a delete by remote id removes one.
//
//   DayBook book;
//   book.install(tally);   // before tally.start(), or any time after
//   ... import a journal through the client ...
//   book.imports.size();   // under book.mu while the server runs
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_tally.hpp"

namespace qx::testing {

struct DayBook {
  std::mutex mu;
  std::map<std::string, std::string> by_remote_id;  // remote id -> narration
  std::string date;                                 // "YYYYMMDD" of the last import
  std::vector<std::string> imports;                 // the import envelopes, in order

  static std::string between(std::string_view body, std::string_view open, std::string_view close) {
    auto a = body.find(open);
    if (a == std::string_view::npos) return {};
    a += open.size();
    auto b = body.find(close, a);
    return std::string(body.substr(a, b == std::string_view::npos ? 0 : b - a));
  }

  std::string report() {
    std::lock_guard lk(mu);
    std::string out = "<ENVELOPE>";
    int n = 0;
    for (const auto& [remote, narration] : by_remote_id) {
      ++n;
      out += "<VOUCHER><GUID>guid-" + remote + "</GUID><ALTERID>" + std::to_string(n) +
             "</ALTERID><DATE>" + date + "</DATE><VOUCHERTYPENAME>Journal</VOUCHERTYPENAME>" +
             "<VOUCHERNUMBER>" + std::to_string(n) + "</VOUCHERNUMBER><NARRATION>" + narration +
             "</NARRATION><ISCANCELLED>No</ISCANCELLED><ISOPTIONAL>No</ISOPTIONAL>" + "<MASTERID>" +
             std::to_string(n) + "</MASTERID></VOUCHER>";
    }
    return out + "</ENVELOPE>";
  }

  // install: the voucher import, delete and report of `tally` answer from this book.
  void install(FakeTally& tally) {
    tally.on("Vouchers", [this](std::string_view body) {
      std::lock_guard lk(mu);
      const std::string remote = between(body, "REMOTEID=\"", "\"");
      if (body.find("ACTION=\"Delete\"") != std::string_view::npos) {
        const bool had = by_remote_id.erase(remote) > 0;
        return FakeTally::reply(std::string("<RESPONSE><CREATED>0</CREATED><ALTERED>0</ALTERED>") +
                                "<DELETED>" + (had ? "1" : "0") +
                                "</DELETED><ERRORS>0</ERRORS></RESPONSE>");
      }
      imports.emplace_back(body);
      by_remote_id[remote] = between(body, "<NARRATION>", "</NARRATION>");
      date = between(body, "<DATE>", "</DATE>");
      return FakeTally::import_reply(1, 0, 0, {}, 77);
    });
    tally.on("QXVchReport", [this](std::string_view) { return FakeTally::reply(report()); });
  }
};

}  // namespace qx::testing
