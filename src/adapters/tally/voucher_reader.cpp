#include "adapters/tally/voucher_reader.hpp"

#include <string.h>  // memrchr

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "adapters/tally/values.hpp"
#include "adapters/tally/xml_reader.hpp"
#include "adapters/tally/xml_text.hpp"
#include "common/text/unset_marker.hpp"

namespace qx::adapters::tally {

using ports::TallyAccountingAllocation;
using ports::TallyBatchAllocation;
using ports::TallyBillAllocation;
using ports::TallyCostAllocation;
using ports::TallyVoucher;
using ports::TallyVoucherEntry;
using ports::TallyVoucherItem;

namespace {
// The marker test, short-cut for the texts that cannot be one (the test trims ASCII blanks).
bool unset_marker(std::string_view t) {
  const auto c = static_cast<unsigned char>(t.front());
  return (c == static_cast<unsigned char>(text::kTallyUnsetMark) || c <= ' ') &&
         text::is_unset_marker(t);
}

}  // namespace

// A text field takes any value but Tally's not-set marker ("\u0004 Not Applicable" as a place
// of supply is no place); an applicable-text field refuses every value that starts with the
// marker, as those fields carry only Tally's built-in values.
void store_trimmed(std::optional<std::string>& slot, std::string_view text) {
  std::string_view t = trim_ws(text);
  if (!t.empty() && !unset_marker(t)) slot.emplace(t);
}

void store_trimmed_applicable(std::optional<std::string>& slot, std::string_view text) {
  std::string_view t = trim_ws(text);
  if (!t.empty() && t.front() != text::kTallyUnsetMark) slot.emplace(t);
}

void store_trimmed(OptionalText& slot, std::string_view text) {
  std::string_view t = trim_ws(text);
  if (!t.empty() && !unset_marker(t)) slot.emplace(t);
}

void store_trimmed_applicable(OptionalText& slot, std::string_view text) {
  std::string_view t = trim_ws(text);
  if (!t.empty() && t.front() != text::kTallyUnsetMark) slot.emplace(t);
}

namespace {

// The element names of the report: the eight levels, then the field tags.
enum class Tag : std::uint8_t {
  Other,
  Voucher,
  Entry,
  BillAlloc,
  CatAlloc,
  CcAlloc,
  Item,
  AccAlloc,
  BatchAlloc,
  Guid,
  AlterId,
  Date,
  VoucherTypeName,
  VoucherNumber,
  PartyLedgerName,
  Narration,
  Reference,
  Amount,
  PlaceOfSupply,
  CountryOfResidence,
  IsCancelled,
  IsOptional,
  IsPostDated,
  MasterId,
  IsInvoice,
  PersistedView,
  ReferenceDate,
  Irn,
  GstRegistration,
  VoucherNumberSeries,
  NumberingStyle,
  LedgerName,
  IsDeemedPositive,
  ForexAmount,
  RateOfExchange,
  BillRef,
  BillType,
  BillAmount,
  BillForex,
  CcCategory,
  CcName,
  CcAmount,
  StockItemName,
  BilledQty,
  ActualQty,
  Rate,
  Discount,
  HsnCode,
  ItemDeemedPositive,
  AccLedgerName,
  AccDeemedPositive,
  AccAmount,
  GodownName,
  BatchName,
  OrderNo,
  TrackingNumber,
  OrderDueDate,
  BatchQty,
  BatchAmount,
};

struct TagName {
  std::string_view text;
  Tag tag;
};

constexpr TagName kTagNames[] = {
    {"VOUCHER", Tag::Voucher},
    {"ENTRY", Tag::Entry},
    {"BILLALLOC", Tag::BillAlloc},
    {"CATALLOC", Tag::CatAlloc},
    {"CCALLOC", Tag::CcAlloc},
    {"ITEM", Tag::Item},
    {"ACCALLOC", Tag::AccAlloc},
    {"BATCHALLOC", Tag::BatchAlloc},
    {"GUID", Tag::Guid},
    {"ALTERID", Tag::AlterId},
    {"DATE", Tag::Date},
    {"VOUCHERTYPENAME", Tag::VoucherTypeName},
    {"VOUCHERNUMBER", Tag::VoucherNumber},
    {"PARTYLEDGERNAME", Tag::PartyLedgerName},
    {"NARRATION", Tag::Narration},
    {"REFERENCE", Tag::Reference},
    {"AMOUNT", Tag::Amount},
    {"PLACEOFSUPPLY", Tag::PlaceOfSupply},
    {"COUNTRYOFRESIDENCE", Tag::CountryOfResidence},
    {"ISCANCELLED", Tag::IsCancelled},
    {"ISOPTIONAL", Tag::IsOptional},
    {"ISPOSTDATED", Tag::IsPostDated},
    {"MASTERID", Tag::MasterId},
    {"ISINVOICE", Tag::IsInvoice},
    {"PERSISTEDVIEW", Tag::PersistedView},
    {"REFERENCEDATE", Tag::ReferenceDate},
    {"IRN", Tag::Irn},
    {"GSTREGISTRATION", Tag::GstRegistration},
    {"VOUCHERNUMBERSERIES", Tag::VoucherNumberSeries},
    {"NUMBERINGSTYLE", Tag::NumberingStyle},
    {"LEDGERNAME", Tag::LedgerName},
    {"ISDEEMEDPOSITIVE", Tag::IsDeemedPositive},
    {"FOREXAMOUNT", Tag::ForexAmount},
    {"RATEOFEXCHANGE", Tag::RateOfExchange},
    {"BILLREF", Tag::BillRef},
    {"BILLTYPE", Tag::BillType},
    {"BILLAMOUNT", Tag::BillAmount},
    {"BILLFOREX", Tag::BillForex},
    {"CCCATEGORY", Tag::CcCategory},
    {"CCNAME", Tag::CcName},
    {"CCAMOUNT", Tag::CcAmount},
    {"STOCKITEMNAME", Tag::StockItemName},
    {"BILLEDQTY", Tag::BilledQty},
    {"ACTUALQTY", Tag::ActualQty},
    {"RATE", Tag::Rate},
    {"DISCOUNT", Tag::Discount},
    {"HSNCODE", Tag::HsnCode},
    {"ITEMDEEMEDPOSITIVE", Tag::ItemDeemedPositive},
    {"ACCLEDGERNAME", Tag::AccLedgerName},
    {"ACCDEEMEDPOSITIVE", Tag::AccDeemedPositive},
    {"ACCAMOUNT", Tag::AccAmount},
    {"GODOWNNAME", Tag::GodownName},
    {"BATCHNAME", Tag::BatchName},
    {"ORDERNO", Tag::OrderNo},
    {"TRACKINGNUMBER", Tag::TrackingNumber},
    {"ORDERDUEDATE", Tag::OrderDueDate},
    {"BATCHQTY", Tag::BatchQty},
    {"BATCHAMOUNT", Tag::BatchAmount},
};

constexpr std::size_t kTagCount = std::size_t(Tag::BatchAmount) + 1;

// The start tags written whole ("<NAME>"), by tag; Other's is empty.
constexpr std::array<KnownTag, kTagCount> kStartTags = [] {
  std::array<KnownTag, kTagCount> out{};
  for (const TagName& n : kTagNames) out[std::size_t(n.tag)] = KnownTag(n.text);
  return out;
}();

// The names in an open-addressed table keyed by a hash of the name's key (below); a slot holds
// the key itself, so a lookup reads one slot or two, and an unknown name stops at an empty one.
constexpr std::size_t kMaxTagLength = 20;

// A name's key: its first and last eight bytes as words (four for a name of four to seven
// bytes, the bytes themselves below four). With the length it tells apart every name of up to
// sixteen bytes; a longer one is compared whole as well.
struct NameKey {
  std::uint64_t head = 0, tail = 0;
};

constexpr std::uint64_t word_at(std::string_view s, std::size_t at, std::size_t n) {
  std::uint64_t w = 0;
  if (std::is_constant_evaluated()) {
    // byte i where memcpy puts it
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
      w |= std::uint64_t(static_cast<unsigned char>(s[at + i])) << shift;
    }
  } else {
    std::memcpy(&w, s.data() + at, n);
  }
  return w;
}

constexpr NameKey key_of(std::string_view n) {
  const std::size_t k = n.size();
  if (k >= 8) return {word_at(n, 0, 8), word_at(n, k - 8, 8)};
  if (k >= 4) return {word_at(n, 0, 4), word_at(n, k - 4, 4)};
  return {word_at(n, 0, k), 0};
}

constexpr std::uint8_t slot_of(NameKey key, std::size_t n) {
  return static_cast<std::uint8_t>(((key.head + key.tail * 31 + n) * 0x9E3779B97F4A7C15ULL) >> 56);
}

struct TagTable {
  struct Entry {
    NameKey key;
    std::uint8_t size = 0;  // 0 for an empty slot
    std::uint8_t index = 0;
    Tag tag = Tag::Other;
  };
  std::array<Entry, 256> slots{};

  constexpr TagTable() {
    static_assert(std::size(kTagNames) < 128);
    for (std::uint8_t i = 0; i < std::size(kTagNames); ++i) {
      const std::string_view name = kTagNames[i].text;
      std::uint8_t h = slot_of(key_of(name), name.size());
      while (slots[h].size != 0) ++h;
      slots[h] = {key_of(name), static_cast<std::uint8_t>(name.size()), i, kTagNames[i].tag};
    }
  }
};
constexpr TagTable kTagTable;

[[gnu::always_inline]] inline Tag classify(std::string_view name) {
  const std::size_t n = name.size();
  if (n == 0 || n > kMaxTagLength) return Tag::Other;
  const NameKey key = key_of(name);
  for (std::uint8_t h = slot_of(key, n);; ++h) {
    const TagTable::Entry& e = kTagTable.slots[h];
    if (e.size == 0) return Tag::Other;
    if (e.size == n && e.key.head == key.head && e.key.tail == key.tail &&
        (n <= 16 || text::same_bytes(kTagNames[e.index].text, name)))
      return e.tag;
  }
}

// How a field's text is stored, and in what: Text and Applicable in a
// std::optional<std::string>, their Compact forms in an OptionalText from the reader's arena
// (the builders' texts, moved into the records' CompactText as they complete), Int in
// a std::optional<std::int64_t>, Flag in a bool, TriFlag in a std::optional<bool>.
enum class Rule : std::uint8_t {
  Text,
  Applicable,
  CompactText,
  CompactApplicable,
  Int,
  Flag,
  TriFlag
};

// Two words, so that it travels in registers.
struct Slot {
  void* field = nullptr;
  Tag tag = Tag::Other;
  Rule rule = Rule::Text;

  template <class T>
  T& as() const {
    return *static_cast<T*>(field);
  }
};

bool is_no(std::string_view text) {
  std::string_view t = trim_ws(text);
  return t.size() == 2 && (t[0] | 0x20) == 'n' && (t[1] | 0x20) == 'o';
}

// count_vouchers: the VOUCHER start tags of `text`, counting no further than `cap`.
std::size_t count_vouchers(std::string_view text, std::size_t cap) {
  std::size_t n = 0;
  // at: a '<' followed by 'V'.
  auto opens_voucher = [&](std::size_t at) {
    return text.size() - at > 8 && text.compare(at, 8, "<VOUCHER") == 0 &&
           (text[at + 8] == '>' || text[at + 8] == ' ');
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  // Thirty-two places a step: where a '<' is followed by a 'V' (a few per voucher).
  const __m128i lt = _mm_set1_epi8('<'), v = _mm_set1_epi8('V');
  auto marks = [&](std::size_t at) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + 1));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lt), _mm_cmpeq_epi8(next, v))));
  };
  for (; i + 33 <= text.size() && n < cap; i += 32) {
    for (std::uint32_t m = marks(i) | marks(i + 16) << 16; m != 0; m &= m - 1)
      n += opens_voucher(i + std::size_t(std::countr_zero(m)));
  }
#endif
  for (; i + 1 < text.size() && n < cap; ++i)
    n += text[i] == '<' && text[i + 1] == 'V' && opens_voucher(i);
  return std::min(n, cap);
}

// The result's capacity: the VOUCHER start tags of the reply, so the list is sized once. A
// long reply is counted in its first sixteenth and the count scaled up with a little room to
// spare (a whole count is one more pass over a reply far larger than the cache; a month's
// vouchers are much alike); the list is cut to its size at the end when the guess was well
// over. Capped at one voucher per 512 bytes (a real voucher of this report is larger), so a
// reply made of bare start tags cannot reserve many times its own size.
std::size_t expected_vouchers(std::string_view reply) {
  const std::size_t cap = reply.size() / 512;
  constexpr std::size_t kWholeBelow = std::size_t{4} << 20;
  if (reply.size() < kWholeBelow) return count_vouchers(reply, cap);
  const std::size_t sample = reply.size() / 16;
  const std::size_t seen = count_vouchers(reply.substr(0, sample), cap);
  return std::min(cap, seen * 16 + seen / 2 + 16);
}

// part_vouchers: the capacity of the list of a part read on a helper, counted in the part's
// first eighth when the part is longer than 256 KiB, with more room to spare than a reply's:
// the part's records move on into the reply's list once it is read, so room left over is never
// touched, where a count of the whole part would be one more pass over it while it is read.
std::size_t part_vouchers(std::string_view part) {
  const std::size_t cap = part.size() / 512 + 1;
  constexpr std::size_t kWholeBelow = std::size_t{256} << 10;
  if (part.size() < kWholeBelow) return count_vouchers(part, cap);
  const std::size_t seen = count_vouchers(part.substr(0, part.size() / 8), cap);
  return std::min(cap, seen * 9 + 16);
}

// take_exact: the scratch list's records moved into a list of exactly their number; the
// scratch list is left empty with its capacity.
template <class T>
std::vector<T> take_exact(std::vector<T>& scratch) {
  std::vector<T> out;
  if (!scratch.empty()) {
    out.reserve(scratch.size());
    std::move(scratch.begin(), scratch.end(), std::back_inserter(out));
    scratch.clear();
  }
  return out;
}

// take_compact: the same, into a CompactVector.
template <class T>
CompactVector<T> take_compact(std::vector<T>& scratch) {
  CompactVector<T> out(std::make_move_iterator(scratch.begin()),
                       std::make_move_iterator(scratch.end()));
  scratch.clear();
  return out;
}

class Reader {
 public:
  VoucherReport read(std::string_view reply) {
    VoucherReport out;
    begin(out, expected_vouchers(reply));
    XmlReader xml(reply);
    run(xml, kToTheEnd);
    finish(out, xml);
    return out;
  }

  static constexpr std::size_t kToTheEnd = std::string_view::npos;

  // begin: the records go to `out`, sized for `expected` of them.
  void begin(VoucherReport& out, std::size_t expected) {
    out.items.reserve(expected);
    result_ = &out.items;
    // The reader closes only the element open last, so an end tag's name is the one its start
    // was classified by.
    open_tags_.reserve(32);
  }

  // run: reads events until the next one would start at or after byte `limit`, or to the end
  // of the text or its fault.
  void run(XmlReader& xml, std::size_t limit) {
    for (;;) {
      if (xml.position() >= limit) return;
      // Tally writes a report's elements in one order, so the start tag that came after the
      // last tag the previous time is tried first, as a whole: when it is there, its name is
      // neither scanned nor looked up.
      if (const Tag guess = next_after_[last_]; guess != Tag::Other) {
        std::string_view text;
        const auto found =
            xml.start_tag_if(kStartTags[std::size_t(guess)], reads_leaf(guess), text);
        if (found == XmlReader::Found::Leaf) {
          on_leaf(guess, text);
          continue;
        }
        if (found == XmlReader::Found::Start) {
          on_open(guess);
          continue;
        }
      }
      const XmlEvent e = xml.next();
      if (e.is_last()) break;
      switch (e.kind) {
        case XmlEvent::Start: {
          const Tag t = classify(e.name);
          next_after_[last_] = t;
          if (reads_leaf(t)) {
            if (const auto text = xml.leaf_text()) {
              on_leaf(t, *text);
              break;
            }
          }
          on_open(t);
          break;
        }
        case XmlEvent::End: {
          const Tag t = open_tags_.back();
          open_tags_.pop_back();
          next_after_[last_] = Tag::Other;
          last_ = after(t, true);
          end(t);
          break;
        }
        case XmlEvent::Text:
          if (current_.tag != Tag::Other) add_text(e.name);
          break;
        case XmlEvent::Ref:
          if (current_.tag != Tag::Other) add_ref(e.name);
          break;
        default:  // empty-element tags, CDATA, comments, declarations: passed over
          break;
      }
    }
  }

  // finish: once the text has been read to its end.
  void finish(VoucherReport& out, const XmlReader& xml) {
    // A voucher still open at the end (a reply cut off inside it) is not one of the report's.
    if (placed_) result_->pop_back();
    placed_ = false;
    if (xml.failed()) out.fault = xml.error();
    fit(out);
  }

  // fit: a guess well over the count would keep its spare room as long as the records live.
  static void fit(VoucherReport& out) {
    if (out.items.capacity() - out.items.size() > out.items.size() / 16 + 16)
      out.items = take_exact(out.items);
  }

  // begin_inside: as begin, for a reader of a later stretch of the text, inside the elements
  // another reader had open (open_elements) where it stood between vouchers.
  void begin_inside(VoucherReport& out, std::size_t expected, const std::vector<Tag>& open) {
    begin(out, expected);
    open_tags_ = open;
  }

  // between_vouchers: no voucher and no field is open, so what is read next depends only on
  // the elements open and on the text.
  bool between_vouchers() const { return !placed_ && !in_voucher_ && current_.tag == Tag::Other; }
  const std::vector<Tag>& open_elements() const { return open_tags_; }

 private:
  // Records under construction, one per level, with their open marks.
  // The open voucher and the open entry are built in place, in the result and in the scratch
  // list of entries, and taken out again when they end without their identifying field: a
  // record built aside would be moved into its list once it completed.
  struct VoucherB {
    OptionalText guid, voucher_type, date;
    std::optional<std::int64_t> alterid;
  };
  struct EntryB {
    OptionalText ledger, amount;
  };
  struct BillB {
    OptionalText name, amount;
    OptionalText bill_type, forex_amount;
  };
  struct CostB {
    OptionalText name, amount;
  };
  struct ItemB {
    TallyVoucherItem i;
    OptionalText stock_item;
  };
  struct AccB {
    TallyAccountingAllocation a;
    OptionalText ledger, amount;
  };

  void start(Tag t) {
    switch (t) {
      case Tag::Other:
        return;
      case Tag::Voucher:
        // A VOUCHER inside the open one starts it again. No field slot points into the
        // result when none is open, so the list may grow here.
        if (placed_) {
          *v_ = TallyVoucher{};
        } else {
          v_ = &result_->emplace_back();
          placed_ = true;
          prev_ = result_->size() > 1 ? v_ - 1 : nullptr;
        }
        e_ = &spare_entry_;
        entries_.clear();
        items_.clear();
        voucher_.guid.reset();
        voucher_.voucher_type.reset();
        voucher_.date.reset();
        voucher_.alterid.reset();
        clear_marks();
        in_voucher_ = true;
        return;
      case Tag::Entry:
        if (!in_voucher_) return;
        // Likewise an ENTRY inside the open one (in_entry_: the last entry is the open one).
        if (in_entry_)
          *e_ = TallyVoucherEntry{};
        else
          e_ = &entries_.emplace_back();
        bills_.clear();
        entry_costs_.clear();
        entry_.ledger.reset();
        entry_.amount.reset();
        in_entry_ = true;
        in_bill_ = in_cat_ = in_cc_ = false;
        return;
      case Tag::BillAlloc:
        if (!in_entry_) return;
        bill_ = BillB{};
        in_bill_ = true;
        return;
      case Tag::CatAlloc:
        if (!in_entry_ && !in_acc_) return;
        category_.reset();
        in_cat_ = true;
        in_cc_ = false;
        return;
      case Tag::CcAlloc:
        if (!in_cat_) return;
        cost_ = CostB{};
        in_cc_ = true;
        return;
      case Tag::Item:
        if (!in_voucher_) return;
        item_.i = TallyVoucherItem{};
        accs_.clear();
        batches_.clear();
        item_.stock_item.reset();
        in_item_ = true;
        in_acc_ = in_batch_ = false;
        return;
      case Tag::AccAlloc:
        if (!in_item_) return;
        acc_.a = TallyAccountingAllocation{};
        acc_costs_.clear();
        acc_.ledger.reset();
        acc_.amount.reset();
        in_acc_ = true;
        in_cat_ = in_cc_ = false;
        return;
      case Tag::BatchAlloc:
        if (!in_item_) return;
        batch_ = TallyBatchAllocation{};
        in_batch_ = true;
        return;
      default:
        start_field(t);
        return;
    }
  }

  static bool is_level(Tag t) { return t >= Tag::Voucher && t <= Tag::BatchAlloc; }

  // A field, or an unknown element outside any field, is most often a leaf, read whole.
  bool reads_leaf(Tag t) const { return current_.tag == Tag::Other && !is_level(t); }

  // A leaf read whole: its start tag, one text run and its end tag.
  [[gnu::always_inline]] void on_leaf(Tag t, std::string_view text) {
    if (const Slot s = field_slot(t); s.tag != Tag::Other) store(s, text);
    last_ = after(t, true);
  }

  // A start tag whose element stays open.
  [[gnu::always_inline]] void on_open(Tag t) {
    const bool field = reads_leaf(t);
    open_tags_.push_back(t);
    last_ = after(t, false);
    if (field) {
      if (const Slot s = field_slot(t); s.tag != Tag::Other) begin_field(s);
    } else {
      start(t);
    }
  }

  // after: the place in next_after_ of the tag just opened or closed.
  static std::size_t after(Tag t, bool closed) { return std::size_t(t) * 2 + closed; }

  // The slot a field tag's text goes to, or none when the context has no such field or the
  // field already holds its value.
  [[gnu::always_inline]] Slot field_slot(Tag t) {
    const Slot s = slot_for(t);
    return s.tag == Tag::Other || holds_value(s) ? Slot{} : s;
  }

  // holds_value: whether a slot keeps what it holds: the first usable value stands, except for
  // a flag, whose last occurrence decides.
  [[gnu::always_inline]] static bool holds_value(const Slot& s) {
    switch (s.rule) {
      case Rule::Text:
      case Rule::Applicable:
        return s.as<std::optional<std::string>>().has_value();
      case Rule::CompactText:
      case Rule::CompactApplicable:
        return s.as<OptionalText>().has_value();
      case Rule::Int:
        return s.as<std::optional<std::int64_t>>().has_value();
      case Rule::TriFlag:
        return s.as<std::optional<bool>>().has_value();
      case Rule::Flag:
        break;
    }
    return false;
  }

  void start_field(Tag t) {
    const Slot s = field_slot(t);
    if (s.tag != Tag::Other) begin_field(s);
  }

  void begin_field(const Slot& s) {
    current_ = s;
    buffer_.clear();
    pieces_ = 0;
  }

  // A field's text is most often one run between its tags, read in place; only a text in
  // pieces (references, nested markup) is gathered in the buffer.
  void add_text(std::string_view t) {
    if (pieces_ == 0) {
      single_ = t;
    } else {
      if (pieces_ == 1) buffer_.assign(single_);
      buffer_.append(t);
    }
    ++pieces_;
  }
  void add_ref(std::string_view ref) {
    if (pieces_ == 1) buffer_.assign(single_);
    push_entity_ref(ref, buffer_);
    pieces_ = 2;
  }
  std::string_view field_text() const {
    if (pieces_ == 0) return {};
    return pieces_ == 1 ? single_ : std::string_view(buffer_);
  }

  // The slot a field tag fills in the current context, or none (tag Other).
  [[gnu::always_inline]] Slot slot_for(Tag t) {
    auto text_slot = [t](bool applicable, auto& slot) {
      constexpr bool compact =
          std::is_same_v<std::remove_reference_t<decltype(slot)>, OptionalText>;
      const Rule rule = compact ? (applicable ? Rule::CompactApplicable : Rule::CompactText)
                                : (applicable ? Rule::Applicable : Rule::Text);
      return Slot{.field = &slot, .tag = t, .rule = rule};
    };
    auto text = [&](auto& slot) { return text_slot(false, slot); };
    auto applicable = [&](auto& slot) { return text_slot(true, slot); };
    auto flag = [t](bool& slot) { return Slot{.field = &slot, .tag = t, .rule = Rule::Flag}; };
    auto integer = [t](std::optional<std::int64_t>& slot) {
      return Slot{.field = &slot, .tag = t, .rule = Rule::Int};
    };
    TallyVoucher& v = *v_;
    TallyVoucherEntry& e = *e_;
    // Each case reads only the marks it needs.
    const auto voucher_only = [this] { return in_voucher_ && !in_entry_ && !in_item_; };
    const auto voucher_head = [this] { return in_voucher_ && !in_entry_; };
    const auto entry_only = [this] { return in_entry_ && !in_bill_; };
    switch (t) {
      case Tag::Guid:
        return voucher_only() ? text(voucher_.guid) : Slot{};
      case Tag::PlaceOfSupply:
        return voucher_only() ? text(v.place_of_supply) : Slot{};
      case Tag::CountryOfResidence:
        return voucher_only() ? text(v.country_of_residence) : Slot{};
      case Tag::IsCancelled:
        return voucher_only() ? flag(v.is_cancelled) : Slot{};
      case Tag::IsOptional:
        return voucher_only() ? flag(v.is_optional) : Slot{};
      case Tag::IsPostDated:
        return voucher_only() ? flag(v.is_post_dated) : Slot{};
      case Tag::MasterId:
        return voucher_only() ? integer(v.master_id) : Slot{};
      case Tag::IsInvoice:
        return voucher_only() ? flag(v.is_invoice) : Slot{};
      case Tag::PersistedView:
        return voucher_only() ? applicable(v.persisted_view) : Slot{};
      case Tag::ReferenceDate:
        return voucher_only() ? text(v.reference_date) : Slot{};
      case Tag::Irn:
        return voucher_only() ? text(v.irn) : Slot{};
      case Tag::GstRegistration:
        return voucher_only() ? applicable(v.gst_registration) : Slot{};
      case Tag::VoucherNumberSeries:
        return voucher_only() ? applicable(v.voucher_number_series) : Slot{};
      case Tag::NumberingStyle:
        return voucher_only() ? applicable(v.numbering_style) : Slot{};

      case Tag::AlterId:
        return voucher_head() ? integer(voucher_.alterid) : Slot{};
      case Tag::Date:
        return voucher_head() ? text(voucher_.date) : Slot{};
      case Tag::VoucherTypeName:
        return voucher_head() ? text(voucher_.voucher_type) : Slot{};
      case Tag::VoucherNumber:
        return voucher_head() ? text(v.voucher_number) : Slot{};
      case Tag::PartyLedgerName:
        return voucher_head() ? text(v.party) : Slot{};
      case Tag::Narration:
        return voucher_head() ? text(v.narration) : Slot{};
      case Tag::Reference:
        return voucher_head() ? text(v.reference) : Slot{};

      case Tag::Amount:
        // One tag, three levels: the entry's, else the item's, else the voucher's.
        if (entry_only() && !entry_.amount) return text(entry_.amount);
        if (in_item_ && !item_.i.amount) return text(item_.i.amount);
        if (voucher_only() && !v.amount) return text(v.amount);
        return Slot{};

      case Tag::LedgerName:
        return entry_only() ? text(entry_.ledger) : Slot{};
      case Tag::IsDeemedPositive:
        return entry_only() ? flag(e.is_deemed_positive) : Slot{};
      case Tag::ForexAmount:
        return entry_only() ? text(e.forex_amount) : Slot{};
      case Tag::RateOfExchange:
        return entry_only() ? text(e.rate_of_exchange) : Slot{};

      case Tag::BillRef:
        return in_bill_ ? text(bill_.name) : Slot{};
      case Tag::BillType:
        return in_bill_ ? text(bill_.bill_type) : Slot{};
      case Tag::BillAmount:
        return in_bill_ ? text(bill_.amount) : Slot{};
      case Tag::BillForex:
        return in_bill_ ? text(bill_.forex_amount) : Slot{};

      case Tag::CcCategory:
        return in_cat_ && !in_cc_ ? applicable(category_) : Slot{};
      case Tag::CcName:
        return in_cc_ ? applicable(cost_.name) : Slot{};
      case Tag::CcAmount:
        return in_cc_ ? text(cost_.amount) : Slot{};

      case Tag::StockItemName:
        return in_item_ ? text(item_.stock_item) : Slot{};
      case Tag::BilledQty:
        return in_item_ ? text(item_.i.billed_qty) : Slot{};
      case Tag::ActualQty:
        return in_item_ ? text(item_.i.actual_qty) : Slot{};
      case Tag::Rate:
        return in_item_ ? text(item_.i.rate) : Slot{};
      case Tag::Discount:
        return in_item_ ? text(item_.i.discount) : Slot{};
      case Tag::HsnCode:
        return in_item_ ? text(item_.i.hsn) : Slot{};
      case Tag::ItemDeemedPositive:
        return in_item_
                   ? Slot{.field = &item_.i.is_deemed_positive, .tag = t, .rule = Rule::TriFlag}
                   : Slot{};

      case Tag::AccLedgerName:
        return in_acc_ ? text(acc_.ledger) : Slot{};
      case Tag::AccDeemedPositive:
        return in_acc_ ? flag(acc_.a.is_deemed_positive) : Slot{};
      case Tag::AccAmount:
        return in_acc_ ? text(acc_.amount) : Slot{};

      case Tag::GodownName:
        return in_batch_ ? applicable(batch_.godown_name) : Slot{};
      case Tag::BatchName:
        return in_batch_ ? applicable(batch_.batch_name) : Slot{};
      case Tag::OrderNo:
        return in_batch_ ? applicable(batch_.order_no) : Slot{};
      case Tag::TrackingNumber:
        return in_batch_ ? applicable(batch_.tracking_number) : Slot{};
      case Tag::OrderDueDate:
        return in_batch_ ? applicable(batch_.order_due_date) : Slot{};
      case Tag::BatchQty:
        return in_batch_ ? applicable(batch_.actual_qty) : Slot{};
      case Tag::BatchAmount:
        return in_batch_ ? applicable(batch_.amount) : Slot{};

      default:
        return Slot{};
    }
  }

  // store: the text into its slot.
  [[gnu::always_inline]] void store(const Slot& s, std::string_view text) {
    switch (s.rule) {
      case Rule::Text:
        store_trimmed(s.as<std::optional<std::string>>(), text);
        break;
      case Rule::Applicable:
        store_trimmed_applicable(s.as<std::optional<std::string>>(), text);
        break;
      case Rule::CompactText: {
        const std::string_view t = trim_ws(text);
        if (!t.empty() && !unset_marker(t)) emplace_text(s, t);
        break;
      }
      case Rule::CompactApplicable: {
        const std::string_view t = trim_ws(text);
        if (!t.empty() && t.front() != text::kTallyUnsetMark) emplace_text(s, t);
        break;
      }
      case Rule::Int:
        if (auto n = tally_int(text)) s.as<std::optional<std::int64_t>>() = *n;
        break;
      case Rule::Flag:
        s.as<bool>() = yes_or_no(text) == kYes;
        break;
      case Rule::TriFlag:
        if (const int answer = yes_or_no(text); answer != kNeither)
          s.as<std::optional<bool>>() = answer == kYes;
        break;
    }
  }

  // emplace_text: a text into its slot from the arena. The date, the voucher type and the view of
  // a voucher mostly repeat those of the voucher before, a line's ledger is mostly the voucher's
  // party on one of its lines, and a bill is often named by the voucher's number: then they share
  // that text's block (in the chunk the arena fills now, so the texts released together stay
  // together).
  [[gnu::always_inline]] void emplace_text(const Slot& s, std::string_view t) {
    OptionalText& slot = s.as<OptionalText>();
    if (s.field == &entry_.ledger) {
      slot.emplace(arena_, t, v_->party);
      return;
    }
    if (s.field == &bill_.name) {
      slot.emplace(arena_, t, v_->voucher_number);
      return;
    }
    if (prev_ != nullptr) {
      if (s.field == &voucher_.date) {
        slot.emplace(arena_, t, prev_->date.text());
        return;
      }
      if (s.field == &voucher_.voucher_type) {
        slot.emplace(arena_, t, prev_->voucher_type.text());
        return;
      }
      if (s.field == &v_->persisted_view) {
        slot.emplace(arena_, t, prev_->persisted_view);
        return;
      }
    }
    slot.emplace(arena_, t);
  }

  // tally_int: parse_tally_int of the trimmed text; a run of up to eighteen digits (an id as
  // Tally writes it, always in range) is read here without a call.
  [[gnu::always_inline]] static std::optional<std::int64_t> tally_int(std::string_view text) {
    if (!text.empty() && text.size() <= 18) {
      std::int64_t n = 0;
      for (const char c : text) {
        if (c < '0' || c > '9') return parse_tally_int(trim_ws(text));
        n = n * 10 + (c - '0');
      }
      return n;
    }
    return parse_tally_int(trim_ws(text));
  }

  // yes_or_no: is_yes / is_no of a flag's text, the two words as Tally writes them decided
  // without a call.
  static constexpr int kNeither = 0, kYes = 1, kNo = 2;
  [[gnu::always_inline]] static int yes_or_no(std::string_view text) {
    if (text.size() == 3 && text[0] == 'Y' && text[1] == 'e' && text[2] == 's') return kYes;
    if (text.size() == 2 && text[0] == 'N' && text[1] == 'o') return kNo;
    if (is_yes(text)) return kYes;
    return is_no(text) ? kNo : kNeither;
  }

  void end(Tag t) {
    if (t == Tag::Other) return;
    if (current_.tag != Tag::Other && t == current_.tag) {
      store(current_, field_text());
      current_ = Slot{};
      return;
    }
    switch (t) {
      case Tag::Voucher:
        close_voucher();
        break;
      case Tag::Entry:
        if (!in_entry_) return;
        if (entry_.ledger) {
          e_->ledger = CompactText(std::move(entry_.ledger));
          e_->amount = CompactText(std::move(entry_.amount));
          e_->bill_allocations = take_compact(bills_);
          e_->cost_allocations = take_compact(entry_costs_);
        } else {
          entries_.pop_back();
        }
        e_ = &spare_entry_;
        in_entry_ = in_bill_ = false;
        break;
      case Tag::BillAlloc:
        if (!in_bill_) return;
        if (bill_.name) {
          bills_.push_back(TallyBillAllocation{
              .name = CompactText(std::move(bill_.name)),
              .bill_type = std::move(bill_.bill_type),
              .amount = CompactText(std::move(bill_.amount)),
              .forex_amount = std::move(bill_.forex_amount),
          });
        }
        in_bill_ = false;
        break;
      case Tag::CatAlloc:
        if (!in_cat_) return;
        in_cat_ = in_cc_ = false;
        break;
      case Tag::CcAlloc:
        if (!in_cc_) return;
        if (cost_.name) {
          TallyCostAllocation c{.category = category_,
                                .cost_centre = CompactText(std::move(cost_.name)),
                                .amount = CompactText(std::move(cost_.amount))};
          if (in_acc_)
            acc_costs_.push_back(std::move(c));
          else if (in_entry_)
            entry_costs_.push_back(std::move(c));
        }
        in_cc_ = false;
        break;
      case Tag::Item:
        if (!in_item_) return;
        if (item_.stock_item) {
          item_.i.stock_item = CompactText(std::move(item_.stock_item));
          item_.i.accounting_allocations = take_exact(accs_);
          item_.i.batch_allocations = take_exact(batches_);
          items_.push_back(std::move(item_.i));
        }
        in_item_ = in_acc_ = in_batch_ = false;
        break;
      case Tag::AccAlloc:
        if (!in_acc_) return;
        if (acc_.ledger) {
          acc_.a.ledger_name = CompactText(std::move(acc_.ledger));
          acc_.a.amount = CompactText(std::move(acc_.amount));
          acc_.a.cost_allocations = take_compact(acc_costs_);
          accs_.push_back(std::move(acc_.a));
        }
        in_acc_ = false;
        break;
      case Tag::BatchAlloc:
        if (!in_batch_) return;
        if (batch_.godown_name || batch_.batch_name || batch_.order_no || batch_.tracking_number ||
            batch_.order_due_date || batch_.actual_qty || batch_.amount) {
          batches_.push_back(std::move(batch_));
        }
        in_batch_ = false;
        break;
      default:
        return;  // a field tag that is not the current field
    }
    current_ = Slot{};
  }

  // The end of a VOUCHER completes it when it has a GUID and a voucher type; this holds
  // whether or not a VOUCHER was open, so what a stray end finds must already be cleared.
  void close_voucher() {
    if (placed_) {
      if (voucher_.guid && voucher_.voucher_type) {
        TallyVoucher& v = *v_;
        v.guid = CompactText(std::move(voucher_.guid));
        v.voucher_type = CompactText(std::move(voucher_.voucher_type));
        v.date = CompactText(std::move(voucher_.date));
        v.alterid = voucher_.alterid.value_or(0);
        // An entry still open is not one of the voucher's.
        if (in_entry_) entries_.pop_back();
        v.entries = take_exact(entries_);
        v.inventory_entries = take_compact(items_);
      } else {
        result_->pop_back();
      }
      placed_ = false;
      v_ = &spare_voucher_;
    }
    voucher_.guid.reset();
    voucher_.voucher_type.reset();
    clear_marks();
  }

  void clear_marks() {
    in_voucher_ = in_entry_ = in_bill_ = in_cat_ = in_cc_ = in_item_ = in_acc_ = in_batch_ = false;
  }

  // The records' texts; each chunk lives as long as a text in it does.
  TextArena arena_;
  std::vector<TallyVoucher>* result_ = nullptr;
  // The voucher and the entry being built, or spares that take nothing when none is open
  // (fields are only stored inside their record).
  TallyVoucher spare_voucher_;
  TallyVoucherEntry spare_entry_;
  TallyVoucher* v_ = &spare_voucher_;
  TallyVoucherEntry* e_ = &spare_entry_;
  bool placed_ = false;  // v_ is the result's last record
  // The record before v_ in the result while a voucher is placed there, or null (none before it).
  const TallyVoucher* prev_ = nullptr;
  VoucherB voucher_;
  EntryB entry_;
  BillB bill_;
  OptionalText category_;
  CostB cost_;
  ItemB item_;
  AccB acc_;
  TallyBatchAllocation batch_;
  bool in_voucher_ = false, in_entry_ = false, in_bill_ = false, in_cat_ = false, in_cc_ = false,
       in_item_ = false, in_acc_ = false, in_batch_ = false;
  Slot current_;
  std::string buffer_;
  std::string_view single_;
  int pieces_ = 0;
  std::vector<Tag> open_tags_;
  // The start tag that last came right after each tag's start or end (after()), or Other.
  std::array<Tag, kTagCount * 2> next_after_{};
  std::size_t last_ = 0;

  // The lines of the open records gather here and move into a list sized exactly when their
  // record completes: growing each record's own lists by doubling would leave up to half of
  // every list unused, for as long as the records live. The scratch lists keep their capacity
  // from record to record.
  std::vector<TallyVoucherEntry> entries_;
  std::vector<TallyVoucherItem> items_;
  std::vector<TallyBillAllocation> bills_;
  std::vector<TallyCostAllocation> entry_costs_;
  std::vector<TallyAccountingAllocation> accs_;
  std::vector<TallyCostAllocation> acc_costs_;
  std::vector<TallyBatchAllocation> batches_;
};

// last_voucher_start: the last VOUCHER start tag that begins in [from, end) of `text` (which
// holds at least nine bytes past `end`), or npos.
std::size_t last_voucher_start(std::string_view text, std::size_t from, std::size_t end) {
  constexpr std::string_view kOpen = "<VOUCHER";
  while (end > from) {
    const void* at = ::memrchr(text.data() + from, '<', end - from);
    if (at == nullptr) break;
    const std::size_t i = std::size_t(static_cast<const char*>(at) - text.data());
    if (text.compare(i, kOpen.size(), kOpen) == 0 &&
        (text[i + kOpen.size()] == '>' || text[i + kOpen.size()] == ' '))
      return i;
    end = i;
  }
  return std::string_view::npos;
}

}  // namespace

VoucherReport read_vouchers(std::string_view reply) { return Reader().read(reply); }

namespace {

// next_voucher_start: the first VOUCHER start tag that begins at or after `from`, or npos.
std::size_t next_voucher_start(std::string_view text, std::size_t from) {
  constexpr std::string_view kOpen = "<VOUCHER";
  for (std::size_t i = text.find(kOpen, from); i != std::string_view::npos;
       i = text.find(kOpen, i + 1)) {
    if (i + kOpen.size() < text.size() &&
        (text[i + kOpen.size()] == '>' || text[i + kOpen.size()] == ' '))
      return i;
  }
  return std::string_view::npos;
}

// keep: the records of a reader that has stopped between vouchers (or for good) moved to the
// end of `to`.
void keep(VoucherReport& to, VoucherReport& from) {
  to.items.insert(to.items.end(), std::make_move_iterator(from.items.begin()),
                  std::make_move_iterator(from.items.end()));
  from.items.clear();
}

// A stretch of the reply read by a reader of its own, from `begin` (a VOUCHER start tag) up to
// the next part's begin, or to where the reading is to stop.
struct Part {
  std::size_t begin = 0, end = Reader::kToTheEnd;
  std::unique_ptr<Reader> reader = std::make_unique<Reader>();
  std::unique_ptr<VoucherReport> out = std::make_unique<VoucherReport>();
  std::optional<XmlReader> xml;
  bool threw = false;
  // Waiting, then taken by the thread that reads it, then read.
  enum Stage { kWaiting, kTaken, kRead };
  std::atomic<int> stage{kWaiting};

  bool take() {
    int waiting = kWaiting;
    return stage.compare_exchange_strong(waiting, kTaken, std::memory_order_acq_rel);
  }
};

// The parts of one stretch, shared with the tasks handed to helpers (which may run after the
// stretch is read, and then find their part taken).
struct Parts {
  std::string_view text;
  // The elements every part starts inside, as the reading before the parts had them open.
  std::vector<Tag> seed_tags;
  std::optional<XmlReader> seed_xml;
  std::vector<std::unique_ptr<Part>> list;
  std::mutex mu;
  std::condition_variable read;

  // read_part: the part read here, unless another thread has taken it.
  void read_part(Part& p) {
    if (!p.take()) return;
    try {
      const std::size_t end = std::min(p.end, text.size());
      p.reader->begin_inside(*p.out, part_vouchers(text.substr(p.begin, end - p.begin)), seed_tags);
      p.xml.emplace(text, p.begin, *seed_xml);
      p.reader->run(*p.xml, p.end);
    } catch (...) {  // out of memory, say: the part before reads on instead
      p.threw = true;
    }
    {
      std::lock_guard lock(mu);
      p.stage.store(Part::kRead, std::memory_order_release);
    }
    read.notify_all();
  }

  // settle: every part either read or never to be: none is being read once this returns.
  void settle() {
    for (auto& p : list) {
      if (p->take()) {
        p->threw = true;  // not read
        p->stage.store(Part::kRead, std::memory_order_release);
        continue;
      }
      std::unique_lock lock(mu);
      read.wait(lock, [&] { return p->stage.load(std::memory_order_acquire) == Part::kRead; });
    }
  }
};

}  // namespace

struct VoucherReportReader::State {
  // The reader reading now: first the one started at the reply's head, whose records go to
  // `out` itself; once a part is kept, the reader of the last part kept, whose records gather in
  // `own` and move to `out` as the reading moves past them.
  std::unique_ptr<Reader> reader = std::make_unique<Reader>();
  std::unique_ptr<VoucherReport> own;
  VoucherReport out;
  std::optional<XmlReader> xml;
  std::size_t expected_bytes = 0;
  std::size_t searched = 0;    // the text up to here has been searched for VOUCHER start tags
  std::size_t cut = 0;         // the last VOUCHER start tag found
  const char* base = nullptr;  // where the text is
  std::size_t seen = 0;        // how much of it the steps were shown
  bool given_up = false;

  VoucherReport& list() { return own ? *own : out; }

  // read_on: reads from where the reading stands up to `limit` (kToTheEnd: the end) of `text`,
  // in parts on helpers when there is enough to read and the reading stands between vouchers.
  void read_on(std::string_view text, std::size_t limit, const Helpers& helpers) {
    const std::size_t from = xml->position();
    const std::size_t end = std::min(limit, text.size());
    const std::size_t left = end > from ? end - from : 0;
    const std::size_t count =
        helpers.spawn && helpers.least_part_bytes > 0 && reader->between_vouchers()
            ? std::min(helpers.parts, left / helpers.least_part_bytes)
            : 0;
    auto parts = std::make_shared<Parts>();
    std::size_t last = from;
    for (std::size_t i = 1; i < count; ++i) {
      const std::size_t at = next_voucher_start(text, std::max(from + left / count * i, last + 1));
      if (at == std::string_view::npos || at >= end) break;
      if (!parts->list.empty()) parts->list.back()->end = at;
      parts->list.push_back(std::make_unique<Part>());
      parts->list.back()->begin = at;
      parts->list.back()->end = limit;
      last = at;
    }
    if (parts->list.empty()) {
      reader->run(*xml, limit);
      return;
    }
    parts->text = text;
    parts->seed_tags = reader->open_elements();
    parts->seed_xml.emplace(text, from, *xml);
    // However this ends, no helper reads the text once it has.
    struct Settle {
      Parts& parts;
      ~Settle() { parts.settle(); }
    } settle{*parts};
    for (std::size_t i = parts->list.size(); i-- > 0;)
      helpers.spawn([parts, i] { parts->read_part(*parts->list[i]); });
    // The first stretch here, then any part no helper has begun.
    reader->run(*xml, parts->list.front()->begin);
    for (auto& p : parts->list) parts->read_part(*p);
    parts->settle();
    // Each part is kept when the reading before it ended at its start between vouchers, inside
    // the elements it started inside; from the first that is not, the reading goes on from the
    // part before it, as if there were no parts.
    for (auto& p : parts->list) {
      const bool follows = !p->threw && !xml->failed() && xml->position() == p->begin &&
                           reader->between_vouchers() &&
                           reader->open_elements() == parts->seed_tags &&
                           xml->has_same_open_elements(*parts->seed_xml);
      if (!follows) break;
      // The reader before has stopped between vouchers: no place in `out` is held.
      if (own) keep(out, *own);
      reader = std::move(p->reader);
      own = std::move(p->out);
      xml = std::move(p->xml);
    }
    reader->run(*xml, limit);
  }
};

VoucherReportReader::VoucherReportReader(std::size_t expected_bytes)
    : state_(std::make_unique<State>()) {
  state_->expected_bytes = expected_bytes;
}
VoucherReportReader::~VoucherReportReader() = default;

void VoucherReportReader::read_arrived(std::string_view arrived) { read_arrived(arrived, {}); }

void VoucherReportReader::read_arrived(std::string_view arrived, const Helpers& helpers) {
  // Bytes a reading step may look at past the cut: a guessed start tag and its end tag.
  constexpr std::size_t kLookAhead = 64;
  State& s = *state_;
  if (s.given_up || arrived.size() < kLookAhead) return;
  if (s.base != nullptr && (arrived.data() != s.base || arrived.size() < s.seen)) {
    s.given_up = true;  // the text has moved
    return;
  }
  s.seen = arrived.size();
  // The last VOUCHER start tag that begins before `end`.
  const std::size_t end = arrived.size() - kLookAhead;
  if (end <= s.searched) return;
  const std::size_t at = last_voucher_start(arrived, s.searched, end);
  s.searched = end;
  if (at == std::string_view::npos || at == 0) return;
  s.cut = at;
  if (!s.xml) {
    // The list is sized from the share of the reply that has come, as a long reply's count is
    // scaled up from its first part: at most its first 256 KiB, as much as a first step
    // mostly has (one that comes late finds most of the reply there, and counting all of it
    // would be one more pass over megabytes before the reading starts).
    constexpr std::size_t kCountedAtMost = std::size_t{256} << 10;
    const std::size_t whole = std::max(s.expected_bytes, arrived.size());
    const std::size_t counted = std::min(s.cut, kCountedAtMost);
    const std::size_t seen = count_vouchers(arrived.substr(0, counted), whole / 512);
    const double scale = double(whole) / double(counted);
    s.reader->begin(s.out, std::min(whole / 512, std::size_t(double(seen) * scale * 1.03) + 16));
    s.xml.emplace(arrived);
    s.base = arrived.data();
  } else {
    s.xml->extend(arrived);
  }
  s.read_on(arrived, s.cut, helpers);
  // A fault here may be only the end of what has come (a comment cut by it, say): the whole
  // reply is read again once it is all there.
  if (s.xml->failed()) s.given_up = true;
}

VoucherReport VoucherReportReader::finish(std::string_view reply) { return finish(reply, {}); }

VoucherReport VoucherReportReader::finish(std::string_view reply, const Helpers& helpers) {
  State& s = *state_;
  if (s.given_up || !s.xml || s.xml->failed() || reply.data() != s.base || reply.size() < s.seen)
    return read_vouchers(reply);
  s.xml->extend(reply);
  s.read_on(reply, Reader::kToTheEnd, helpers);
  s.reader->finish(s.list(), *s.xml);
  if (s.own) {
    keep(s.out, *s.own);
    s.out.fault = std::move(s.own->fault);
    Reader::fit(s.out);
  }
  return std::move(s.out);
}

}  // namespace qx::adapters::tally
