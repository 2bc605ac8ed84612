// The table-driven walk the master readers share, in the style of the voucher reader: each
// reader names its record element, a table of the fields it reads (tag, where the tag
// counts, how its text is prepared, where it is stored) and the nested lists that change
// which fields count, and the walk does the rest in one pass over the reply's events.
//
//   constexpr Field<GroupB> kGroupFields[] = {
//       {"GUID", Prep::Clean, first<&GroupB::guid>},
//       {"ALTERID", Prep::Raw, first_int<&GroupB::alter_id>},
//   };
//   auto fault = walk_records<GroupB>(reply, {.record = "GROUP", .fields = kGroupFields},
//                                     [&](GroupB& b) { ...; return true; });
//
// A field opens at its start tag and gathers the text (references decoded) up to its own end
// tag; its store function says whether it kept the value, so a "first" field takes the first
// usable value and passes over the rest. A start of the record tag begins a fresh record;
// its end hands the record to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "adapters/tally/values.hpp"
#include "adapters/tally/xml_reader.hpp"
#include "adapters/tally/xml_text.hpp"
#include "common/text/unset_marker.hpp"

namespace qx::adapters::tally::walk {

// How a field's text is prepared before it is stored. Clean and Trim also give an empty text
// for Tally's not-set marker ("\u0004 Primary"): cleaning would drop the marker and leave its
// words looking like data.
enum class Prep : std::uint8_t {
  Clean,           // control characters dropped, trimmed
  Trim,            // trimmed only
  TrimKeepMarker,  // trimmed only, the marker kept as text
  Raw,             // as read, for the store function to parse
};

// Where a field or a nested list counts: anywhere in the record, only directly in the record
// (no nested list open), or only inside one nested list (the innermost one open).
inline constexpr std::uint8_t kAnywhere = 0xff;
inline constexpr std::uint8_t kRecordLevel = 0;

template <class B>
struct Field {
  std::string_view tag;
  Prep prep;
  // store: keeps the prepared text in the builder; false when it kept nothing.
  bool (*store)(B&, std::string&&);
  std::uint8_t where = kAnywhere;
};

// A nested list (LEDGSTREGDETAILS.LIST, VOUCHERNUMBERSERIES.LIST ...) opened inside `parent`.
template <class B>
struct Section {
  std::string_view tag;
  std::uint8_t id;  // 1..; what Field::where names
  std::uint8_t parent = kRecordLevel;
  void (*open)(B&) = nullptr;
  void (*close)(B&) = nullptr;
};

template <class B>
struct RecordSpec {
  std::string_view record;
  std::span<const Field<B>> fields;
  std::span<const Section<B>> sections = {};
  // begin: reads the record's start tag (its NAME attribute) into the fresh builder.
  void (*begin)(B&, const XmlEvent&) = nullptr;
  // A record still open when the reply ends is handed over too (first-company reads take a
  // company whose reply was cut off after its name).
  bool take_open_at_end = false;
  // Fields and lists count only as direct children of the record or of their list, so a GUID
  // or NAME deep inside some other list of the record is never taken for the record's own.
  bool direct_children_only = false;
};

// prepared: the field's text made ready to store. `text` is the field's text: a view of the
// reply when it came in one piece, else `buffer`, which then holds it (a Raw text is moved out).
inline std::string prepared(Prep prep, std::string_view text, std::string& buffer, bool in_buffer) {
  switch (prep) {
    case Prep::Clean:
      return text::is_unset_marker(text) ? std::string() : clean_text(text);
    case Prep::Trim:
      return text::is_unset_marker(text) ? std::string() : std::string(trim_ws(text));
    case Prep::TrimKeepMarker:
      return std::string(trim_ws(text));
    case Prep::Raw:
      break;
  }
  if (in_buffer) return std::move(buffer);
  return std::string(text);
}

// FieldIndex: the field table grouped by a tag's length and its first and last letters, so a
// start tag is compared only with the few fields that could be it, in table order.
template <class B>
class FieldIndex {
 public:
  explicit FieldIndex(std::span<const Field<B>> fields) : fields_(fields), order_(fields.size()) {
    for (const auto& f : fields) ++start_[bucket(f.tag) + 1];
    for (std::size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
    std::array<std::uint16_t, kBuckets> next{};
    for (std::size_t k = 0; k < kBuckets; ++k) next[k] = start_[k];
    for (std::size_t i = 0; i < fields.size(); ++i)
      order_[next[bucket(fields[i].tag)]++] = static_cast<std::uint16_t>(i);
  }

  // find: the first field in table order named `tag` for which `counts(where)` holds.
  template <class Counts>
  const Field<B>* find(std::string_view tag, Counts&& counts) const {
    const std::size_t k = bucket(tag);
    for (std::size_t i = start_[k]; i < start_[k + 1]; ++i) {
      const Field<B>& f = fields_[order_[i]];
      if (f.tag == tag && counts(f.where)) return &f;
    }
    return nullptr;
  }

 private:
  static constexpr std::size_t kBuckets = 64;
  static std::size_t bucket(std::string_view tag) {
    if (tag.empty()) return 0;
    const auto front = static_cast<unsigned char>(tag.front());
    const auto back = static_cast<unsigned char>(tag.back());
    return (tag.size() * 7 + front * 3 + back) % kBuckets;
  }

  std::span<const Field<B>> fields_;
  std::array<std::uint16_t, kBuckets + 1> start_{};
  std::vector<std::uint16_t> order_;
};

// walk_records: calls `done(builder)` for every record closed in the reply, in order, until
// it returns false; answers the reader's fault (malformed or cut off), if any.
template <class B, class Done>
std::optional<std::string> walk_records(std::string_view reply, const RecordSpec<B>& spec,
                                        Done&& done) {
  B b{};
  bool open = false;
  std::vector<std::uint8_t> sections;  // the open nested lists, innermost last
  // With direct_children_only: how many elements are open inside the record, the depth of each
  // open list, and the depth of the open field.
  const bool direct = spec.direct_children_only;
  std::size_t depth = 0;
  std::vector<std::size_t> section_depths;
  std::size_t field_depth = 0;
  const Field<B>* field = nullptr;
  std::string_view field_tag;
  // The open field's text: a view of the reply while it comes in one piece, gathered into
  // `buffer` once a second piece or a reference joins it.
  std::string_view field_text;
  bool in_buffer = false;
  std::string buffer;
  const FieldIndex<B> index(spec.fields);

  auto innermost = [&] { return sections.empty() ? kRecordLevel : sections.back(); };
  auto counts = [&](std::uint8_t where) { return where == kAnywhere || where == innermost(); };
  auto store_field = [&] {
    const std::string_view text = in_buffer ? std::string_view(buffer) : field_text;
    field->store(b, prepared(field->prep, text, buffer, in_buffer));
  };
  auto direct_child = [&] {
    return !direct || depth == (section_depths.empty() ? 0 : section_depths.back()) + 1;
  };

  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    switch (e.kind) {
      case XmlEvent::Start: {
        if (e.name == spec.record && !(direct && open)) {
          b = B{};
          if (spec.begin) spec.begin(b, e);
          open = true;
          sections.clear();
          section_depths.clear();
          depth = 0;
          field = nullptr;
          break;
        }
        if (!open) break;
        ++depth;
        if (!direct_child()) break;
        const Section<B>* section = nullptr;
        for (const auto& s : spec.sections) {
          if (s.tag == e.name && s.parent == innermost()) section = &s;
        }
        if (section) {
          sections.push_back(section->id);
          section_depths.push_back(depth);
          if (section->open) section->open(b);
          field = nullptr;
          break;
        }
        if (const Field<B>* f = index.find(e.name, counts)) {
          field = f;
          field_tag = f->tag;
          field_depth = depth;
          field_text = {};
          in_buffer = false;
          buffer.clear();
        }
        break;
      }
      case XmlEvent::Text:
        if (!field) break;
        if (!in_buffer && field_text.empty()) {
          field_text = e.name;
          break;
        }
        if (!in_buffer) {
          buffer.assign(field_text);
          in_buffer = true;
        }
        buffer.append(e.name);
        break;
      case XmlEvent::Ref:
        if (!field) break;
        if (!in_buffer) {
          buffer.assign(field_text);
          in_buffer = true;
        }
        push_entity_ref(e.name, buffer);
        break;
      case XmlEvent::End: {
        if (!open) break;
        if (direct && depth == 0) {
          if (e.name != spec.record) break;
        } else if (direct) {
          const std::size_t closing = depth--;
          if (field && e.name == field_tag && closing == field_depth) {
            store_field();
            field = nullptr;
          } else if (!section_depths.empty() && closing == section_depths.back()) {
            for (const auto& s : spec.sections) {
              if (s.id == sections.back()) {
                if (s.close) s.close(b);
                break;
              }
            }
            sections.pop_back();
            section_depths.pop_back();
            field = nullptr;
          }
          break;
        }
        if (field && e.name == field_tag) {
          store_field();
          field = nullptr;
          break;
        }
        if (!sections.empty()) {
          bool closed = false;
          for (const auto& s : spec.sections) {
            if (s.id == sections.back() && s.tag == e.name) {
              sections.pop_back();
              if (s.close) s.close(b);
              closed = true;
              break;
            }
          }
          if (closed) {
            field = nullptr;
            break;
          }
        }
        if (e.name == spec.record) {
          open = false;
          field = nullptr;
          sections.clear();
          if (!done(b)) return std::nullopt;
        }
        break;
      }
      default:  // empty-element tags, CDATA, comments, declarations: passed over
        break;
    }
  }
  if (open && spec.take_open_at_end) done(b);
  if (r.failed()) return r.error();
  return std::nullopt;
}

// Store functions for the tables, by the builder's member.

template <class T>
bool is_set(const T& field) {
  if constexpr (std::is_same_v<T, std::string>)
    return !field.empty();
  else
    return field.has_value();
}

// first: the first non-empty text stands.
template <auto M, class B>
bool first(B& b, std::string&& t) {
  auto& f = b.*M;
  if (is_set(f) || t.empty()) return false;
  f = std::move(t);
  return true;
}

// last: each non-empty text replaces the one before.
template <auto M, class B>
bool last(B& b, std::string&& t) {
  if (t.empty()) return false;
  b.*M = std::move(t);
  return true;
}

// assign: each occurrence replaces the one before, an empty one too.
template <auto M, class B>
bool assign(B& b, std::string&& t) {
  b.*M = std::move(t);
  return true;
}

// append: each non-empty text is added to a list.
template <auto M, class B>
bool append(B& b, std::string&& t) {
  if (t.empty()) return false;
  (b.*M).push_back(std::move(t));
  return true;
}

// first_int: the first text that reads as a whole number stands.
template <auto M, class B>
bool first_int(B& b, std::string&& t) {
  auto& f = b.*M;
  if (f) return false;
  f = parse_tally_int(trim_ws(t));
  return f.has_value();
}

// yes_no: each occurrence decides ("yes" in any case, else no).
template <auto M, class B>
bool yes_no(B& b, std::string&& t) {
  b.*M = is_yes(t);
  return true;
}

}  // namespace qx::adapters::tally::walk
