#include "adapters/sqlite/packed_text.hpp"

#include <zstd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <cstring>
#include <latch>
#include <memory>

namespace qx::adapters::sqlite {
namespace {

// The largest text SQLite holds in one value (its default SQLITE_MAX_LENGTH): a frame that
// says it unpacks to more is not one the store wrote.
constexpr unsigned long long kLargestText = 1'000'000'000ull;

// Level 1: the fastest of zstd's regular levels; on the push's JSON it packs within a few
// percent of level 3.
constexpr int kLevel = 1;

// A zstd frame begins with its magic number, little-endian.
constexpr unsigned char kMagic[4] = {0x28, 0xb5, 0x2f, 0xfd};

bool starts_with_magic(std::string_view bytes) {
  return bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
}

}  // namespace

struct TextPacker::Context {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ~Context() { ZSTD_freeCCtx(cctx); }
};

TextPacker::TextPacker() : context_(std::make_unique<Context>()) {}
TextPacker::~TextPacker() = default;
TextPacker::TextPacker(TextPacker&&) noexcept = default;
TextPacker& TextPacker::operator=(TextPacker&&) noexcept = default;

SqlResult<std::string_view> TextPacker::pack(std::string_view text) {
  if (!context_->cctx) return fail(SqlError{"text not packed: out of memory"});
  if (text.size() > kLargestText) return fail(SqlError{"text too large to store"});
  ZSTD_CCtx_reset(context_->cctx, ZSTD_reset_session_and_parameters);
  ZSTD_CCtx_setParameter(context_->cctx, ZSTD_c_compressionLevel, kLevel);
  // The frame names the text's size, so the reader makes room for it at once.
  ZSTD_CCtx_setParameter(context_->cctx, ZSTD_c_contentSizeFlag, 1);
  std::size_t written = 0;
  out_.resize_and_overwrite(ZSTD_compressBound(text.size()), [&](char* p, std::size_t n) {
    written = ZSTD_compress2(context_->cctx, p, n, text.data(), text.size());
    return ZSTD_isError(written) ? 0 : written;
  });
  if (ZSTD_isError(written))
    return fail(SqlError{std::string("text not packed: ") + ZSTD_getErrorName(written)});
  return std::string_view(out_);
}

std::optional<std::size_t> packed_size(std::string_view bytes) {
  if (!starts_with_magic(bytes)) return std::nullopt;
  const unsigned long long size = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > kLargestText)
    return std::nullopt;
  return static_cast<std::size_t>(size);
}

SqlResult<void> unpack_text(std::string_view packed, std::string& out) {
  const auto size = packed_size(packed);
  // One frame and nothing after it.
  if (!size || ZSTD_findFrameCompressedSize(packed.data(), packed.size()) != packed.size())
    return fail(SqlError{"stored text is not a packed text"});
  // One context per thread, kept: making one for each text cost more than unpacking a small one.
  thread_local const std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> kept(ZSTD_createDCtx(),
                                                                               &ZSTD_freeDCtx);
  ZSTD_DCtx* const context = kept.get();
  if (!context) return fail(SqlError{"stored text not unpacked: out of memory"});
  const std::size_t at = out.size();
  std::size_t got = 0;
  out.resize_and_overwrite(at + *size, [&](char* p, std::size_t n) {
    got = ZSTD_decompressDCtx(context, p + at, n - at, packed.data(), packed.size());
    return ZSTD_isError(got) || got != *size ? at : n;
  });
  if (ZSTD_isError(got) || got != *size) return fail(SqlError{"stored text does not unpack"});
  return {};
}

SqlResult<void> bind_records(Statement& st, int pos, TextPacker& packer, std::string_view records) {
  if (records.size() < kPackFrom) return st.bind_unowned(pos, records);
  return st.bind_unowned_blob(pos, QX_TRY(packer.pack(records)));
}

SqlResult<void> bind_piece(Statement& st, int pos, TextPacker& packer, std::string_view piece) {
  if (piece.size() < kPackFrom) return st.bind_unowned_blob(pos, piece);
  return st.bind_unowned_blob(pos, QX_TRY(packer.pack(piece)));
}

SqlResult<std::string> read_records_column(const Statement& st, int col) {
  if (!st.is_blob(col)) return st.text(col);
  std::string text;
  QX_TRY(unpack_text(QX_TRY(st.blob_view(col)), text));
  return text;
}

SqlResult<void> PackedRecords::take(const Statement& st, int col, std::string& into) {
  if (!st.is_blob(col)) {
    into = QX_TRY(st.text(col));
    return {};
  }
  pending_.push_back({std::string(QX_TRY(st.blob_view(col))), &into});
  return {};
}

SqlResult<void> PackedRecords::unpack() {
  // Three helpers beside the caller: a claim takes at most four batches. They only unpack, so
  // they never wait for the store and the caller's wait for them always ends.
  static boost::asio::thread_pool helpers(3);
  auto one = [](Pending& p) -> SqlResult<void> {
    try {
      p.into->clear();
      return unpack_text(p.packed, *p.into);
    } catch (const std::bad_alloc&) {
      return fail(SqlError{"stored text not unpacked: out of memory"});
    }
  };
  std::vector<std::optional<SqlError>> errors(pending_.size());
  const std::size_t aside = pending_.empty() ? 0 : pending_.size() - 1;
  std::latch done(static_cast<std::ptrdiff_t>(aside));
  for (std::size_t i = 1; i < pending_.size(); ++i) {
    auto work = [&, i] {
      if (auto r = one(pending_[i]); !r) errors[i] = std::move(r).error();
      done.count_down();
    };
    try {
      boost::asio::post(helpers, work);
    } catch (...) {
      work();  // not handed over: unpacked here
    }
  }
  if (!pending_.empty())
    if (auto r = one(pending_[0]); !r) errors[0] = std::move(r).error();
  done.wait();
  pending_.clear();
  for (auto& e : errors)
    if (e) return fail(std::move(*e));
  return {};
}

SqlResult<void> append_piece_column(const Statement& st, int col, std::string& out) {
  if (st.is_blob(col)) {
    const std::string_view bytes = QX_TRY(st.blob_view(col));
    if (starts_with_magic(bytes)) return unpack_text(bytes, out);
  }
  return st.append_bytes(col, out);
}

}  // namespace qx::adapters::sqlite
