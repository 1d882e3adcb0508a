// DispatchRow: one {group name, recogniser, handler} row of a first-match dispatch table, and
// the adapters that let a row name a subsystem handler directly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/query_result.h"
#include "core/statement.h"
#include "statement/recognisers.h"

namespace kivdb {

struct DispatchRow {
    std::string_view group;
    Recogniser recognises;
    StatementHandler handle;
};

// The first row whose recogniser takes the statement, or nullptr.
template <std::size_t N>
const DispatchRow* find_dispatch_row(const DispatchRow (&table)[N], const Engine& engine,
                                     const Statement& statement) {
    for (const DispatchRow& row : table) {
        if (row.recognises(engine, statement)) return &row;
    }
    return nullptr;
}

// A handler that takes the normalised text T.
template <QueryResult (*F)(Engine&, std::string_view)>
QueryResult with_text(Engine& engine, const Statement& statement) {
    return F(engine, statement.text);
}

// A handler that takes the upper-cased text U.
template <QueryResult (*F)(Engine&, std::string_view)>
QueryResult with_upper(Engine& engine, const Statement& statement) {
    return F(engine, statement.upper);
}

// A handler that needs nothing of the statement.
template <QueryResult (*F)(Engine&)>
QueryResult with_engine(Engine& engine, const Statement& /*statement*/) {
    return F(engine);
}

// A statement answered with a fixed command tag that changes nothing.
template <Keyword Tag>
QueryResult answer_tag(Engine& /*engine*/, const Statement& /*statement*/) {
    return QueryResult::command(std::string(Tag.view()));
}

}  // namespace kivdb
