/*
 * Merges each window's vouchers into one growing JSON text and cuts that text into numbered pieces
 * for the store. Positions are absolute in the whole list: a byte at index i of `text` stands at
 * `written` + i. add appends entries and blanks the ones they replace, and take moves `written`
 * forward, which decides whether blank edits `text` or records a Blank for a stored piece.
 */
#include "application/push/manifest_vouchers.hpp"

#include <algorithm>
#include <functional>

#include "application/push/manifest_records.hpp"
#include "application/push/voucher_records.hpp"
#include "common/json/record.hpp"
#include "telemetry/log.hpp"

namespace qx::app::push {
namespace {

constexpr const char* kTarget = "qx_application::push";

}  // namespace

ManifestVouchers::Key ManifestVouchers::key_of(std::string_view guid) {
  return {std::hash<std::string_view>{}(guid), sent_guid_hash(guid)};
}

void ManifestVouchers::add(ManifestBuild&& built) {
  counts.live += built.counts.live;
  counts.cancelled += built.counts.cancelled;
  counts.optional += built.counts.optional;
  counts.non_posting += built.counts.non_posting;
  counts.no_ledger_lines += built.counts.no_ledger_lines;
  counts.held += built.counts.held;
  if (!built.issues.empty())
    QX_WARN(kTarget, "voucher amounts that do not read are left out of the proof",
            {"count", built.issues.size()});
  for (auto& v : built.vouchers) {
    auto [entry, fresh] = at.find_or_add(key_of(v.external_id));
    if (!fresh) {
      if (counts.live > 0) --counts.live;
      if (entry->alter_id >= v.alter_id) continue;
      // The extra byte is the comma: an entry at 100 of size 40 loses bytes 100 to 140. This must
      // come before *entry is overwritten below.
      blank(entry->at, entry->size + 1);
    } else {
      ++kept;
    }
    // With `written` 1000 and 50 bytes held, the entry starts at 1050. If the text then grows to
    // 90, its size is 1000 + 90 - 1050 = 40, without the comma.
    const std::uint64_t from = written + text.size();
    json::Writer w(std::move(text));
    json::Codec<ports::ManifestVoucher>::write(w, v);
    text = w.take();
    *entry = {from, written + text.size() - from, v.alter_id};
    text.push_back(',');
    last_at = from;
  }
}

std::pair<ManifestVouchers::Entry*, bool> ManifestVouchers::Entries::find_or_add(const Key& k) {
  const auto [id, fresh] =
      index_.insert(KeyHash{}(k), [&](std::uint32_t n) { return keyed(n).key == k; });
  if (fresh) {
    // The reserve keeps push_back from moving a block's entries, so pointers handed out stay
    // valid.
    if (id % kBlock == 0) blocks_.emplace_back().reserve(kBlock);
    blocks_.back().push_back(Keyed{k, {}});
  }
  return {&keyed(id).entry, fresh};
}

ManifestVouchers::Pieces ManifestVouchers::take(bool all, std::size_t piece_size) {
  Pieces out;
  if (all && !text.empty() && text.back() == ',') text.pop_back();
  std::size_t upto = all ? text.size() : static_cast<std::size_t>(last_at - written);
  // Each store write is a transaction of its own: a month of a small book is far less than a
  // piece, so the text waits until a quarter of a piece is there. The writes stay beside the
  // read of the months after, and only the rest is written once the read has ended.
  if (!all && upto < piece_size / 4) upto = 0;
  for (std::size_t from = 0; from < upto; from += piece_size) {
    const std::size_t n = std::min(piece_size, upto - from);
    piece_starts.push_back(written + from);
    out.texts.emplace_back(static_cast<std::uint32_t>(piece_starts.size()), text.substr(from, n));
  }
  text.erase(0, upto);
  written += upto;
  out.blanks = std::move(blanks);
  blanks.clear();
  return out;
}

void ManifestVouchers::blank(std::uint64_t from, std::uint64_t length) {
  while (length > 0 && from < written) {
    // With pieces starting at 0 and 48 and `written` 96, blanking 41 bytes from 40 gives 8 bytes
    // at offset 40 of piece 1, then 33 at offset 0 of piece 2.
    const auto next = std::upper_bound(piece_starts.begin(), piece_starts.end(), from);
    const auto index = static_cast<std::size_t>(next - piece_starts.begin());  // piece number
    const std::uint64_t start = piece_starts[index - 1];
    const std::uint64_t end = next == piece_starts.end() ? written : *next;
    const std::uint64_t n = std::min(length, end - from);
    blanks.push_back({static_cast<std::uint32_t>(index), from - start, n});
    from += n;
    length -= n;
  }
  if (length > 0)
    std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(from - written), length, ' ');
}

}  // namespace qx::app::push
