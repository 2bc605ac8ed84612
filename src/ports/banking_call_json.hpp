// The JSON reader of BankingCall (the `call` argument of "banking_call"), for the record kit:
//
//   {"op": "statement_show", "id": 12}          the object form: "op" names the operation,
//   ["statement_show", 12]                      the array form: the fields follow in order.
//
// The object is buffered whole; "op" is matched by exact tag; an operation without fields
// ignores every other member; unknown members are ignored. Failures are the kit's texts:
// "missing field `op`", "invalid type: integer `0`, expected variant identifier",
// "unknown variant `x`, expected one of `statements_list`, ...", "missing field `id`".
// StatementsImport has no tag, so no JSON selects it. BankingCall is read, never written.
#pragma once

#include "common/json/record.hpp"
#include "ports/banking_call.hpp"

namespace qx::json {

template <>
struct Codec<ports::BankingCall> {
  static bool read(Cursor& c, ports::BankingCall& out);
};

}  // namespace qx::json
