// FakeDayBook: a Tally company's vouchers behind a FakeTally: imports ("Vouchers") add a voucher
// under its REMOTEID, or delete it; the voucher report ("QXVchReport") lists the vouchers dated
// within the request's SVFROMDATE..SVTODATE, as Tally does; the MasterID query ("QXVchByMid")
// answers a voucher's GUID. Tests may also seed vouchers that the program did not post, or
// cancelled ones.
//
//   FakeDayBook day_book;
//   day_book.install(tally);                  // before tally.start()
//   day_book.add({.guid = "g-1", .date = "20260531", .narration = "QX-PI-9 | ...", .master_id =
//   7}); auto held = day_book.vouchers();          // a copy
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_tally.hpp"

namespace qx::testing {

// Its texts are held as Tally holds them: the characters, not the entities they travel as.
struct FakeDayBookVoucher {
  std::string guid;
  std::string date;  // "YYYYMMDD"
  std::string voucher_type = "Journal";
  std::string voucher_number;
  std::string narration;
  std::int64_t master_id = 0;
  bool cancelled = false;
  std::string remote_id;  // the REMOTEID it was imported under; empty for seeded vouchers
  // The ledger entries of an imported voucher, in the order sent: each ledger with the amount
  // as Tally writes it (negative for a debit).
  std::vector<std::pair<std::string, double>> entries;
  std::string party_ledger;  // PARTYLEDGERNAME, when the voucher names one
  // The cost-centre allocations of an imported voucher, in the order sent: the ledger (of the
  // entry or of the stock line's accounting allocation), the cost centre and the amount.
  struct CostCentre {
    std::string ledger;
    std::string name;
    double amount = 0;
  };
  std::vector<CostCentre> cost_centres;
  // The stock lines of an imported voucher: the item, its godown, its quantity as Tally writes
  // it ("5 Nos") and the ledger its value is allocated to.
  struct Item {
    std::string stock_item;
    std::string godown;
    std::string quantity;
    std::string ledger;
  };
  std::vector<Item> items;
};

class FakeDayBook {
 public:
  // install: the three routes on `tally`. An imported voucher gets the next MasterID (from 1)
  // and the GUID "guid-" + its REMOTEID, and keeps the number it was sent with (else its
  // MasterID is its number); the import reply reports that MasterID.
  void install(FakeTally& tally);
  // install_over: the same over a company that already has vouchers (a SyntheticCompany's, say):
  // the voucher report answers `book(from, to)` ("YYYYMMDD" each, from the request) with the
  // day book's vouchers of those dates added, and imported vouchers take MasterIDs (and alter
  // ids) from `first_master_id`, clear of the book's own. A voucher imported without a number
  // is numbered as Tally's automatic numbering does: the next of its type's series, after the
  // highest number of that type in the book and in the day book.
  void install_over(FakeTally& tally,
                    std::function<std::string(std::string_view from, std::string_view to)> book,
                    std::int64_t first_master_id);
  void add(FakeDayBookVoucher voucher);
  // remove: the voucher imported under that REMOTEID is gone, as when deleted in Tally itself.
  void remove(const std::string& remote_id);
  std::vector<FakeDayBookVoucher> vouchers() const;
  // moved: what the vouchers it holds (the cancelled ones aside) moved each ledger by, in paise,
  // a debit positive.
  std::map<std::string, std::int64_t> moved() const;
  std::vector<std::string> imports() const;  // the import envelopes, in order
  // deleted: the REMOTEIDs of the vouchers a delete import took out, in order.
  std::vector<std::string> deleted() const;
  // refuse_next_import: the next voucher import saves nothing and answers with these
  // LINEERRORs, as Tally refuses a voucher it cannot take.
  void refuse_next_import(std::vector<std::string> line_errors);
  // answer_next_import_after: the next voucher import is saved at once, and answered only after
  // `delay`, as a Tally that takes longer over it than the client waits.
  void answer_next_import_after(std::chrono::milliseconds delay);
  // cut_next_import_reply: the next voucher import is saved, and its answer ends after
  // `keep_bytes` bytes, as a connection that drops while Tally answers.
  void cut_next_import_reply(std::size_t keep_bytes);
  // on_next_import: `then` runs once the next voucher import is saved, before it is answered
  // (say, the disk filling while Tally takes the voucher).
  void on_next_import(std::function<void()> then);
  // hold_ledgers: the ledgers the company holds (`company_ledgers` is asked at each import, so
  // a ledger made or renamed in the book since counts). From then on a voucher import naming a
  // ledger that the company does not hold, that the same request does not create and that no
  // earlier import created (a voucher's, or an "All Masters" one this Tally was sent) is
  // refused as Tally refuses it (nothing saved, the line error
  // "Ledger 'X' does not exist!"); names compare without regard to letter case, as Tally's do.
  void hold_ledgers(std::function<std::vector<std::string>()> company_ledgers);
  void hold_ledgers(std::vector<std::string> names);
  // guids_follow: imported vouchers get the GUID `company_guid`-MasterID (lower-case hex of at
  // least 8 digits), as a company whose GUIDs follow that scheme gives them.
  void guids_follow(std::string company_guid);

 private:
  void install_imports(FakeTally& tally);
  // report: the vouchers dated from..to ("YYYYMMDD", both days in), as VOUCHER elements; none
  // when either date is missing.
  std::string report(std::string_view from, std::string_view to) const;
  mutable std::mutex mu_;
  std::vector<FakeDayBookVoucher> vouchers_;
  std::vector<std::string> imports_;
  std::vector<std::string> deleted_;
  std::vector<std::string> refusal_;
  std::chrono::milliseconds late_answer_{0};
  std::optional<std::size_t> cut_answer_;
  std::function<void()> on_import_;
  std::optional<std::string> company_guid_;
  std::function<std::vector<std::string>()> ledgers_;  // empty: not checked
  std::set<std::string> created_ledgers_;              // by imports, lower-cased
  // The book under the day book (install_over), whose series an imported voucher carries on.
  std::function<std::string(std::string_view from, std::string_view to)> book_;
  std::int64_t next_master_id_ = 1;
  std::int64_t first_alter_id_ = 0;
};

}  // namespace qx::testing
