// UNION [ALL], INTERSECT [ALL] and EXCEPT [ALL]: the statement is cut at its top-level
// operators into branches, every branch is checked to be a query before any runs, and the
// branch results are combined by value, INTERSECT binding tighter than UNION and EXCEPT, the
// rest left to right. A trailing ORDER BY / LIMIT / OFFSET / FETCH applies to the whole.
#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/array_types.h"
#include "core/keywords.h"
#include "core/scanners.h"
#include "core/statement.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/held_bytes.h"
#include "query/query_handlers.h"
#include "query/result_rows.h"
#include "query/select_parse.h"
#include "query/with_parse.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

// Runs a compound query by cutting its text into branches, executing each as a nested statement
// and combining the rows in memory. Operators are located in a recognition copy, but their offsets
// cut the original text, so the two must agree byte for byte in position. execute_set_operation
// keeps a fixed order: split, check, run, settle one type per column, widen the cells to it, then
// combine, because Combiner compares rows by keys made with the settled columns.
// find_set_operation and set_operation_branches share the same scan without running anything.
struct OperatorAt {
    SetOperation operation;
    // Set by a following ALL. For UNION the kind changes to UnionAll as well, while INTERSECT and
    // EXCEPT carry the difference in this flag alone.
    bool all = false;
    std::size_t end = 0;  // first byte after the operator's words
};

// The operator's spelling for error messages; `all` matters for INTERSECT and EXCEPT, as UNION ALL
// is a kind of its own.
std::string_view kind_name(SetOperationKind kind, bool all) {
    switch (kind) {
        case SetOperationKind::UnionAll:
            return "UNION ALL";
        case SetOperationKind::Union:
            return "UNION";
        case SetOperationKind::Intersect:
            return all ? "INTERSECT ALL" : "INTERSECT";
        case SetOperationKind::Except:
            return all ? "EXCEPT ALL" : "EXCEPT";
    }
    return "UNION";
}

// Matches a whole word, so the UNION inside REUNION or UNIONS is not an operator. `at` may equal
// keys.size(), which simply fails to match, but must not exceed it, or substr throws.
bool word_at(std::string_view keys, std::size_t at, std::string_view word) {
    if (keys.substr(at, word.size()) != word) return false;
    if (at > 0 && is_word_byte(keys[at - 1])) return false;
    const std::size_t end = at + word.size();
    return end >= keys.size() || !is_word_byte(keys[end]);
}

// The operators at parenthesis depth 0 of the recognition copy, left to right.
std::vector<OperatorAt> find_operators(std::string_view keys) {
    constexpr struct {
        std::string_view word;
        SetOperationKind kind;
    } kWords[] = {{"UNION", SetOperationKind::Union},
                  {"INTERSECT", SetOperationKind::Intersect},
                  {"EXCEPT", SetOperationKind::Except}};
    std::vector<OperatorAt> found;
    int depth = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == '(') ++depth;
        if (keys[i] == ')') --depth;
        // Operators inside parentheses stay part of their branch's text, to be handled when that
        // branch runs as its own statement.
        if (depth != 0) continue;
        for (const auto& w : kWords) {
            if (!word_at(keys, i, w.word)) continue;
            OperatorAt op{{w.kind, i}, false, i + w.word.size()};
            // Looks past whitespace for ALL or DISTINCT; when neither follows, op.end stays right
            // after the keyword. In `SELECT 1 UNION ALL SELECT 2`, UNION is at 9, end starts as
            // 14, ALL is found at 15 and end becomes 18.
            std::size_t next = op.end;
            while (next < keys.size() && whitespace_length_at(keys, next) > 0) ++next;
            if (word_at(keys, next, "ALL")) {
                op.all = true;
                op.end = next + 3;
            } else if (word_at(keys, next, "DISTINCT")) {
                op.end = next + 8;
            }
            if (op.all && w.kind == SetOperationKind::Union) {
                op.operation.kind = SetOperationKind::UnionAll;
            }
            found.push_back(op);
            // The loop's ++i then lands on op.end itself, so the parenthesis in `UNION(SELECT 1)`
            // is still seen and counted in depth.
            i = op.end - 1;
            break;
        }
    }
    return found;
}

// The last branch's trailing ORDER BY / LIMIT / OFFSET / FETCH, which belongs to the whole.
std::size_t trailing_clause_start(std::string_view branch) {
    // A parenthesized last branch keeps the clauses inside its parentheses: `(SELECT 2 ORDER BY 1)
    // LIMIT 1` gives up just what follows the closing one. Without a matching parenthesis, no
    // clause is cut off.
    if (!branch.empty() && branch.front() == '(') {
        const auto close = find_matching_paren(branch);
        return close ? *close + 1 : branch.size();
    }
    // The earliest keyword wins, as several clauses may follow each other: `SELECT 2 ORDER BY 1
    // LIMIT 3` has them at 9 and 20 and is cut at 9. With none of them, start stays at the end and
    // the clause is empty.
    std::size_t start = branch.size();
    for (const std::string_view keyword : {"ORDER BY", "LIMIT", "OFFSET", "FETCH"}) {
        const auto found = find_top_level_keyword(branch, keyword);
        if (!found.empty()) start = std::min(start, found.front());
    }
    return start;
}

// Unwraps a branch written in parentheses, so `(A UNION B)` becomes `A UNION B`. The opening
// parenthesis must be closed by the very last byte; otherwise text that merely starts with a
// parenthesized part would lose its ends.
std::string_view branch_statement(std::string_view branch) {
    branch = trim(branch);
    if (auto inner = strip_outer_parens(branch);
        inner && find_matching_paren(branch) == branch.size() - 1) {
        return *inner;
    }
    return branch;
}

// The branches between the operators, the last one without the trailing clause that belongs
// to the whole (returned in `clause`).
std::vector<std::string_view> split_branches(std::string_view text,
                                             const std::vector<OperatorAt>& ops,
                                             std::string_view& clause) {
    // One branch more than there are operators, so branch i + 1 is the right side of ops[i]. The
    // branches and `clause` are views into `text`, which must outlive them.
    std::vector<std::string_view> branches;
    std::size_t from = 0;
    for (const auto& op : ops) {
        branches.push_back(trim(text.substr(from, op.operation.position - from)));
        from = op.end;
    }
    branches.push_back(trim(text.substr(from)));
    const std::size_t clause_at = trailing_clause_start(branches.back());
    clause = branches.back().substr(clause_at);
    branches.back() = trim(branches.back().substr(0, clause_at));
    return branches;
}

using Rows = std::vector<ResultRow>;

// Combines row lists whose cells already have the common column types. It holds `columns` by
// reference, so they must stay in place until the last combination is done.
struct Combiner {
    const std::vector<ResultColumn>& columns;

    std::string key(const ResultRow& row) const { return result_row_key(row, columns); }

    // Keeps the first row of each key and the order of those rows; insert reports false for a key
    // already seen.
    Rows distinct(Rows rows) const {
        std::unordered_set<std::string> seen;
        Rows out;
        for (auto& row : rows) {
            if (seen.insert(key(row)).second) out.push_back(std::move(row));
        }
        return out;
    }

    // How often each key occurs, which lets the ALL forms use up right rows one at a time.
    std::unordered_map<std::string, std::size_t> counts(const Rows& rows) const {
        std::unordered_map<std::string, std::size_t> counted;
        for (const auto& row : rows) ++counted[key(row)];
        return counted;
    }

    // INTERSECT keeps left rows found on the right; EXCEPT keeps those not found. ALL pairs
    // rows off one for one; otherwise each value comes out once.
    Rows filter(Rows left, const Rows& right, bool keep_found, bool all) const {
        // With left a, a, b and right a: INTERSECT ALL gives a, EXCEPT ALL gives a, b, INTERSECT
        // gives a and EXCEPT gives b.
        auto right_counts = counts(right);
        std::unordered_set<std::string> emitted;
        Rows out;
        for (auto& row : left) {
            const std::string k = key(row);
            auto it = right_counts.find(k);
            const bool found = it != right_counts.end() && it->second > 0;
            if (all) {
                // Each match uses up one right row, so further equal left rows count as not found
                // once the right side runs out. The form without ALL leaves the counts alone, so
                // every equal left row gets the same answer.
                if (found) --it->second;
                if (found == keep_found) out.push_back(std::move(row));
            } else if (found == keep_found && emitted.insert(k).second) {
                out.push_back(std::move(row));
            }
        }
        return out;
    }

    // Takes both sides by value so that rows can be moved rather than copied; callers hand over
    // their lists and must not read them afterwards.
    Rows apply(const OperatorAt& op, Rows left, Rows right) const {
        switch (op.operation.kind) {
            case SetOperationKind::UnionAll:
            case SetOperationKind::Union:
                // Right rows go after the left ones, so when UNION drops duplicates it is the left
                // side's row that stays.
                left.insert(left.end(), std::make_move_iterator(right.begin()),
                            std::make_move_iterator(right.end()));
                return op.operation.kind == SetOperationKind::Union ? distinct(std::move(left))
                                                                    : left;
            case SetOperationKind::Intersect:
                return filter(std::move(left), right, true, op.all);
            case SetOperationKind::Except:
                return filter(std::move(left), right, false, op.all);
        }
        return left;
    }
};

}  // namespace

// Reports the leftmost operator, with its position counted in `text` exactly as passed, or nullopt
// when there is none at depth 0.
std::optional<SetOperation> find_set_operation(std::string_view text) {
    const std::string keys = recognition_copy(text);
    const auto found = find_operators(keys);
    if (found.empty()) return std::nullopt;
    return found.front().operation;
}

// The returned views point into the caller's text. Text without an operator gives a single branch,
// itself less any trailing clause.
std::vector<std::string_view> set_operation_branches(std::string_view text) {
    text = strip_trailing_semicolons(trim(text));
    const std::vector<OperatorAt> ops = find_operators(recognition_copy(text));
    std::string_view clause;
    std::vector<std::string_view> branches = split_branches(text, ops, clause);
    for (std::string_view& branch : branches) branch = branch_statement(branch);
    return branches;
}

// The OID types (oid, regproc, regclass, regtype, regnamespace, regrole, …) hold object numbers
// here, and to PostgreSQL's resolution they are numbers: pg_dump's UNION of a pg_depend oid
// column with 'pg_opfamily'::regclass resolves.
constexpr std::array<std::int32_t, 9> kObjectNumberOids = {26,   24,   2202, 2203, 2204,
                                                           2205, 2206, 4089, 4096};

// The type a column brings to the common type: columns with one of the OIDs above take part as
// BigInt, whatever their value_type says.
ValueType resolution_type(const ResultColumn& column) {
    const bool object_number = std::find(kObjectNumberOids.begin(), kObjectNumberOids.end(),
                                         column.oid) != kObjectNumberOids.end();
    return object_number ? ValueType::BigInt : column.value_type;
}

// The common type of column `k` of every branch: an unknown literal's cells must read as it.
std::variant<ValueType, QueryResult> branches_column_type(std::string_view construct,
                                                          const std::vector<QueryResult>& results,
                                                          std::size_t k) {
    std::vector<std::optional<ValueType>> types;
    std::vector<std::string_view> unknown_cells;
    for (const QueryResult& r : results) {
        const ResultColumn& column = r.columns[k];
        // An unknown column contributes no type, but its cells are passed along so that the chosen
        // type can be checked against them.
        types.push_back(column.unknown ? std::nullopt : std::optional(resolution_type(column)));
        if (!column.unknown) continue;
        for (const ResultRow& row : r.rows) unknown_cells.emplace_back(row[k]);
    }
    return common_column_type(construct, types, unknown_cells);
}

QueryResult execute_set_operation(Engine& engine, std::string_view text,
                                  SetOperation /*operation*/) {
    text = strip_trailing_semicolons(trim(text));
    const std::string keys = recognition_copy(text);
    const std::vector<OperatorAt> ops = find_operators(keys);
    // Reached as well when the operators are all inside parentheses, as in `(A UNION B)`.
    if (ops.empty()) return execute_select(engine, text);
    std::string_view clause;
    std::vector<std::string_view> branches = split_branches(text, ops, clause);
    for (std::size_t i = 0; i < branches.size(); ++i) {
        // Names the operator to the left of the branch, or the first operator for branch 0: with
        // two operators, branches 0 and 1 report ops[0] and branch 2 reports ops[1].
        const OperatorAt& op = ops[i == 0 ? 0 : i - 1];
        const std::string name(kind_name(op.operation.kind, op.all));
        // `SELECT 1 UNION` splits into `SELECT 1` and an empty branch, which is caught here.
        if (branches[i].empty())
            return QueryResult::error(name + ": syntax error at end of input", "42601");
        if (!is_query_text(branch_statement(branches[i]))) {
            return QueryResult::error(name + ": each side must be a query (SELECT, VALUES or WITH)",
                                      "42601");
        }
    }
    std::vector<QueryResult> results;
    BudgetCharge held(engine.statement().budget);  // every branch's rows until they are combined
    for (std::size_t i = 0; i < branches.size(); ++i) {
        const OperatorAt& op = ops[i == 0 ? 0 : i - 1];
        const std::string name(kind_name(op.operation.kind, op.all));
        QueryResult r = run_nested_statement(engine, branch_statement(branches[i]));
        if (!r.ok) {
            r.message = (i == 0 ? "Left side of " : "Right side of ") + name + ": " + r.message;
            return r;
        }
        // Must hold before the types are settled, because the loops below index every branch's
        // columns and rows by the first branch's column count.
        if (i > 0 && r.columns.size() != results.front().columns.size()) {
            return QueryResult::error(name + ": column count mismatch (" +
                                          std::to_string(results.front().columns.size()) + " vs " +
                                          std::to_string(r.columns.size()) + ")",
                                      "42601");
        }
        // Charged as soon as a branch finishes, so its rows already count against the statement's
        // budget while the next branch runs.
        if (auto within = held.add(rows_bytes(r.rows)); !within) {
            return QueryResult::error(within.error());
        }
        results.push_back(std::move(r));
    }
    // The result takes its column names from the first branch; the types are settled from all of
    // them below.
    std::vector<ResultColumn> columns = results.front().columns;
    const std::string construct(kind_name(ops.front().operation.kind, false));
    for (std::size_t k = 0; k < columns.size(); ++k) {
        auto type = branches_column_type(construct, results, k);
        if (QueryResult* refused = std::get_if<QueryResult>(&type)) return std::move(*refused);
        columns[k].value_type = std::get<ValueType>(type);
        // Arrays keep the array type of the first branch (int4[]), not only their kind.
        const bool array =
            columns[k].value_type == ValueType::Array && array_element_oid(columns[k].oid) != 0;
        if (!array) columns[k].oid = type_oid(columns[k].value_type);
        columns[k].unknown = false;
        // A combined column reads no one stored column.
        columns[k].table_oid = 0;
        columns[k].column_number = 0;
    }
    for (QueryResult& r : results) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            // Has to precede combining, since rows are matched by keys built from their cells
            // under the common types.
            widen_cells(r.rows, k, r.columns[k].value_type, columns[k].value_type);
        }
    }
    // json has no equality: only UNION ALL combines json columns.
    const bool compares = std::any_of(ops.begin(), ops.end(), [](const OperatorAt& op) {
        return op.operation.kind != SetOperationKind::UnionAll;
    });
    const bool json = std::any_of(columns.begin(), columns.end(), [](const ResultColumn& c) {
        return c.value_type == ValueType::Json;
    });
    // Decided from the settled column types, so the refusal comes even when the branches returned
    // no rows.
    if (compares && json) {
        return QueryResult::error("could not identify an equality operator for type json", "42883");
    }
    const Combiner combiner{columns};
    // INTERSECT first, then UNION and EXCEPT left to right.
    std::vector<Rows> terms{std::move(results.front().rows)};
    // Operators left for the second pass; terms always holds one more entry than this. For `A
    // UNION B INTERSECT C EXCEPT D`, terms ends as A, B INTERSECT C, D and outer as UNION, EXCEPT.
    std::vector<const OperatorAt*> outer;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        Rows rows = std::move(results[i + 1].rows);
        if (ops[i].operation.kind == SetOperationKind::Intersect) {
            terms.back() = combiner.apply(ops[i], std::move(terms.back()), std::move(rows));
        } else {
            terms.push_back(std::move(rows));
            outer.push_back(&ops[i]);
        }
    }
    Rows combined = std::move(terms.front());
    // outer[j] joins what is combined so far with terms[j + 1], so the example above becomes (A
    // UNION (B INTERSECT C)) EXCEPT D.
    for (std::size_t j = 0; j < outer.size(); ++j) {
        combined = combiner.apply(*outer[j], std::move(combined), std::move(terms[j + 1]));
    }
    // Moves `columns`, which the combiner refers to, so no combination may follow this point.
    QueryResult result = QueryResult::rowset(std::move(columns), std::move(combined));
    if (auto s = apply_result_clause(engine, result, clause, "SELECT"); !s) {
        return QueryResult::error(s.error());
    }
    return result;
}

}  // namespace kivdb
