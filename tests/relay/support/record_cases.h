// A table of JSON texts and the record each should read as (none: fails).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "relay/read_record.h"

namespace velloran::testing {

// Runs a table of JSON texts through a reader and checks each outcome. Every text must parse. The
// reader must then succeed exactly when a record is expected, and on success its record must equal
// the expected one under ==.
template <class R>
struct RecordCase {
  std::string name;
  std::string json;
  std::optional<R> expected;
};

template <class R, class Read>
void expect_reads(const std::vector<RecordCase<R>>& cases, Read read) {
  for (const RecordCase<R>& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.json);
    Result<Json> parsed = parse_json(c.json);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    std::optional<R> got = read(*parsed);
    // Checking presence first keeps the dereference on the next line valid.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) EXPECT_TRUE(*got == *c.expected);
  }
}

template <class R>
void expect_reads(const std::vector<RecordCase<R>>& cases) {
  expect_reads(cases, [](const Json& value) { return read_record<R>(value); });
}

}  // namespace velloran::testing
