/*
 * Turns Tally voucher rows into JSON record texts and sorts them into the buckets of a record set.
 * collect_voucher_records passes over old rows, counts held and skipped ones, and has
 * write_voucher write the rest through a RecordWriter. The writers are templates over a lookup
 * type: the loop joins the ledger maps into ResolvedLookups, while a record made on its own reads
 * the maps through DirectLookups. The facts of each entry's ledger are gathered before writing,
 * because the payment refinement, the entries and the party GUID all draw on them. The maps must
 * outlive the lookups, which hold references to them.
 */
#include "application/push/voucher_records.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <utility>

#include "application/push/record_writer.hpp"
#include "common/text/ascii.hpp"
#include "common/text/same_bytes.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::push {
namespace {

// Returns a pointer into the map, so a miss (null) is told apart from an empty text and nothing is
// copied. The pointer is good only while the map keeps that element.
template <class V>
const V* lookup(const TextMap<V>& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

std::optional<std::string_view> text_of(const std::string* s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// What a record looks up by ledger name.
struct LedgerFacts {
  // These views borrow from the maps, or from the text block of ResolvedLookups, and must not
  // outlive them. nullopt means the name was not found; an empty view means it was found with an
  // empty text.
  std::optional<std::string_view> guid;
  std::optional<std::string_view> group;
  std::optional<InvoiceGuids::LedgerId> bills;  // the ledger's id in the invoice map
  bool cash_or_bank = false;
};

// DirectLookups: each name looked up in the run's maps as it comes (one record at a time).
struct DirectLookups {
  const MasterIndex& m;
  const InvoiceGuids& invoices;

  LedgerFacts ledger(std::string_view name) const {
    LedgerFacts f{text_of(lookup(m.ledger_guids, name)), text_of(lookup(m.ledger_groups, name)),
                  invoices.ledger_id(name)};
    f.cash_or_bank = m.cash_or_bank.contains(name);
    return f;
  }
  std::optional<std::string_view> ledger_guid(std::string_view name) const {
    return text_of(lookup(m.ledger_guids, name));
  }
  const std::string* stock_item_guid(std::string_view name) const {
    return lookup(m.stock_item_guids, name);
  }
  const std::string* stock_item_unit(std::string_view name) const {
    return lookup(m.stock_item_units, name);
  }
  const InvoiceGuids& invoices_of() const { return invoices; }
};

// ResolvedLookups: the ledger maps joined once per read into one open-addressing table of a
// cache line a slot, so that each ledger name of a record costs the line of its slot (in the
// maps a name costs a node and a text, each a cache miss). A slot keeps its name's length and
// first and last eight bytes, which tell a name of up to 16 bytes apart without reading it;
// the texts are copied into one block, a ledger's name and GUID side by side.
class ResolvedLookups {
 public:
  ResolvedLookups(const MasterIndex& m, const InvoiceGuids& invoices)
      : direct_{m, invoices}, invoices_(invoices) {
    const std::size_t most =
        m.ledger_guids.size() + m.ledger_groups.size() + invoices.ledger_count();
    // A name found in several of these maps is counted once for each, though at() stores it once,
    // so shared names make the sum err on the high side.
    std::size_t bytes = 0;
    for (const auto& [name, guid] : m.ledger_guids) bytes += name.size() + guid.size();
    for (const auto& [name, group] : m.ledger_groups) bytes += name.size() + group.size();
    for (std::uint32_t id = 0; id < invoices.ledger_count(); ++id)
      bytes += invoices.ledger_name(id).size();
    // Offsets and sizes are 32 bits; texts beyond that are looked up in the maps instead.
    if (bytes >= kNone || most >= kNone) {
      direct_only_ = true;
      return;
    }
    texts_.reserve(bytes);
    // Sized for the names of the larger map (the maps mostly hold the same names), grown if
    // more come: a table kept small stays in the cache.
    resize(std::bit_ceil(
        std::max<std::size_t>(16, 2 * std::max(m.ledger_guids.size(), m.ledger_groups.size()))));
    // GUIDs go in first: at() appends a new name to texts_ and keep() then appends its GUID, which
    // puts the two side by side. Each slot reference is used up before the next at(), which may
    // move the slots.
    for (const auto& [name, guid] : m.ledger_guids) keep(guid, at(name).guid);
    for (const auto& [name, group] : m.ledger_groups) keep(group, at(name).group);
    // at() adds a slot for a name not met before, so a ledger known only here or only in the
    // invoice map still gets an answer, with no GUID or group.
    for (const auto& name : m.cash_or_bank) at(name).cash_or_bank = true;
    for (std::uint32_t id = 0; id < invoices.ledger_count(); ++id)
      at(invoices.ledger_name(id)).bills = id;
  }

  LedgerFacts ledger(std::string_view name) const {
    if (direct_only_) return direct_.ledger(name);
    const Key key(name);
    // Linear probing, the mask wrapping the last slot round to the first. Names are never removed,
    // so the first empty slot proves the name absent, and since at() keeps at least half the slots
    // empty the loop always ends.
    for (std::size_t i = key.hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.name.size == kNone) return {};
      if (is(s, key)) {
        LedgerFacts f;
        f.guid = text(s.guid);
        f.group = text(s.group);
        if (s.bills != kNone) f.bills = s.bills;
        f.cash_or_bank = s.cash_or_bank;
        return f;
      }
    }
  }
  std::optional<std::string_view> ledger_guid(std::string_view name) const {
    return ledger(name).guid;
  }
  // Stock items are not in the joined table; their names still go to the maps.
  const std::string* stock_item_guid(std::string_view name) const {
    return direct_.stock_item_guid(name);
  }
  const std::string* stock_item_unit(std::string_view name) const {
    return direct_.stock_item_unit(name);
  }
  const InvoiceGuids& invoices_of() const { return invoices_; }

 private:
  static constexpr std::uint32_t kNone = 0xffffffffu;
  // An offset into texts_, not a pointer, so it can be stored while the block is still being
  // filled. Size 0 is a text that is there but empty.
  struct Span {
    std::uint32_t at = 0;
    std::uint32_t size = kNone;  // kNone: none
  };
  // The fields take 45 bytes (two words, three Spans, a 32-bit id and a flag), so a slot fits its
  // 64; past 64 bytes the alignment would double it to two cache lines.
  struct alignas(64) Slot {
    std::uint64_t head = 0;  // the name's first eight bytes, zero-padded
    std::uint64_t tail = 0;  // its last eight, likewise
    Span name;               // size kNone: an empty slot
    Span guid;
    Span group;
    std::uint32_t bills = kNone;  // the ledger's id in the invoice map
    bool cash_or_bank = false;
  };
  // A name as the probe compares it. Names under eight bytes fill head and tail with the same
  // bytes ("Cash" gives "Cash" and four zeros in both); for one of 12 bytes, head holds bytes 0 to
  // 7 and tail 4 to 11, overlapping but covering it all.
  struct Key {
    explicit Key(std::string_view n) : name(n), hash(text_hash(n)) {
      const std::size_t k = std::min<std::size_t>(8, n.size());
      std::memcpy(&head, n.data(), k);
      std::memcpy(&tail, n.data() + n.size() - k, k);
    }
    std::string_view name;
    std::uint64_t hash;
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
  };

  // The size is compared first because zero padding alone could not tell a short name from one
  // ending in zero bytes. Past 16 bytes only the middle is left to compare: for a 20-byte name,
  // the four bytes from offset 8.
  bool is(const Slot& s, const Key& k) const {
    if (s.name.size != k.name.size() || s.head != k.head || s.tail != k.tail) return false;
    return k.name.size() <= 16 ||
           std::memcmp(texts_.data() + s.name.at + 8, k.name.data() + 8, k.name.size() - 16) == 0;
  }
  std::optional<std::string_view> text(Span s) const {
    if (s.size == kNone) return std::nullopt;
    return std::string_view(texts_.data() + s.at, s.size);
  }
  // Records the offset before appending, as the text starts where the block ends now.
  void keep(std::string_view text, Span& span) {
    span = {static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size())};
    texts_.append(text);
  }
  // Finds the name's slot or takes an empty one for it. The reference holds only until the next
  // at(), which may resize.
  Slot& at(std::string_view name) {
    const Key key(name);
    for (std::size_t i = key.hash & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.name.size == kNone) {
        // Growth comes before the slot is taken, keeping the table at most half full: with 16
        // slots the ninth name gives 18 > 16 and doubles it to 32. The search then starts over,
        // because the new mask changes where the name belongs.
        if ((used_ + 1) * 2 > slots_.size()) {
          resize(slots_.size() * 2);
          return at(name);
        }
        ++used_;
        s.head = key.head;
        s.tail = key.tail;
        keep(name, s.name);
        return s;
      }
      if (is(s, key)) return s;
    }
  }
  // `n` must be a power of two, or the mask would leave some slots out of reach. After the swap
  // `old` holds the former slots; each name is hashed again from its kept text, since slots do not
  // store the hash. The names are known to differ, so only an empty slot is sought.
  void resize(std::size_t n) {
    std::vector<Slot> old(n);
    old.swap(slots_);
    mask_ = n - 1;
    for (const Slot& s : old) {
      if (s.name.size == kNone) continue;
      std::size_t i = text_hash(std::string_view(texts_.data() + s.name.at, s.name.size)) & mask_;
      while (slots_[i].name.size != kNone) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  DirectLookups direct_;
  const InvoiceGuids& invoices_;
  // When set, the table was never built: slots_ is empty, so ledger() must turn to direct_ before
  // it probes.
  bool direct_only_ = false;
  std::string texts_;  // never regrown: reserved for every text kept
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

// `ledger` is the entry's ledger id in the invoice map. Without one the ledger opened no bill
// there, so the search is skipped and the record has no invoice_guid.
[[gnu::always_inline]] inline void write_bill(RecordWriter& w,
                                              const ports::TallyBillAllocation& bill,
                                              const InvoiceGuids& invoices,
                                              std::optional<InvoiceGuids::LedgerId> ledger) {
  w.begin();
  w.text("amount", bill.amount);
  w.text("bill_type", bill.bill_type);
  w.text("forex_amount", bill.forex_amount);
  if (ledger)
    if (auto guid = invoices.find(*ledger, bill.name)) w.text("invoice_guid", *guid);
  w.text("name", bill.name);
  w.end();
}

// `ledger` must hold the facts of this entry's own ledger. An entry without bills gets no
// bill_allocations key at all, not an empty array.
[[gnu::always_inline]] inline void write_entry(RecordWriter& w,
                                               const ports::TallyVoucherEntry& entry,
                                               const LedgerFacts& ledger,
                                               const InvoiceGuids& invoices) {
  w.begin();
  w.text("amount", entry.amount);
  if (!entry.bill_allocations.empty()) {
    w.begin_array("bill_allocations");
    for (const auto& bill : entry.bill_allocations) write_bill(w, bill, invoices, ledger.bills);
    w.end_array();
  }
  w.text("forex_amount", entry.forex_amount);
  w.boolean("is_deemed_positive", entry.is_deemed_positive);
  w.text("ledger", entry.ledger);
  w.text("ledger_guid", ledger.guid);
  w.text("primary_group", ledger.group);
  w.text("rate_of_exchange", entry.rate_of_exchange);
  w.end();
}

// An absent date writes nothing and never reaches parse_tally_date.
[[gnu::always_inline]] inline void write_dated(RecordWriter& w, std::string_view key,
                                               const OptionalText& date) {
  if (date) w.text(key, parse_tally_date(*date));
}

// `with_side` is true for stock vouchers only. Empty allocation lists leave their keys out, and
// the allocations' ledger GUIDs are looked up here, as the facts gathered beforehand cover the
// voucher's entries only.
template <class Lookups>
[[gnu::always_inline]] inline void write_item(RecordWriter& w, const ports::TallyVoucherItem& item,
                                              const Lookups& l, bool with_side) {
  w.begin();
  if (!item.accounting_allocations.empty()) {
    w.begin_array("accounting_allocations");
    for (const auto& a : item.accounting_allocations) {
      w.begin();
      w.text("amount", a.amount);
      w.boolean("is_deemed_positive", a.is_deemed_positive);
      w.text("ledger_guid", l.ledger_guid(a.ledger_name));
      w.text("ledger_name", a.ledger_name);
      w.end();
    }
    w.end_array();
  }
  w.text("actual_qty", item.actual_qty);
  w.text("amount", item.amount);
  if (!item.batch_allocations.empty()) {
    w.begin_array("batch_allocations");
    for (const auto& b : item.batch_allocations) {
      w.begin();
      w.text("actual_qty", b.actual_qty);
      w.text("amount", b.amount);
      w.text("batch_name", b.batch_name);
      w.text("godown_name", b.godown_name);
      write_dated(w, "order_due_date", b.order_due_date);
      w.text("order_no", b.order_no);
      w.text("tracking_number", b.tracking_number);
      w.end();
    }
    w.end_array();
  }
  w.text("billed_qty", item.billed_qty);
  w.text("discount", item.discount);
  w.text("hsn", item.hsn);
  w.boolean("is_deemed_positive", item.is_deemed_positive);
  w.text("rate", item.rate);
  // An item that does not say whether it is deemed positive gets no side, rather than being taken
  // for a source.
  if (with_side && item.is_deemed_positive)
    w.text("side", *item.is_deemed_positive ? "destination" : "source");
  w.text("stock_item", item.stock_item);
  w.text_if("stock_item_guid", l.stock_item_guid(item.stock_item));
  w.text_if("unit", l.stock_item_unit(item.stock_item));
  w.end();
}

// ledger_facts: l.ledger() of each entry's ledger, into `out`.
template <class Lookups>
void ledger_facts(const ports::TallyVoucher& v, const Lookups& l, std::vector<LedgerFacts>& out) {
  // Clearing keeps the vector's capacity, so the loop over rows can reuse it. The result lines up
  // with v.entries, index for index; the writers and the payment refinement rely on that.
  out.clear();
  for (const auto& entry : v.entries) out.push_back(l.ledger(entry.ledger));
}

// party_guid: the party's ledger GUID, from the entries' facts when the party is one of their
// ledgers (it most often is).
template <class Lookups>
std::optional<std::string_view> party_guid(std::string_view party, const ports::TallyVoucher& v,
                                           std::span<const LedgerFacts> facts, const Lookups& l) {
  // The first matching entry settles it, even when its GUID is nullopt: a second lookup of the
  // same name would find nothing more.
  for (std::size_t i = 0; i < v.entries.size(); ++i)
    if (text::same_bytes(v.entries[i].ledger, party)) return facts[i].guid;
  return l.ledger_guid(party);
}

// write_voucher: `facts` holds l.ledger() of each entry's ledger, in entry order.
template <class Lookups>
void write_voucher(std::string& out, const ports::TallyVoucher& v, const Lookups& l,
                   std::span<const LedgerFacts> facts, std::optional<std::string_view> kind) {
  // The writer appends to `out`, leaving what is there in place. Keys of every object are written
  // in alphabetical order, which is why derived keys such as party_guid stand among the copied
  // ones.
  RecordWriter w(&out);
  w.begin();
  w.integer("alterid", v.alterid);
  w.text("amount", v.amount);
  w.text("country_of_residence", v.country_of_residence);
  w.text("date", parse_tally_date(v.date));
  // Unlike inventory_entries, this array is written even when empty, so a withdrawn voucher's
  // record shows "entries" with nothing in it.
  w.begin_array("entries");
  for (std::size_t i = 0; i < v.entries.size(); ++i)
    write_entry(w, v.entries[i], facts[i], l.invoices_of());
  w.end_array();
  w.text("gst_registration", v.gst_registration);
  w.text("guid", v.guid);
  if (!v.inventory_entries.empty()) {
    w.begin_array("inventory_entries");
    for (const auto& item : v.inventory_entries) write_item(w, item, l, kind.has_value());
    w.end_array();
  }
  w.text("irn", v.irn);
  w.boolean("is_cancelled", v.is_cancelled);
  w.boolean("is_invoice", v.is_invoice);
  // Written only when true; an absent key stands for a voucher that is not post-dated.
  if (v.is_post_dated) w.boolean("is_post_dated", true);
  if (kind) w.text("kind", *kind);
  w.integer("master_id", v.master_id);
  w.text("narration", v.narration);
  w.text("numbering_method", v.numbering_method);
  w.text("numbering_style", v.numbering_style);
  w.text("party", v.party);
  if (v.party) w.text("party_guid", party_guid(*v.party, v, facts, l));
  w.text("persisted_view", v.persisted_view);
  w.text("place_of_supply", v.place_of_supply);
  w.text("reference", v.reference);
  write_dated(w, "reference_date", v.reference_date);
  w.text("reserved_type", v.reserved_type);
  w.text("voucher_number", v.voucher_number);
  w.text("voucher_number_series", v.voucher_number_series);
  w.text("voucher_type", v.voucher_type);
  w.text("voucher_type_guid", v.voucher_type_guid);
  // The same value as reserved_type above, under a second key.
  w.text("voucher_type_reserved", v.reserved_type);
  w.end();
  w.finish();
}

// The type name is trimmed just as the held counts trim theirs, so a held voucher and its count
// carry the same name.
HeldVoucher held_voucher(const ports::TallyVoucher& v, HoldReason reason) {
  HeldVoucher h;
  h.kind = std::string(to_text(reason));
  h.voucher_type = std::string(text::trim(v.voucher_type));
  h.alterid = v.alterid;
  h.date = parse_tally_date(v.date);
  h.voucher_number = v.voucher_number.to_optional();
  h.master_id = v.master_id;
  return h;
}

CountMap& held_counts_of(HeldSummary& s, HoldReason r) {
  switch (r) {
    case HoldReason::Order:
      return s.order;
    case HoldReason::Stock:
      return s.stock;
    case HoldReason::UnknownType:
      return s.unknown_type;
    case HoldReason::AwaitingNumber:
      return s.awaiting_number;
  }
  // Reached only by a value outside the enumerators; it is counted as an unknown type.
  return s.unknown_type;
}

}  // namespace

// The cash and bank ledgers are worked out here once, from the group chain, so later steps only
// ask whether a name is in the set.
MasterIndex build_push_context(const std::vector<ports::TallyLedger>& ledgers,
                               const std::vector<ports::TallyGroup>& groups,
                               const std::vector<ports::TallyInventoryMaster>& inventory,
                               VoucherTypeIndex voucher_types) {
  MasterIndex m;
  m.cash_or_bank = cash_or_bank_ledgers(ledgers, group_parents(groups));
  m.ledger_guids.reserve(ledgers.size());
  m.ledger_groups.reserve(ledgers.size());
  for (const auto& l : ledgers) {
    m.ledger_guids.insert_or_assign(l.name, l.guid);
    // The immediate parent stands in when the ledger carries no primary group.
    m.ledger_groups.insert_or_assign(l.name, l.primary_group ? *l.primary_group : l.parent);
  }
  for (const auto& item : inventory) {
    // Inventory masters of other kinds are left out, so one that shares a stock item's name cannot
    // replace its GUID or unit.
    if (item.kind != "stock_item") continue;
    m.stock_item_guids.insert_or_assign(item.name, item.guid);
    if (item.base_units) m.stock_item_units.insert_or_assign(item.name, *item.base_units);
  }
  m.voucher_types = std::move(voucher_types);
  return m;
}

// FNV-1a over the bytes: xor, then multiply, wrapping modulo 2^64. The unsigned char keeps bytes
// from 0x80 up from being sign-extended. Hashes from earlier runs are compared with these, so a
// changed function would no longer recognise what was sent.
std::uint64_t sent_guid_hash(std::string_view guid) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : guid) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// A binary search, right only while kept_ is in ascending hash order; the constructor does not
// sort. A hash not found gives 0, meaning sent to no kind.
std::uint32_t SentIndex::kinds_of(std::uint64_t hash) const {
  auto it =
      std::lower_bound(kept_.begin(), kept_.end(), hash,
                       [](const ports::SentKinds& k, std::uint64_t h) { return k.guid_hash < h; });
  return it != kept_.end() && it->guid_hash == hash ? it->kinds : 0;
}

// Bit i stands for row i of kRecordKinds: master kinds in rows 0 and 2 alone would give 0b101. The
// 32-bit mask has room for 32 rows.
std::uint32_t master_kind_bits() {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < kRecordKinds.size(); ++i)
    if (is_master_resource_type(kRecordKinds[i].resource_type)) bits |= std::uint32_t{1} << i;
  return bits;
}

bool is_new_ref(const OptionalText& bill_type) {
  // Exactly seven characters: a padded "New Ref " opens no bill here.
  return bill_type && text::equals_ignore_ascii_case(*bill_type, "new ref");
}

InvoiceGuids build_invoice_guids(const std::vector<ports::TallyVoucher>& vouchers) {
  // No counting pass to size it: walking every row's lines twice costs more than growing.
  InvoiceGuids out;
  // Bills are keyed by ledger and bill name together, so the same bill name under two ledgers
  // stays two bills.
  InvoiceGuids::Filler fill(out);
  for (const auto& v : vouchers)
    for (const auto& entry : v.entries)
      for (const auto& bill : entry.bill_allocations)
        if (is_new_ref(bill.bill_type)) fill.insert_or_assign(entry.ledger, bill.name, v.guid);
  fill.finish();
  return out;
}

void attach_voucher_types(const VoucherTypeIndex& index, std::vector<ports::TallyVoucher>& rows) {
  // Each name's answers once, by the name exactly as the rows give it; views into the rows,
  // whose names this leaves alone.
  std::vector<std::string_view> names;
  std::vector<VoucherTypeAnswers> answers;
  FlatTextIndex seen;
  TextArena arena;
  for (auto& v : rows) {
    const std::string_view name = v.voucher_type;
    // Ids count up from 0 in order of first sight, so an id is also the index into names and
    // answers. Both must grow together whenever a name is added, or later rows would get another
    // type's answers.
    const auto [id, added] = seen.insert(
        text_hash(name), [&](std::uint32_t i) { return text::same_bytes(names[i], name); });
    if (added) {
      names.push_back(name);
      answers.push_back(voucher_type_answers(index, name));
    }
    attach_voucher_type(answers[id], v, arena);
  }
}

std::string voucher_to_record(const ports::TallyVoucher& v, const MasterIndex& m,
                              const InvoiceGuids& invoices, std::optional<std::string_view> kind) {
  std::string out;
  append_voucher_record(out, v, m, invoices, kind);
  return out;
}

// For a record made on its own the maps are asked directly; joining every ledger into a table
// would cost far more than the few lookups saved.
void append_voucher_record(std::string& out, const ports::TallyVoucher& v, const MasterIndex& m,
                           const InvoiceGuids& invoices, std::optional<std::string_view> kind) {
  const DirectLookups l{m, invoices};
  std::vector<LedgerFacts> facts;
  ledger_facts(v, l, facts);
  write_voucher(out, v, l, facts, kind);
}

VoucherReadOutcome collect_voucher_records(
    RecordSet& set, const std::vector<ports::TallyVoucher>& rows, std::int64_t voucher_watermark,
    const MasterIndex& masters, const InvoiceGuids& invoices, const TextSet& reoffered,
    std::vector<ports::SentKinds>* sent, const SentIndex* before) {
  VoucherReadOutcome out;
  static const InvoiceGuids kNoBills;
  // Every bit that is not a master kind's, so that a withdrawal below can only go to voucher
  // buckets.
  const std::uint32_t voucher_bits = ~master_kind_bits();
  if (before && before->empty()) before = nullptr;  // a first sync: nothing to withdraw
  // Joined at the first row that makes a record: a read with nothing above the watermark
  // (an unchanged book) never builds it.
  std::optional<ResolvedLookups> joined;
  // The next row's ledgers are looked up while this one is written, and its bills' places in
  // the invoice map (far larger than the cache) start loading, so that writing it finds them
  // there. `ahead` says `next_facts` holds the facts of row i.
  std::vector<LedgerFacts> facts, next_facts;
  bool ahead = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& v = rows[i];
    // The flag is taken and cleared before any `continue`. Otherwise, facts loaded for a row that
    // is then held or skipped would be used for the row after it.
    const bool ready = std::exchange(ahead, false);
    if (ready) facts.swap(next_facts);
    // The emptiness test spares hashing every row's GUID when nothing is re-offered.
    const bool again = !reoffered.empty() && reoffered.contains(std::string_view(v.guid));
    // With a watermark of 500, a row at 500 is passed over and one at 501 goes on; a re-offered
    // row goes on at either.
    if (!again && v.alterid <= voucher_watermark) continue;
    const VoucherClass c = classify_voucher(v, masters.voucher_types);
    if (auto reason = c.hold_reason()) {
      out.max_alterid_not_sent = std::max(out.max_alterid_not_sent, v.alterid);
      if (v.is_cancelled) continue;
      // Counted per row, while `held` below keeps one voucher per GUID: a GUID held twice in one
      // read adds two here and one there.
      ++held_counts_of(out.held_counts, *reason)[std::string(text::trim(v.voucher_type))];
      out.held.insert_or_assign(v.guid, held_voucher(v, *reason));
      continue;
    }
    if (auto reason = c.skip_reason()) {
      switch (*reason) {
        case SkipReason::Optional:
          ++out.optional;
          break;
        case SkipReason::NonPosting:
          ++out.non_posting;
          break;
        case SkipReason::NoLedgerLines:
          ++out.no_ledger_lines;
          break;
      }
      out.max_alterid_not_sent = std::max(out.max_alterid_not_sent, v.alterid);
      continue;
    }
    // Relies on a class that is neither held nor skipped having a record kind, so this must stay
    // below both checks.
    const RecordKind classified = *c.record();
    if (!joined) joined.emplace(masters, invoices);
    const ResolvedLookups& lookups = *joined;
    // Needed for the first row that makes a record, for a row after one that was passed over, held
    // or skipped, and for a re-offered row under the watermark, which is never looked up ahead.
    if (!ready) ledger_facts(v, lookups, facts);
    // Rows at or below the watermark are mostly passed over, so no lookups are spent on them ahead
    // of time. The test does not classify the next row; facts loaded for one that turns out held
    // are simply dropped.
    if (i + 1 < rows.size() && rows[i + 1].alterid > voucher_watermark) {
      const auto& next = rows[i + 1];
      ledger_facts(next, lookups, next_facts);
      for (std::size_t e = 0; e < next.entries.size(); ++e)
        if (const auto ledger = next_facts[e].bills)
          for (const auto& bill : next.entries[e].bill_allocations)
            invoices.prefetch(*ledger, bill.name);
      ahead = true;
    }
    // Must come after `facts` is filled: the callback answers for entry e from facts[e] instead of
    // looking its ledger up again.
    const RecordKind refined =
        refine_payment_kind_by(v, classified, [&](std::size_t e) { return facts[e].cash_or_bank; });
    std::optional<std::string_view> kind;
    // Taken from the classified kind, as the refinement concerns payments; other resource types
    // are written without "kind" and without item sides.
    if (classified.resource_type == "stock_voucher") kind = classified.kind;
    // A refined kind always has a bucket: the table has no row that could drop it.
    if (RecordBucket* bucket = bucket_of(set, refined)) {
      bucket->append(v.alterid, again,
                     [&](std::string& text) { write_voucher(text, v, lookups, facts, kind); });
      // The bucket's position in the set is its bit number, so the set must keep the order of the
      // record-kind table that the bits of `before` refer to.
      const std::uint32_t now = std::uint32_t{1} << static_cast<std::uint32_t>(bucket - set.data());
      // Hashed only when someone will read it; the 0 is never used otherwise.
      const std::uint64_t hash = sent || before ? sent_guid_hash(v.guid) : 0;
      if (before) {
        // The voucher kinds it went to before, less the one it goes to now: earlier bits 0b0110
        // with `now` 0b0100 leave 0b0010, one bucket to withdraw from. A voucher that stayed in
        // its kind, or was never sent, leaves 0.
        const std::uint32_t gone = before->kinds_of(hash) & voucher_bits & ~now;
        for (std::size_t b = 0; gone != 0 && b < set.size(); ++b) {
          if ((gone & (std::uint32_t{1} << b)) == 0) continue;
          // As Tally keeps a cancelled voucher: no entries, so the old kind's copy settles no
          // bill and moves no stock there.
          ports::TallyVoucher withdrawn = v;
          // Only the copy is changed: the row is const and its full record has already been
          // written. The copy keeps the GUID and alter id, by which it stands for the same
          // voucher.
          withdrawn.is_cancelled = true;
          withdrawn.entries.clear();
          withdrawn.inventory_entries.clear();
          // The kind comes from the old bucket, not from the row, because this record joins the
          // others of that bucket.
          std::optional<std::string_view> old_kind;
          if (set[b].kind.resource_type == "stock_voucher") old_kind = set[b].kind.kind;
          // The copy has no entries, so it needs no bill map and its facts are empty; a party GUID
          // is still looked up in `masters`.
          set[b].append(v.alterid, again, [&](std::string& text) {
            append_voucher_record(text, withdrawn, masters, kNoBills, old_kind);
          });
          ++out.kinds_withdrawn;
        }
      }
      // Only the current kind is recorded; the kinds just withdrawn from are not.
      if (sent) sent->push_back({hash, now});
    }
    if (again) {
      out.guids_sent.insert(v.guid);
      out.reoffered_sent.insert(v.guid);
    }
    // One per row that made a record; withdrawn copies are counted in kinds_withdrawn instead.
    ++out.records_built;
  }
  return out;
}

// The caller's kind is taken as given: the voucher is neither classified nor refined here.
std::string reimport_voucher_to_record(const ports::TallyVoucher& voucher, RecordKind kind,
                                       const MasterIndex& masters, const InvoiceGuids& invoices) {
  std::optional<std::string_view> k;
  if (kind.resource_type == "stock_voucher") k = kind.kind;
  return voucher_to_record(voucher, masters, invoices, k);
}

// The same arguments always give the same key. An id with no ASCII letter or digit leaves it
// ending in "-reimport-".
std::string reimport_batch_key(std::string_view guid_prefix, RecordKind kind,
                               std::string_view request_id) {
  std::string token;
  for (char c : request_id) {
    // Counts kept characters, not those read: "3f2a-91" gives "3f2a91", and a UUID's 32 hex digits
    // are cut to the first 24, so ids alike up to there share a key.
    if (token.size() == 24) break;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      token.push_back(c);
  }
  std::string key = "tally-";
  key.append(guid_prefix).append("-").append(kind.resource_type).append("-").append(kind.kind);
  key.append("-reimport-").append(token);
  return key;
}

}  // namespace qx::app::push
