// The opcode table a test's pipeline is built on, read from a document the
// test holds. A table is made only by reading one, and a pipeline only from a
// table, so where the pipeline is a member (a fixture's, a harness's) a
// document that does not read ends the test that asked for it with an
// exception: GoogleTest reports it with the reader's reason and goes on with
// the other tests. A test body that reads a table itself asserts instead.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "varo_protocol/table.hpp"

namespace collector::testing {

inline protocol::OpcodeTable table_of(std::string_view json) {
    auto t = protocol::OpcodeTable::from_json(json);
    if (!t) throw std::runtime_error("the test's opcode table does not read: " + t.error().display());
    return std::move(t).value();
}

}  // namespace collector::testing
