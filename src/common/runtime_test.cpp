#include "common/runtime.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstring>
#include <memory>
#include <vector>

#include "common/result.hpp"

namespace qx {
namespace {

Result<int, std::string> half(int n) {
  if (n % 2) return fail(std::string("odd"));
  return n / 2;
}

Result<int, std::string> quarter(int n) {
  int h = QX_TRY(half(n));
  return QX_TRY(half(h));
}

Task<Result<int, std::string>> quarter_async(int n) {
  QX_CO_TRY(int h, half(n));
  QX_CO_TRY(int q, half(h));
  co_return q;
}

TEST(Result, TryPropagatesTheFirstError) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error(), "odd");
  EXPECT_EQ(quarter(7).error(), "odd");
}

// Where jemalloc is the allocator, it started with the program's settings, not its own defaults
// (four arenas a core, dirty pages kept ten seconds), which it takes silently when the setting
// is not seen.
TEST(Runtime, JemallocWhereLinkedRunsWithTheProgramsSettings) {
  limit_malloc_arenas();
  using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);
  auto mallctl = reinterpret_cast<Mallctl>(::dlsym(RTLD_DEFAULT, "mallctl"));
  if (!mallctl) GTEST_SKIP() << "glibc's allocator (a sanitizer build)";
  unsigned arenas = 0;
  std::size_t size = sizeof arenas;
  ASSERT_EQ(mallctl("opt.narenas", &arenas, &size, nullptr, 0), 0);
  EXPECT_EQ(arenas, 2u);
  long dirty_ms = 0;
  size = sizeof dirty_ms;
  ASSERT_EQ(mallctl("opt.dirty_decay_ms", &dirty_ms, &size, nullptr, 0), 0);
  EXPECT_EQ(dirty_ms, 100);
}

// Where jemalloc is the allocator, memory just let go is handed back to the system at the call,
// not left resident until later allocations tick jemalloc's decay clock.
TEST(Runtime, ReleasingFreedMemoryLeavesNoUnusedPagesResident) {
  using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);
  auto mallctl = reinterpret_cast<Mallctl>(::dlsym(RTLD_DEFAULT, "mallctl"));
  if (!mallctl) GTEST_SKIP() << "glibc's allocator (a sanitizer build)";
  auto dirty_bytes = [&] {
    std::uint64_t epoch = 1;
    std::size_t size = sizeof epoch;
    EXPECT_EQ(mallctl("epoch", &epoch, &size, &epoch, size), 0);
    std::size_t pages = 0, page = 0;
    size = sizeof pages;
    EXPECT_EQ(mallctl("stats.arenas.4096.pdirty", &pages, &size, nullptr, 0), 0);
    size = sizeof page;
    EXPECT_EQ(mallctl("arenas.page", &page, &size, nullptr, 0), 0);
    return pages * page;
  };
  {
    // 32 MiB in blocks of several sizes, each page written, then let go.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (std::size_t i = 0; i < 512; ++i) {
      const std::size_t n = (std::size_t{16} << 10) * (1 + i % 7);
      blocks.emplace_back(new char[n]);
      std::memset(blocks.back().get(), int(i), n);
    }
  }
  release_freed_memory();
  EXPECT_LT(dirty_bytes(), std::size_t{1} << 20);
}

TEST(Runtime, RunBlockingLeavesTheRuntimeAndComesBack) {
  Runtime rt(2, 1);
  auto fut = boost::asio::co_spawn(
      rt.executor(),
      [&]() -> Task<std::pair<bool, bool>> {
        bool ran_on_pool = co_await run_blocking(
            rt.blocking(), [&] { return !rt.io().get_executor().running_in_this_thread(); });
        bool back_home = rt.io().get_executor().running_in_this_thread();
        co_return std::pair{ran_on_pool, back_home};
      },
      boost::asio::use_future);
  auto [on_pool, home] = fut.get();
  EXPECT_TRUE(on_pool);
  EXPECT_TRUE(home);

  // A callable that owns heap memory (a long string) comes back intact and is freed once.
  std::string long_text(100, 'x');
  auto echoed =
      boost::asio::co_spawn(rt.executor(),
                            run_blocking(rt.blocking(), [long_text] { return long_text + "!"; }),
                            boost::asio::use_future)
          .get();
  EXPECT_EQ(echoed, std::string(100, 'x') + "!");

  auto ok = boost::asio::co_spawn(rt.executor(), quarter_async(12), boost::asio::use_future).get();
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 3);
  auto bad = boost::asio::co_spawn(rt.executor(), quarter_async(6), boost::asio::use_future).get();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "odd");
}

}  // namespace
}  // namespace qx
