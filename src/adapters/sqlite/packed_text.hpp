// Packed texts: how the store keeps the large texts of a push run, a batch's records and the
// pieces of a run's proof. Each is written as one zstd frame (level 1, the text's size in the
// frame header) in a blob. These are JSON of up to a few MB that packs some ten times smaller,
// and every page the store writes or reads goes through the cipher: packing costs a fraction
// of what the pages it saves cost. Files written before hold the texts themselves, and those
// are read as they are:
// - records: a text value is records as written before, a blob is packed;
// - proof pieces were blobs of text already: a piece is packed when it begins with the zstd
//   frame's magic number, whose byte 0xFD never occurs in UTF-8, and the JSON writer writes
//   only well-formed UTF-8.
//
//   TextPacker packer;
//   QX_TRY(st.bind_unowned_blob(2, QX_TRY(packer.pack(records))));  // valid until the next pack
//   std::string text = QX_TRY(read_records_column(st, 0));           // blob or text column
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/sqlite/statement.hpp"

namespace qx::adapters::sqlite {

// kPackFrom: texts shorter than this are stored as they are: a page holds several of them
// either way, and packing them would cost more than the bytes it saves.
inline constexpr std::size_t kPackFrom = 1024;

class TextPacker {
 public:
  TextPacker();
  ~TextPacker();
  TextPacker(TextPacker&&) noexcept;
  TextPacker& operator=(TextPacker&&) noexcept;

  // pack: the packed bytes of `text`, held by the packer until its next pack.
  SqlResult<std::string_view> pack(std::string_view text);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  std::string out_;
};

// bind_records: `records` bound at `pos` as a batch's records are stored: packed into a blob
// from kPackFrom bytes on (the blob held by `packer` until its next pack), else as text.
SqlResult<void> bind_records(Statement& st, int pos, TextPacker& packer, std::string_view records);

// bind_piece: a proof piece bound at `pos`: packed from kPackFrom bytes on, else its bytes.
SqlResult<void> bind_piece(Statement& st, int pos, TextPacker& packer, std::string_view piece);

// packed_size: the size of the text packed in `bytes` when they begin with a packed frame's
// header (the whole frame is not needed); none for bytes that do not.
std::optional<std::size_t> packed_size(std::string_view bytes);

// unpack_text: the text packed in `packed`, appended to `out`. Bytes that are not one whole
// frame of known size, or that do not unpack to that size, fail and leave `out` as it was: a
// damaged value is an error, never another text.
SqlResult<void> unpack_text(std::string_view packed, std::string& out);

// read_records_column: the records in column `col`: a blob unpacked, a text as it is (rows
// written before records were packed). NULL or a number fails, as Statement::text does.
SqlResult<std::string> read_records_column(const Statement& st, int col);

// PackedRecords: the records of several rows, read first and unpacked together: `take` keeps
// a text column as it is and copies a blob's packed bytes (a tenth of the text), and `unpack`
// then unpacks the blobs side by side on a few helper threads, so that a claim of four batches
// holds the store for about one batch's unpacking rather than four. Each text goes to the
// string `take` was given, which must stay where it is until `unpack` has returned.
class PackedRecords {
 public:
  SqlResult<void> take(const Statement& st, int col, std::string& into);
  // unpack: every blob taken so far into its string; the first that does not unpack fails it.
  SqlResult<void> unpack();

 private:
  struct Pending {
    std::string packed;
    std::string* into = nullptr;
  };
  std::vector<Pending> pending_;
};

// append_piece_column: the proof piece in column `col` appended to `out`, unpacked when it is
// packed.
SqlResult<void> append_piece_column(const Statement& st, int col, std::string& out);

}  // namespace qx::adapters::sqlite
