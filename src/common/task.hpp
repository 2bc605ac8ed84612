// Task: the coroutine type of every asynchronous operation (an asio awaitable).
#pragma once

#include <boost/asio/awaitable.hpp>

namespace qx {

template <class T = void>
using Task = boost::asio::awaitable<T>;

}  // namespace qx
