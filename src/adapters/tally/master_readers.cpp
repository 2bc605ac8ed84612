#include "adapters/tally/master_readers.hpp"

#include <algorithm>
#include <unordered_set>

#include "adapters/tally/values.hpp"
#include "adapters/tally/xml_text.hpp"
#include "common/text/unset_marker.hpp"

namespace qx::adapters::tally {
namespace {

std::optional<std::string> trimmed_name(const XmlEvent& e) {
  auto v = XmlReader::attribute(e, "NAME");
  if (!v) return std::nullopt;
  std::string t(trim_ws(*v));
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::string> cleaned_name(const XmlEvent& e) {
  auto v = XmlReader::attribute(e, "NAME");
  if (!v) return std::nullopt;
  std::string t = clean_text(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// field_text / field_trimmed: an element's text cleaned (or only trimmed), and empty when it
// is Tally's not-set marker ("\u0004 Primary", "\u0004 Not Applicable"): cleaning would drop
// the marker and leave its words looking like data.
std::string field_text(std::string_view raw) {
  return text::is_unset_marker(raw) ? std::string() : clean_text(raw);
}
std::string field_trimmed(std::string_view raw) {
  return text::is_unset_marker(raw) ? std::string() : std::string(trim_ws(raw));
}

// LeafWalk: the text of each element from its start to the next end, for readers that
// store by the most recently started tag.
struct LeafWalk {
  std::string_view current;
  std::string buffer;

  void start(std::string_view name) {
    current = name;
    buffer.clear();
  }
  void text(const XmlEvent& e) {
    if (current.empty()) return;
    if (e.kind == XmlEvent::Text) buffer.append(e.name);
    else push_entity_ref(e.name, buffer);
  }
  // end: the tag whose text is complete (empty when none was open); clears it.
  std::string_view end() {
    std::string_view tag = current;
    current = {};
    return tag;
  }
};

template <class T>
ReadList<T> finish(std::vector<T> items, const XmlReader& r) {
  ReadList<T> out{std::move(items), std::nullopt};
  if (r.failed()) out.fault = r.error();
  return out;
}

}  // namespace

ReadList<ports::TallyLedger> read_ledgers(std::string_view reply) {
  enum Slot {
    None, Guid, AlterId, Parent, PrimaryGroup, Opening, LedgerGstin, RegGstin, Pan, State,
    Country, LedgerRegType, RegRegType, BillWise, CreditLimit, Email, Phone, Address, Pincode
  };
  std::vector<ports::TallyLedger> out;
  bool open = false;
  bool in_reg = false;
  std::optional<std::string> name, guid, parent, primary, opening, ledger_gstin, reg_gstin, pan,
      state, country, ledger_reg_type, reg_reg_type, credit, email, phone, pincode;
  std::int64_t alter_id = 0;
  bool have_alter = false;
  std::optional<bool> bill_wise;
  std::vector<std::string> address;
  Slot slot = None;
  std::string_view slot_tag;
  std::string buffer;

  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    switch (e.kind) {
      case XmlEvent::Start: {
        std::string_view n = e.name;
        if (n == "LEDGER") {
          name = trimmed_name(e);
          guid = parent = primary = opening = ledger_gstin = reg_gstin = pan = state = country =
              ledger_reg_type = reg_reg_type = credit = email = phone = pincode = std::nullopt;
          alter_id = 0;
          have_alter = false;
          bill_wise.reset();
          address.clear();
          in_reg = false;
          slot = None;
          open = true;
          break;
        }
        if (!open) break;
        Slot s = None;
        if (n == "GUID") s = !guid ? Guid : None;
        else if (n == "ALTERID") s = !have_alter ? AlterId : None;
        else if (n == "PARENT") s = !parent ? Parent : None;
        else if (n == "_PRIMARYGROUP") s = !primary ? PrimaryGroup : None;
        else if (n == "OPENINGBALANCE") s = !opening ? Opening : None;
        else if (n == "PARTYGSTIN" || n == "LEDGERGSTIN") s = !ledger_gstin ? LedgerGstin : None;
        else if (n == "GSTIN") s = in_reg ? RegGstin : None;
        else if (n == "INCOMETAXNUMBER") s = !pan ? Pan : None;
        else if (n == "LEDSTATENAME") s = !state ? State : None;
        else if (n == "COUNTRYNAME") s = !in_reg && !country ? Country : None;
        else if (n == "GSTREGISTRATIONTYPE") s = in_reg ? RegRegType : !ledger_reg_type ? LedgerRegType : None;
        else if (n == "LEDGSTREGDETAILS.LIST") in_reg = true;
        else if (n == "ISBILLWISEON") s = !bill_wise ? BillWise : None;
        else if (n == "CREDITLIMIT") s = !credit ? CreditLimit : None;
        else if (n == "EMAIL") s = !email ? Email : None;
        else if (n == "LEDGERPHONE" || n == "LEDGERMOBILE") s = !phone ? Phone : None;
        else if (n == "ADDRESS") s = !in_reg ? Address : None;
        else if (n == "PINCODE") s = !pincode ? Pincode : None;
        if (s != None) {
          slot = s;
          slot_tag = n;
          buffer.clear();
        }
        break;
      }
      case XmlEvent::Text:
        if (slot != None) buffer.append(e.name);
        break;
      case XmlEvent::Ref:
        if (slot != None) push_entity_ref(e.name, buffer);
        break;
      case XmlEvent::End: {
        std::string_view n = e.name;
        if (slot != None && n == slot_tag) {
          std::string t = field_trimmed(buffer);
          auto store = [&t](std::optional<std::string>& f) {
            if (!t.empty()) f = t;
          };
          switch (slot) {
            case Guid: store(guid); break;
            case AlterId:
              if (auto v = parse_tally_int(t)) {
                alter_id = *v;
                have_alter = true;
              }
              break;
            case Parent: store(parent); break;
            case PrimaryGroup: store(primary); break;
            case Opening: store(opening); break;
            case LedgerGstin: store(ledger_gstin); break;
            case RegGstin: store(reg_gstin); break;
            case Pan: store(pan); break;
            case State: store(state); break;
            case Country: store(country); break;
            case LedgerRegType: store(ledger_reg_type); break;
            case RegRegType: store(reg_reg_type); break;
            case BillWise:
              if (!t.empty()) bill_wise = iequals_ascii(t, "yes");
              break;
            case CreditLimit: store(credit); break;
            case Email: store(email); break;
            case Phone: store(phone); break;
            case Address:
              if (!t.empty()) address.push_back(t);
              break;
            case Pincode: store(pincode); break;
            case None: break;
          }
          slot = None;
        } else if (n == "LEDGSTREGDETAILS.LIST") {
          in_reg = false;
        } else if (n == "LEDGER" && open) {
          open = false;
          if (name && guid) {
            ports::TallyLedger l;
            l.name = *name;
            l.guid = *guid;
            l.alter_id = alter_id;
            l.parent = parent.value_or("");
            l.primary_group = primary;
            l.opening_balance = opening;
            l.gstin = clean_optional_text(ledger_gstin ? ledger_gstin : reg_gstin);
            l.pan = pan;
            l.state = state;
            l.country = clean_optional_text(country);
            l.gst_registration_type =
                clean_optional_text(ledger_reg_type ? ledger_reg_type : reg_reg_type);
            l.is_bill_wise = bill_wise;
            l.credit_limit = credit;
            l.email = email;
            l.phone = phone;
            if (!address.empty()) l.address = join(address, ", ");
            l.pincode = pincode;
            out.push_back(std::move(l));
          }
          name.reset();
          address.clear();
        }
        break;
      }
      default:
        break;
    }
  }
  return finish(std::move(out), r);
}

ReadList<ports::TallyInventoryMaster> read_inventory_masters(std::string_view reply,
                                                             std::string_view tag,
                                                             std::string_view kind) {
  enum Slot { None, Guid, Parent, BaseUnits, Opening, Supply, Hsn, AlterId };
  std::vector<ports::TallyInventoryMaster> out;
  bool open = false;
  std::optional<std::string> name, guid, parent, base, opening, supply, hsn;
  std::int64_t alter_id = 0;
  bool have_alter = false;
  Slot slot = None;
  std::string_view slot_tag;
  std::string buffer;
  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if (e.kind == XmlEvent::Start) {
      std::string_view n = e.name;
      if (n == tag) {
        name = cleaned_name(e);
        guid = parent = base = opening = supply = hsn = std::nullopt;
        alter_id = 0;
        have_alter = false;
        slot = None;
        open = true;
        continue;
      }
      if (!open) continue;
      Slot s = None;
      if (n == "GUID") s = !guid ? Guid : None;
      else if (n == "PARENT") s = !parent ? Parent : None;
      else if (n == "BASEUNITS") s = !base ? BaseUnits : None;
      else if (n == "OPENINGBALANCE") s = !opening ? Opening : None;
      else if (n == "GSTTYPEOFSUPPLY") s = !supply ? Supply : None;
      else if (n == "HSNCODE") s = !hsn ? Hsn : None;
      else if (n == "ALTERID") s = !have_alter ? AlterId : None;
      if (s != None) {
        slot = s;
        slot_tag = n;
        buffer.clear();
      }
    } else if (e.kind == XmlEvent::Text) {
      if (slot != None) buffer.append(e.name);
    } else if (e.kind == XmlEvent::Ref) {
      if (slot != None) push_entity_ref(e.name, buffer);
    } else if (e.kind == XmlEvent::End) {
      if (slot != None && e.name == slot_tag) {
        auto store = [this_buffer = std::string_view(buffer)](std::optional<std::string>& f) {
          std::string c = field_text(this_buffer);
          if (!c.empty()) f = std::move(c);
        };
        switch (slot) {
          case Guid: store(guid); break;
          case Parent: store(parent); break;
          case BaseUnits: store(base); break;
          case Opening: store(opening); break;
          case Supply: store(supply); break;
          case Hsn: store(hsn); break;
          case AlterId:
            if (auto v = parse_tally_int(trim_ws(buffer))) {
              alter_id = *v;
              have_alter = true;
            }
            break;
          case None: break;
        }
        slot = None;
      } else if (e.name == tag && open) {
        open = false;
        if (name && guid) {
          ports::TallyInventoryMaster m;
          m.kind = std::string(kind);
          m.name = *name;
          m.guid = *guid;
          m.parent = parent;
          m.base_units = base;
          m.opening_balance = opening;
          m.gst_type_of_supply = supply;
          m.hsn_code = hsn;
          m.alter_id = alter_id;
          out.push_back(std::move(m));
        }
        name.reset();
      }
    }
  }
  return finish(std::move(out), r);
}

void push_name_attribute(const XmlEvent& element, std::vector<std::string>& names) {
  if (auto n = trimmed_name(element)) names.push_back(std::move(*n));
}

ReadList<std::string> read_element_names(std::string_view reply, std::string_view tag) {
  std::vector<std::string> out;
  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if ((e.kind == XmlEvent::Start || e.kind == XmlEvent::Empty) && e.name == tag) {
      push_name_attribute(e, out);
    }
  }
  return finish(std::move(out), r);
}

ReadList<std::string> read_company_names(std::string_view reply) {
  std::vector<std::string> names;
  bool open = false, collecting = false;
  std::string buffer;
  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if ((e.kind == XmlEvent::Start || e.kind == XmlEvent::Empty) && e.name == "COMPANY") {
      push_name_attribute(e, names);
      if (e.kind == XmlEvent::Start) open = true;
    } else if (e.kind == XmlEvent::Start && open && e.name == "NAME") {
      collecting = true;
      buffer.clear();
    } else if (collecting && e.kind == XmlEvent::Text) {
      buffer.append(e.name);
    } else if (collecting && e.kind == XmlEvent::Ref) {
      push_entity_ref(e.name, buffer);
    } else if (e.kind == XmlEvent::End && e.name == "NAME" && collecting) {
      collecting = false;
      std::string t(trim_ws(buffer));
      if (!t.empty()) names.push_back(std::move(t));
    } else if (e.kind == XmlEvent::End && e.name == "COMPANY") {
      open = false;
    }
  }
  std::vector<std::string> unique;
  std::unordered_set<std::string> seen;
  for (auto& n : names) {
    if (seen.insert(n).second) unique.push_back(std::move(n));
  }
  return finish(std::move(unique), r);
}

std::optional<ports::TallyCompanyRef> read_first_company(std::string_view reply) {
  bool open = false;
  std::optional<std::string> name, guid;
  std::string_view current;
  std::string buffer;
  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if (e.kind == XmlEvent::Start) {
      if (e.name == "COMPANY") {
        name = trimmed_name(e);
        guid.reset();
        open = true;
        current = {};
      } else if (open && (e.name == "GUID" || e.name == "NAME")) {
        current = e.name;
        buffer.clear();
      }
    } else if (e.kind == XmlEvent::Text) {
      if (!current.empty()) buffer.append(e.name);
    } else if (e.kind == XmlEvent::Ref) {
      if (!current.empty()) push_entity_ref(e.name, buffer);
    } else if (e.kind == XmlEvent::End) {
      if (!current.empty() && e.name == current) {
        std::string t(trim_ws(buffer));
        if (!t.empty()) {
          if (current == "GUID") guid = t;
          else if (!name) name = t;
        }
        current = {};
      } else if (e.name == "COMPANY" && open) {
        open = false;
        if (name) return ports::TallyCompanyRef{*name, guid};
        guid.reset();
      }
    }
  }
  if (open && name) return ports::TallyCompanyRef{*name, guid};
  return std::nullopt;
}

namespace {

// Groups and cost centres share one shape: a NAME attribute, GUID and PARENT, one more text
// field and ALTERID.
template <class Record>
ReadList<Record> read_simple_masters(std::string_view reply, std::string_view tag,
                                     std::string_view extra_tag) {
  std::vector<Record> out;
  bool open = false;
  std::optional<std::string> name, guid, parent, extra;
  std::int64_t alter = 0;
  bool have_alter = false;
  LeafWalk walk;
  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if (e.kind == XmlEvent::Start) {
      if (e.name == tag) {
        name = cleaned_name(e);
        guid = parent = extra = std::nullopt;
        alter = 0;
        have_alter = false;
        open = true;
        walk.end();
      } else if (open) {
        walk.start(e.name);
      }
    } else if (e.kind == XmlEvent::Text || e.kind == XmlEvent::Ref) {
      walk.text(e);
    } else if (e.kind == XmlEvent::End) {
      if (e.name == tag && open) {
        open = false;
        walk.end();
        if (name && guid) {
          Record rec;
          rec.name = *name;
          rec.guid = *guid;
          rec.parent = parent_unless_primary(parent);
          rec.alterid = alter;
          if constexpr (std::is_same_v<Record, ports::TallyGroup>) rec.primary_group = extra;
          else rec.category = extra;
          out.push_back(std::move(rec));
        }
        continue;
      }
      std::string_view t = walk.end();
      if (!open || t.empty() || t != e.name) continue;
      auto first = [&](std::optional<std::string>& f) {
        if (!f) f = non_empty(field_text(walk.buffer));
      };
      if (t == "GUID") first(guid);
      else if (t == "PARENT") first(parent);
      else if (t == extra_tag) first(extra);
      else if (t == "ALTERID" && !have_alter) {
        if (auto v = parse_tally_int(trim_ws(walk.buffer))) {
          alter = *v;
          have_alter = true;
        }
      }
    }
  }
  return finish(std::move(out), r);
}

}  // namespace

ReadList<ports::TallyGroup> read_groups(std::string_view reply) {
  return read_simple_masters<ports::TallyGroup>(reply, "GROUP", "_PRIMARYGROUP");
}

ReadList<ports::TallyCostCentre> read_cost_centres(std::string_view reply) {
  return read_simple_masters<ports::TallyCostCentre>(reply, "COSTCENTRE", "CATEGORY");
}

ReadList<ports::TallyVoucherType> read_voucher_types(std::string_view reply) {
  std::vector<ports::TallyVoucherType> out;
  std::optional<ports::TallyVoucherType> type;
  std::optional<ports::VoucherNumberSeries> series;
  std::optional<ports::NumberingRestart> restart;
  std::optional<std::string> parent;
  LeafWalk walk;
  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if (e.kind == XmlEvent::Start) {
      std::string_view n = e.name;
      if (n == "VOUCHERTYPE") {
        type = ports::TallyVoucherType{};
        type->name = cleaned_name(e).value_or("");
        parent.reset();
        series.reset();
        restart.reset();
        walk.end();
      } else if (type && n == "VOUCHERNUMBERSERIES.LIST") {
        series = ports::VoucherNumberSeries{};
        restart.reset();
        walk.end();
      } else if (series && n == "RESTARTFROMLIST.LIST") {
        restart = ports::NumberingRestart{};
        walk.end();
      } else if (type) {
        walk.start(n);
      }
    } else if (e.kind == XmlEvent::Text || e.kind == XmlEvent::Ref) {
      walk.text(e);
    } else if (e.kind == XmlEvent::End) {
      std::string_view n = e.name;
      if (n == "RESTARTFROMLIST.LIST" && restart) {
        if (series && !restart->date.empty() && !restart->period.empty()) {
          series->restarts.push_back(std::move(*restart));
        }
        restart.reset();
        walk.end();
        continue;
      }
      if (n == "VOUCHERNUMBERSERIES.LIST" && series) {
        if (type && !series->name.empty()) type->series.push_back(std::move(*series));
        series.reset();
        restart.reset();
        walk.end();
        continue;
      }
      if (n == "VOUCHERTYPE" && type) {
        type->parent = parent_unless_blank_or_primary(parent);
        if (!type->name.empty() && !type->guid.empty()) out.push_back(std::move(*type));
        type.reset();
        series.reset();
        restart.reset();
        walk.end();
        continue;
      }
      std::string_view t = walk.end();
      if (!type || t.empty() || t != n) continue;
      const std::string& text = walk.buffer;
      if (restart) {
        if (t == "DATE") {
          std::string_view d = trim_ws(text);
          restart->date.clear();
          if (d.size() == 8) {
            if (auto date = parse_tally_date(d)) restart->date = iso_date(*date);
          }
        } else if (t == "PERIODBEGINNIGNUM") {
          restart->begin = parse_tally_int(trim_ws(text));
        } else if (t == "RESTARTFROM") {
          restart->period = field_text(text);
        }
      } else if (series) {
        if (t == "NAME") series->name = field_text(text);
        else if (t == "NUMBERINGMETHOD") {
          if (auto v = non_empty(field_text(text))) series->method = v;
        } else if (t == "NUMBERINGSUBMETHOD") {
          if (auto v = non_empty(field_text(text))) series->style = v;
        } else if (t == "WIDTHOFNUMBER") series->width = parse_tally_int(trim_ws(text));
        else if (t == "BEGINNINGNUMBER") series->begin = parse_tally_int(trim_ws(text));
        else if (t == "PREVENTDUPLICATES") series->prevent = is_yes(text);
        else if (t == "PREFILLZERO") series->prefill = is_yes(text);
      } else {
        auto first = [&text](std::optional<std::string>& f) {
          if (!f) f = non_empty(field_text(text));
        };
        if (t == "GUID") {
          if (type->guid.empty()) type->guid = field_text(text);
        } else if (t == "PARENT") first(parent);
        else if (t == "ALTERID") type->alterid = parse_tally_int(trim_ws(text)).value_or(0);
        else if (t == "RESERVEDNAME") first(type->reserved_name);
        else if (t == "NUMBERINGMETHOD") first(type->numbering_method);
        else if (t == "PREVENTDUPLICATES") type->prevent_duplicates = is_yes(text);
        else if (t == "ISACTIVE") {
          if (trim_ws(text).empty()) type->is_active.reset();
          else type->is_active = is_yes(text);
        } else if (t == "ASMFGJRNL") type->as_mfg = is_yes(text);
      }
    }
  }
  return finish(std::move(out), r);
}

ReadList<ports::LedgerBalance> read_ledger_balances(std::string_view reply) {
  std::vector<ports::LedgerBalance> out;
  bool open = false;
  std::string name, guid, opening, opening_dr, closing, closing_dr;
  LeafWalk walk;
  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if (e.kind == XmlEvent::Start) {
      if (e.name == "LEDGER") {
        name = guid = opening = opening_dr = closing = closing_dr = std::string();
        open = true;
        walk.end();
      } else if (open) {
        walk.start(e.name);
      }
    } else if (e.kind == XmlEvent::Text || e.kind == XmlEvent::Ref) {
      walk.text(e);
    } else if (e.kind == XmlEvent::End) {
      if (e.name == "LEDGER" && open) {
        open = false;
        walk.end();
        std::string n(trim_ws(name));
        auto o = parse_amount_paise(opening);
        auto c = parse_amount_paise(closing);
        if (n.empty() || !o || !c) continue;
        out.push_back(ports::LedgerBalance{
            .name = n,
            .guid = std::string(trim_ws(guid)),
            .opening_paise = is_yes(opening_dr) ? *o : -*o,
            .closing_paise = is_yes(closing_dr) ? *c : -*c,
        });
        continue;
      }
      std::string_view t = walk.end();
      if (!open || t.empty()) continue;
      std::string value = field_trimmed(walk.buffer);
      if (t == "NAME") name = std::move(value);
      else if (t == "GUID") guid = std::move(value);
      else if (t == "OPENING") opening = std::move(value);
      else if (t == "OPENINGISDR") opening_dr = std::move(value);
      else if (t == "CLOSING") closing = std::move(value);
      else if (t == "CLOSINGISDR") closing_dr = std::move(value);
    }
  }
  return finish(std::move(out), r);
}

StockQuantity parse_stock_quantity(const std::optional<std::string>& text) {
  StockQuantity q;
  if (!text) return q;
  auto words_of = [](std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && trim_ws(s.substr(i, 1)).empty()) ++i;
      std::size_t j = i;
      while (j < s.size() && !trim_ws(s.substr(j, 1)).empty()) ++j;
      if (j > i) words.push_back(s.substr(i, j - i));
      i = j;
    }
    return words;
  };
  std::vector<std::string_view> words = words_of(*text);
  if (words.empty()) return q;
  std::string number(words[0]);
  std::size_t rest = 1;
  if (number == "(-)" && words.size() > 1) {
    number = "-" + std::string(words[1]);
    rest = 2;
  }
  if (rest < words.size()) q.unit = std::string(words[rest]);
  bool compound = false;
  for (std::size_t i = rest; i < words.size(); ++i) {
    compound = compound || (words[i][0] >= '0' && words[i][0] <= '9');
  }
  if (!compound) {
    if (auto d = parse_tally_decimal(number)) q.qty = tally_decimal_value(*d);
  }
  return q;
}

ReadList<ports::TallyStockItem> read_stock_items(std::string_view reply) {
  std::vector<ports::TallyStockItem> out;
  bool open = false;
  std::string name, guid, base, qty, value, rate, costing;
  LeafWalk walk;
  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if (e.kind == XmlEvent::Start) {
      if (e.name == "STOCKITEM") {
        name = guid = base = qty = value = rate = costing = std::string();
        open = true;
        walk.end();
      } else if (open) {
        walk.start(e.name);
      }
    } else if (e.kind == XmlEvent::Text || e.kind == XmlEvent::Ref) {
      walk.text(e);
    } else if (e.kind == XmlEvent::End) {
      if (e.name == "STOCKITEM" && open) {
        open = false;
        walk.end();
        ports::TallyStockItem item;
        item.name = std::string(trim_ws(name));
        item.guid = std::string(trim_ws(guid));
        if (item.name.empty() || item.guid.empty()) continue;
        StockQuantity q = parse_stock_quantity(tally_optional_text(qty));
        item.closing_qty = q.qty;
        item.unit = tally_optional_text(base);
        if (!item.unit) item.unit = q.unit;
        if (auto d = parse_tally_decimal(value)) {
          if (auto p = parse_amount_paise(d->magnitude)) item.closing_value_paise = d->negative ? -*p : *p;
        }
        if (auto d = parse_tally_decimal(rate)) item.closing_rate = tally_decimal_value(*d);
        item.costing_method = tally_optional_text(costing);
        out.push_back(std::move(item));
        continue;
      }
      std::string_view t = walk.end();
      if (!open || t.empty()) continue;
      std::string text = field_trimmed(walk.buffer);
      if (t == "NAME") name = std::move(text);
      else if (t == "GUID") guid = std::move(text);
      else if (t == "BASEUNITS") base = std::move(text);
      else if (t == "CLOSINGQTY") qty = std::move(text);
      else if (t == "CLOSINGVALUE") value = std::move(text);
      else if (t == "CLOSINGRATE") rate = std::move(text);
      else if (t == "COSTINGMETHOD") costing = std::move(text);
    }
  }
  return finish(std::move(out), r);
}

std::optional<ports::Date> latest_date_in_reply(std::string_view reply) {
  std::optional<ports::Date> latest;
  LeafWalk walk;
  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if (e.kind == XmlEvent::Start) walk.start(e.name);
    else if (e.kind == XmlEvent::Text || e.kind == XmlEvent::Ref) walk.text(e);
    else if (e.kind == XmlEvent::End) {
      if (walk.end() == "DATE" && e.name == "DATE") {
        if (auto d = parse_tally_date(walk.buffer); d && (!latest || *d > *latest)) latest = d;
      }
    }
  }
  return latest;
}

}  // namespace qx::adapters::tally
