// RETURNING of INSERT, UPDATE and DELETE: the rows the statement wrote or removed, projected
// as a SELECT list over them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "query/projection.h"
#include "query/relation.h"

namespace kivdb {

class Engine;

// A RETURNING list compiled, before the statement writes anything, against the relation of
// the rows it will write: the target's columns under its alias or name (and, for UPDATE ...
// FROM and DELETE ... USING, the other sources' after them). Its items are a SELECT list's,
// compiled and evaluated by the SELECT list's projection, so that each computes what it would
// in a SELECT; its sub-selects read the state before the statement, as the statement's own
// WHERE does.
class ReturningList {
public:
    // Fails as a SELECT list over `rel` fails: a name that is not there, an unknown function.
    static Result<ReturningList> compile(Engine& engine, Relation rel, std::string_view list);

    // The statement's answer: a row per written row (laid out as the relation's columns),
    // carrying the statement's `tag` and `affected` count; an evaluation failure fails it.
    QueryResult answer(Engine& engine, const std::vector<RowValues>& rows, std::string tag,
                       std::uint64_t affected);

private:
    // Held apart: the compiled items refer to it.
    std::unique_ptr<Relation> rel_;
    // The state before the statement, which the sub-selects read; null without one.
    std::shared_ptr<Engine> before_;
    std::vector<OutputColumn> outputs_;
};

// The statement's RETURNING list, when it has one, compiled over `rel`, or over the table at
// `table` under its own name; nothing without one.
Result<std::optional<ReturningList>> compile_returning(Engine& engine, const Relation& rel,
                                                       std::optional<std::string_view> list);
Result<std::optional<ReturningList>> compile_returning(Engine& engine, std::size_t table,
                                                       std::optional<std::string_view> list);

// The rows of a RETURNING list answered with the statement's `tag` and `affected` count.
QueryResult returning_rowset(std::vector<ResultColumn> columns, std::vector<ResultRow> rows,
                             std::string tag, std::uint64_t affected);

}  // namespace kivdb
