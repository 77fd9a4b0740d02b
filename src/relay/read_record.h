// Reading a relay record from a parsed JSON value: an object by exact key, in
// any order, members the record does not list skipped; an array by position
// with the record's element count; every value of exactly its field's JSON
// type. Gives the whole record, or none.
//
// Available for the records of relay_records.h and credential_records.h.
#pragma once

#include <optional>

#include "base/json.h"

namespace velloran {

template <class Record>
std::optional<Record> read_record(const Json& value);

}  // namespace velloran
