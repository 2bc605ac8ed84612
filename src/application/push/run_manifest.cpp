/*
 * Turns vouchers, balances, stock items and cost centres read from Tally into manifest records in
 * whole paise, then into the JSON text of one queued row. Voucher rows are cut down to one per
 * GUID, classified and counted; a live one that posts to ledgers goes through fill_legs, where
 * ledger_key picks the key its amounts are summed under and amount_to_paise reads them. Amounts
 * that do not read go to the issue list, which is returned beside the vouchers. The serialize
 * functions build on the plain three-argument form: it writes an empty voucher list, and the
 * others fill that list with ready texts or cut the text inside it.
 */
#include "application/push/run_manifest.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "application/push/flat_text_index.hpp"
#include "application/uploads/record_marker.hpp"
#include "common/text/ascii.hpp"
#include "common/text/same_bytes.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"
#include "telemetry/log.hpp"

namespace qx::app::push {
namespace {

constexpr std::string_view kTarget = "qx_recon";

// An empty text passes, and amount_to_paise relies on that: ".5" has an empty whole part and "12."
// an empty fraction, and both read.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A "%Y-%m-%d" text as a real date; none otherwise.
std::optional<std::chrono::year_month_day> read_iso_date(std::string_view t) {
  // The length test comes first because substr throws when its start lies past the end; once it
  // has passed, the offsets below are in range.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !all_digits(t.substr(0, 4)) ||
      !all_digits(t.substr(5, 2)) || !all_digits(t.substr(8, 2)))
    return std::nullopt;
  // Works on digits already checked, so there is no sign to handle, and four of them at most
  // cannot overflow an int.
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  std::chrono::year_month_day d{std::chrono::year{num(0, 4)},
                                std::chrono::month{static_cast<unsigned>(num(5, 2))},
                                std::chrono::day{static_cast<unsigned>(num(8, 2))}};
  // The right shape is not yet a real day: "2025-04-31" gets this far and is turned away here.
  if (!d.ok()) return std::nullopt;
  return d;
}

// Ledger key of a leg: GUID-keyed legs sort before name-keyed ones. The text is a view of the
// masters' GUID or of the voucher's own ledger name, both of which outlive the voucher's legs.
struct LedgerKey {
  bool by_name = false;
  std::string_view text;
  // Compared in the order the fields are declared, and false sorts before true, which is what puts
  // GUID keys first. Swapping the two fields would reorder the manifest's legs.
  auto operator<=>(const LedgerKey&) const = default;
};

// The name is trimmed before the lookup, so " Rent " and "Rent" end up under one key. A ledger the
// masters do not know keeps its trimmed name as the key.
LedgerKey ledger_key(std::string_view ledger, const MasterIndex& m) {
  const std::string_view name = text::trim(ledger);
  if (auto it = m.ledger_guids.find(name); it != m.ledger_guids.end()) return {false, it->second};
  return {true, name};
}

using CostKey = std::tuple<LedgerKey, std::optional<std::string>, std::string>;

// One amount to be summed, whether it came from a ledger entry or from an inventory line's
// accounting allocation. It holds views into the voucher, so it is of use only while that voucher
// is being worked on. The sign comes from `positive`, as amount_to_paise drops any sign in the
// text.
struct Posting {
  std::string_view ledger;
  std::string_view amount;
  bool positive;
  std::span<const ports::TallyCostAllocation> costs;
};

bool add_checked(std::int64_t& sum, std::int64_t v) {
  return !__builtin_add_overflow(sum, v, &sum);
}

// The lists a voucher's legs are worked out in, kept from one voucher to the next.
struct LegScratch {
  std::vector<Posting> postings;
  std::vector<std::pair<LedgerKey, std::int64_t>> legs;
};

// Puts both sources of postings into one list, so that a ledger met in an entry and again under an
// inventory line gets a single leg: -300.00 and +20.00 for one customer give -28000. Legs and cost
// shares are written in key order, and those that net to zero are left out.
void fill_legs(ports::ManifestVoucher& out, const ports::TallyVoucher& v, const MasterIndex& m,
               std::vector<AmountIssue>& issues, LegScratch& scratch) {
  std::vector<Posting>& postings = scratch.postings;
  postings.clear();
  for (const auto& e : v.entries)
    postings.push_back({e.ledger, e.amount, e.is_deemed_positive, e.cost_allocations});
  for (const auto& item : v.inventory_entries)
    for (const auto& a : item.accounting_allocations)
      postings.push_back({a.ledger_name, a.amount, a.is_deemed_positive, a.cost_allocations});

  // A voucher has a few legs: kept in a list, looked through, and put in key order at the end.
  std::vector<std::pair<LedgerKey, std::int64_t>>& legs = scratch.legs;
  // The scratch lists come back holding the previous voucher's data; without the clear its sums
  // would run on into this voucher.
  legs.clear();
  // The reference points into the vector, and a later emplace_back may move the elements, so it is
  // used for one addition at a time and not kept.
  auto leg_of = [&](const LedgerKey& key) -> std::int64_t& {
    for (auto& [k, sum] : legs)
      if (k == key) return sum;
    return legs.emplace_back(key, 0).second;
  };
  // An ordered map, so the shares come out sorted without a further step: by ledger, then category
  // with none before any text, then cost centre.
  std::map<CostKey, std::int64_t> costs;
  // The texts are copied as the voucher holds them, untrimmed, since the issues are returned to
  // the caller while the postings are mere views.
  auto issue = [&](std::string_view where, std::string_view name, std::string_view amount) {
    issues.push_back({v.guid, v.voucher_number.to_optional(), std::string(where), std::string(name),
                      std::string(amount)});
  };
  for (const Posting& p : postings) {
    LedgerKey key = ledger_key(p.ledger, m);
    auto paise = amount_to_paise(p.amount);
    // The amount is tested before leg_of runs, so an unreadable one does not even open a leg.
    // Negating is within range because amount_to_paise gives zero or more.
    if (!paise || !add_checked(leg_of(key), p.positive ? *paise : -*paise)) {
      QX_WARN(kTarget, "a voucher amount that does not read: left out of the manifest legs",
              {"ledger", p.ledger}, {"amount", p.amount});
      issue("ledger", p.ledger, p.amount);
    }
    // Runs even when the ledger amount above did not read: the shares have amounts of their own
    // and are judged one by one.
    for (const auto& c : p.costs) {
      auto share = amount_to_paise(c.amount);
      std::optional<std::string> category;
      // No category and a blank one stay apart in the key: the first is none, the second an empty
      // text.
      if (c.category) category = std::string(text::trim(*c.category));
      CostKey ck{key, std::move(category), std::string(text::trim(c.cost_centre))};
      if (!share || !add_checked(costs[ck], p.positive ? *share : -*share)) {
        QX_WARN(kTarget, "a cost centre amount that does not read: left out of the manifest",
                {"ledger", p.ledger}, {"cost_centre", c.cost_centre});
        issue("cost_centre", c.cost_centre, c.amount);
      }
    }
  }
  // leg_of keeps the keys distinct, so there are no ties and the order does not depend on how
  // std::sort treats equals.
  std::sort(legs.begin(), legs.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  if (!legs.empty()) out.legs.reserve(legs.size());
  for (auto& [key, sum] : legs) {
    // Entries of +100.00 and -100.00 on one ledger cancel out and leave no leg.
    if (sum == 0) continue;
    ports::ManifestLeg leg;
    (key.by_name ? leg.ledger_name : leg.ledger_guid) = key.text;
    leg.amount_paise = sum;
    out.legs.push_back(std::move(leg));
  }
  for (auto& [key, sum] : costs) {
    if (sum == 0) continue;
    const auto& [ledger, category, centre] = key;
    ports::ManifestCostAllocation a;
    (ledger.by_name ? a.ledger_name : a.ledger_guid) = ledger.text;
    a.cost_centre = centre;
    a.category = category;
    a.amount_paise = sum;
    out.cost_allocations.push_back(std::move(a));
  }
}

// Drops the control characters U+0000 to U+001F and U+007F to U+009F. The test is made on code
// points, not bytes: the letter U+00C9 is stored as C3 89, and a byte test would take its second
// byte for a control.
std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // next_code_point moves pos on, so the start is noted first; the bytes between the two are
    // then copied as they stand.
    const std::size_t at = pos;
    const char32_t c = text::next_code_point(text, pos);
    if (c < 32 || (c >= 127 && c <= 159)) continue;
    out.append(text.substr(at, pos - at));
  }
  return out;
}

}  // namespace

// Gives a magnitude: signs in front are stripped, and fill_legs takes the direction from the
// posting instead. For "1,234.567" the commas go, 1234 becomes 123400, and the fraction adds (500
// + 60 + 7 + 5) / 10 = 57, giving 123457.
std::optional<std::int64_t> amount_to_paise(std::string_view text) {
  std::string_view t = text::trim(text);
  while (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
  std::string digits;
  digits.reserve(t.size());
  for (char c : t)
    if (c != ',') digits.push_back(c);
  if (digits.empty()) return 0;
  const std::string_view d = digits;
  const auto point = d.find('.');
  const std::string_view whole = d.substr(0, point);
  // Split at the first point, so a second one stays in the fraction and fails the digit test:
  // "12.3.4" does not read.
  const std::string_view fraction = point == std::string_view::npos ? "" : d.substr(point + 1);
  if (!all_digits(whole) || !all_digits(fraction)) return std::nullopt;
  std::int64_t w = 0;
  for (char c : whole)
    if (__builtin_mul_overflow(w, 10, &w) || __builtin_add_overflow(w, c - '0', &w))
      return std::nullopt;
  if (__builtin_mul_overflow(w, 100, &w)) return std::nullopt;
  // Places the text does not have count as zero, so ".5" is taken as 500 thousandths and gives 50.
  int f[3] = {0, 0, 0};
  for (std::size_t i = 0; i < 3 && i < fraction.size(); ++i) f[i] = fraction[i] - '0';
  // Adding 5 before the division rounds the third decimal half up. The result can reach 100, as
  // 0.999 does with (999 + 5) / 10, and the addition below then carries it into the rupees.
  const std::int64_t from_fraction = (100 * f[0] + 10 * f[1] + f[2] + 5) / 10;
  // The last place a value can leave the range: 92233720368547758.08 gets through both
  // multiplications and fails here by one paisa.
  if (__builtin_add_overflow(w, from_fraction, &w)) return std::nullopt;
  return w;
}

// Walks the rows twice: first to choose the row that stands for each GUID, then to classify the
// chosen ones in read order. An entry therefore appears where its chosen row stood, not where its
// GUID was first met.
ManifestBuild build_run_manifest(const std::vector<ports::TallyVoucher>& rows,
                                 const MasterIndex& masters, std::chrono::year_month_day today) {
  ManifestBuild out;
  // Each GUID's row with the highest alter id (the first of equals) is the one kept. The GUIDs
  // get ids in a flat index that holds no copy of them; each row notes its GUID's id, so the
  // second walk looks nothing up.
  FlatTextIndex guids;
  guids.reserve(rows.size());
  std::vector<std::uint32_t> id_of(rows.size());
  std::vector<std::size_t> kept;  // by GUID id: the row kept
  kept.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string_view guid = rows[i].guid;
    // Equality is tested against the row now kept for an id. That row may have been replaced since
    // the insert, but only by one with the same GUID, so the answer does not change.
    const auto [id, fresh] = guids.insert(text_hash(guid), [&](std::uint32_t at) {
      return text::same_bytes(std::string_view(rows[kept[at]].guid), guid);
    });
    id_of[i] = id;
    // A new id has to equal the size of kept before the push, as kept is looked up by id. The
    // strict comparison makes the earlier row win when alter ids are equal.
    if (fresh)
      kept.push_back(i);
    else if (rows[i].alterid > rows[kept[id]].alterid)
      kept[id] = i;
  }
  LegScratch scratch;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ports::TallyVoucher& v = rows[i];
    // A row that lost to another of its GUID is passed over before any count is touched, so a
    // voucher read twice is counted once.
    if (kept[id_of[i]] != i) continue;
    const VoucherClass c = classify_voucher(v, masters.voucher_types);
    if (auto skip = c.skip_reason()) {
      // A reason added to SkipReason needs a case here, or its vouchers would be skipped without
      // being counted.
      switch (*skip) {
        case SkipReason::Optional:
          ++out.counts.optional;
          break;
        case SkipReason::NonPosting:
          ++out.counts.non_posting;
          break;
        case SkipReason::NoLedgerLines:
          ++out.counts.no_ledger_lines;
          break;
      }
      continue;
    }
    // Asked before the hold reason, so a cancelled voucher that would also be held counts as
    // cancelled.
    if (v.is_cancelled) {
      ++out.counts.cancelled;
      continue;
    }
    if (c.hold_reason()) {
      ++out.counts.held;
      continue;
    }
    // A total that is absent or does not read is written as 0; the legs carry the figures.
    const std::int64_t total = v.amount ? amount_to_paise(*v.amount).value_or(0) : 0;
    ++out.counts.live;
    ports::ManifestVoucher mv;
    mv.external_id = v.guid;
    mv.voucher_type = std::string(text::trim(v.voucher_type));
    mv.reserved_type = v.reserved_type.to_optional();
    mv.date = parse_tally_date(v.date);
    if (v.voucher_number && !text::is_blank(*v.voucher_number))
      mv.number = std::string(text::trim(*v.voucher_number));
    mv.alter_id = v.alterid;
    mv.total_paise = total;
    // The record is read after the skip and hold reasons have been ruled out. Vouchers of these
    // three resource types are listed without legs or cost shares.
    const std::string_view rt = c.record()->resource_type;
    if (rt != "purchase_order" && rt != "stock_voucher" && rt != "sales_order")
      fill_legs(mv, v, masters, out.issues, scratch);
    // A date that does not read as a real day is not called future-dated, and neither is today
    // itself.
    const auto date = read_iso_date(mv.date);
    mv.future_dated = date && std::chrono::sys_days{*date} > std::chrono::sys_days{today};
    if (v.narration) mv.marker = parse_record_marker(*v.narration);
    out.vouchers.push_back(std::move(mv));
  }
  return out;
}

Json manifest_skip_summary(const Json& skip_summary, const ManifestCounts& n) {
  Json out = skip_summary.is_object() ? skip_summary : Json::object();
  // The run's own "held" value goes, and the number of held vouchers is given under "in_read"
  // instead. Other keys of the run stay beside it, so "optional" may stand at both levels with
  // different figures. Erasing a key that is not there does nothing.
  out.erase("held");
  out.erase("session_id");
  Json in_read = Json::object();
  in_read["live"] = n.live;
  in_read["cancelled"] = n.cancelled;
  in_read["optional"] = n.optional;
  in_read["non_posting"] = n.non_posting;
  in_read["no_ledger_lines"] = n.no_ledger_lines;
  in_read["held"] = n.held;
  out["in_read"] = std::move(in_read);
  return out;
}

std::vector<ports::ManifestBalance> build_manifest_balances(
    const std::vector<ports::LedgerBalance>& rows, const std::vector<ports::TallyLedger>& ledgers) {
  // Keyed by views of the ledgers' own texts: every sync reads the whole chart, and copying
  // each ledger's GUID and name into a map of its own cost more than the lookups.
  using ByText =
      std::unordered_map<std::string_view, const ports::TallyLedger*, TextHash, std::equal_to<>>;
  ByText by_guid, by_name;
  by_guid.reserve(ledgers.size());
  by_name.reserve(ledgers.size());
  for (const auto& l : ledgers) {
    // When two ledgers share a GUID or a name, the later one in the list is found. The keys and
    // pointers refer into `ledgers`, and both maps end with this call.
    by_guid.insert_or_assign(std::string_view(l.guid), &l);
    by_name.insert_or_assign(std::string_view(l.name), &l);
  }
  std::vector<ports::ManifestBalance> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    ports::ManifestBalance b{r.guid, r.name, r.opening_paise, r.closing_paise, std::nullopt};
    const ports::TallyLedger* l = nullptr;
    // The GUID decides when it is known; the name is tried only after it fails.
    if (auto it = by_guid.find(r.guid); it != by_guid.end())
      l = it->second;
    else if (auto it2 = by_name.find(r.name); it2 != by_name.end())
      l = it2->second;
    // A row whose ledger is not found is still listed, with no parent.
    if (l) {
      // Controls are removed before the trim, because a blank standing in front of a trailing
      // control becomes the last character only once that control is gone.
      std::string parent(text::trim(without_controls(l->parent)));
      if (!parent.empty()) b.parent = std::move(parent);
    }
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<ports::ManifestStockItem> drop_blank_names(
    const std::vector<ports::TallyStockItem>& items) {
  std::vector<ports::ManifestStockItem> out;
  for (const auto& s : items) {
    // The trim is for the test alone: a name that passes is stored as it was read.
    if (text::is_blank(s.name)) continue;
    out.push_back({s.guid, s.name, s.unit, s.closing_qty, s.closing_value_paise, s.closing_rate,
                   s.costing_method});
  }
  return out;
}

std::vector<ports::ManifestCostCentre> narrow_record_list(
    const std::vector<ports::TallyCostCentre>& centres) {
  std::vector<ports::ManifestCostCentre> out;
  out.reserve(centres.size());
  for (const auto& c : centres) out.push_back({c.guid, c.name, c.parent, c.category});
  return out;
}

bool is_pinned(const std::optional<ports::AlterIdPair>& w0,
               const std::optional<ports::AlterIdPair>& w1) {
  // Two missing pairs are not pinned, although they are equal to each other.
  return w0 && w1 && w0->master == w1->master && w0->voucher == w1->voucher;
}

std::uint32_t chunks_expected(std::size_t vouchers, std::size_t balances, std::size_t stock_items) {
  // Rounds up: 500 records need one chunk and 501 need two. An empty list needs none, which is why
  // 1 is among the values compared below.
  auto chunks = [](std::size_t n) { return (n + kManifestChunk - 1) / kManifestChunk; };
  const std::size_t most =
      std::max({chunks(vouchers), chunks(balances), chunks(stock_items), std::size_t{1}});
  // Held at the largest 32-bit value, where a plain cast would wrap round to a small number.
  return most > std::numeric_limits<std::uint32_t>::max()
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(most);
}

ports::QueuedManifest serialize_run_manifest(const RunManifest& manifest, std::int64_t company_id,
                                             ports::UtcTime now) {
  ports::QueuedManifest row;
  row.run_key = manifest.header.run_key;
  row.company_id = company_id;
  row.payload_json = qx::json::write(manifest);
  row.chunks_expected = manifest.header.chunks_expected;
  row.next_attempt_at = now;
  row.created_at = now;
  return row;
}

ports::QueuedManifest serialize_run_manifest(const RunManifest& manifest,
                                             std::string&& voucher_texts, std::int64_t company_id,
                                             ports::UtcTime now) {
  ports::QueuedManifest row = serialize_run_manifest(manifest, company_id, now);
  if (voucher_texts.empty()) return row;
  // The vouchers follow the header: the empty list written there is filled in place.
  const std::string prefix = "{\"header\":" + qx::json::write(manifest.header) + ",\"vouchers\":[";
  const std::string& text = row.payload_json;
  // The texts go in only where the written text is exactly as expected, up to the bracket that
  // closes the empty list. Otherwise they are parsed back into vouchers and the whole manifest is
  // written afresh.
  if (!manifest.vouchers.empty() || text.compare(0, prefix.size(), prefix) != 0 ||
      text.size() <= prefix.size() || text[prefix.size()] != ']') {
    RunManifest whole = manifest;
    auto back = qx::json::read_text<std::vector<ports::ManifestVoucher>>("[" + voucher_texts + "]");
    // Clearing would keep the buffer's memory; swapping with an empty string gives it up before
    // the full text is written.
    std::string().swap(voucher_texts);
    if (back) whole.vouchers.insert(whole.vouchers.end(), back->begin(), back->end());
    return serialize_run_manifest(whole, company_id, now);
  }
  // The header and the rest are written around the vouchers' own buffer: it has room to spare
  // as a rule (it grew by doubling), so the proof is never held twice.
  std::string out = std::move(voucher_texts);
  // The row's text already includes the prefix, so this sum is the final length and one reserve is
  // enough.
  const std::size_t size = out.size() + text.size();
  if (out.capacity() < size) out.reserve(size);
  out.insert(0, prefix);
  // Starts at the bracket that closes the voucher list. `text` refers to the row's own text, so
  // that must not be replaced until this copy is done.
  out.append(text, prefix.size());
  row.payload_json = std::move(out);
  return row;
}

std::optional<ManifestAround> serialize_manifest_around(const RunManifest& manifest,
                                                        std::int64_t company_id,
                                                        ports::UtcTime now) {
  if (!manifest.vouchers.empty()) return std::nullopt;
  ManifestAround out{serialize_run_manifest(manifest, company_id, now), {}};
  // The vouchers follow the header: the text is cut inside their empty list.
  const std::string prefix = "{\"header\":" + qx::json::write(manifest.header) + ",\"vouchers\":[";
  std::string& text = out.row.payload_json;
  // None as well when the text does not have the expected form, since there would be no known
  // place to cut.
  if (text.compare(0, prefix.size(), prefix) != 0 || text.size() <= prefix.size() ||
      text[prefix.size()] != ']')
    return std::nullopt;
  // The tail, beginning with the closing bracket, is copied before the resize cuts it off the row.
  out.tail = text.substr(prefix.size());
  text.resize(prefix.size());
  return out;
}

ports::QueuedManifest serialize_run_manifest(const RunManifest& manifest,
                                             std::vector<std::string>&& voucher_texts,
                                             std::int64_t company_id, ports::UtcTime now) {
  // Starts from the number of texts to leave room for the commas, one more than they need.
  std::size_t size = voucher_texts.size();
  for (const auto& v : voucher_texts) size += v.size();
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < voucher_texts.size(); ++i) {
    if (i > 0) joined.push_back(',');
    joined.append(voucher_texts[i]);
    // Gives up each text's memory as soon as it is copied, so the list shrinks while the buffer
    // fills.
    std::string().swap(voucher_texts[i]);
  }
  voucher_texts.clear();
  // The moved string selects the joined-buffer form. With no texts the buffer is empty and the
  // plain row comes back.
  return serialize_run_manifest(manifest, std::move(joined), company_id, now);
}

}  // namespace qx::app::push
