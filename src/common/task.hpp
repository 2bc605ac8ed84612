// Task: the coroutine type of every asynchronous operation (an asio awaitable).
#pragma once

#include <boost/asio/awaitable.hpp>

namespace qx {

// g++ 12 destroys an aggregate temporary with a non-trivial destructor twice when it is built
// as an argument inside a co_await expression (`co_await f(Rec{.name = "x"})`, also when it is
// converted, as to a variant). Name such arguments before the co_await.
template <class T = void>
using Task = boost::asio::awaitable<T>;

}  // namespace qx
