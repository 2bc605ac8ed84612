// Result: the one way fallible operations report failure.
//
//   qx::Result<int, MyError> parse(std::string_view);
//   int n = QX_TRY(parse(text));            // in a plain function returning Result
//   QX_CO_TRY(auto n, co_await parse_async());  // in a coroutine returning Task<Result>
#pragma once

#include <expected>
#include <utility>

namespace qx {

template <class T, class E>
using Result = std::expected<T, E>;

template <class E>
[[nodiscard]] constexpr std::unexpected<std::decay_t<E>> fail(E&& e) {
  return std::unexpected<std::decay_t<E>>(std::forward<E>(e));
}

}  // namespace qx

// QX_TRY(expr): evaluates to the value of a Result, or returns its error from the enclosing
// function (whose return type must accept std::unexpected<E>).
#define QX_TRY(...)                                                       \
  ({                                                                      \
    auto&& qx_try_r_ = (__VA_ARGS__);                                     \
    if (!qx_try_r_) return std::unexpected(std::move(qx_try_r_).error()); \
    std::move(qx_try_r_).value();                                         \
  })

#define QX_CONCAT_INNER_(a, b) a##b
#define QX_CONCAT_(a, b) QX_CONCAT_INNER_(a, b)

// QX_CO_TRY(decl, expr): coroutine form; declares `decl` from the value or co_returns the error.
#define QX_CO_TRY(decl, ...)                                                          \
  auto&& QX_CONCAT_(qx_co_try_r_, __LINE__) = (__VA_ARGS__);                          \
  if (!QX_CONCAT_(qx_co_try_r_, __LINE__))                                            \
    co_return std::unexpected(std::move(QX_CONCAT_(qx_co_try_r_, __LINE__)).error()); \
  decl = std::move(QX_CONCAT_(qx_co_try_r_, __LINE__)).value()
