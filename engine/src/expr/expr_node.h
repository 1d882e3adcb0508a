// The compiled form of a scalar expression: a small immutable tree evaluated per row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/table_store.h"
#include "core/value.h"

namespace kivdb {

class Engine;
class Regex;
struct FunctionDef;

namespace expr {

enum class NodeKind : std::uint8_t {
    Const,          // text: the value
    Column,         // index: column position
    CastColon,      // kids[0] operand; sub: CastFamily; the "::" cast of a computed value
    CastAs,         // kids[0] operand; text: upper-cased type name
    TextSearch,     // kids: document, query, phrase document
    JsonPathText,   // kids: document, path (a text array)
    JsonPath,       // kids: document, path (a text array)
    JsonMemberText, // kids: document, key or position; sub: JsonOperand
    JsonArrow,      // kids: document, key or position; sub: JsonOperand
    Concat,         // kids: pieces
    CaseSimple,     // kids: operand, (value, result)..., [else]; sub: 1 when an ELSE is present
    CaseSearched,   // kids: (condition, result)..., [else]; sub: 1 when an ELSE is present
    Call,           // fn; kids: compiled arguments; texts: trimmed argument texts
    Arith,          // kids: operands; ops: operators
    Not,            // kids[0]
    And,            // kids[0], kids[1]
    Or,             // kids[0], kids[1]
    IsTest,         // kids[0]; sub: IsKind
    Distinct,       // kids[0], kids[1]; negated: IS NOT DISTINCT FROM
    Between,        // kids: value, low, high; negated
    In,             // kids: value, items...; negated
    Like,           // kids: value, pattern; negated; fold
    Compare,        // kids: left, right; sub: CompareOp
    RegexMatch,     // kids: value, pattern; negated; fold; regex: the literal pattern compiled
    Quantified,     // kids: value, array or ARRAY[...] items; sub: CompareOp; negated: ALL;
                    // fold: the items are listed (ARRAY[...]) rather than one array value
    Subscript,      // kids: array, position [, upper position]; fold: a slice [lower:upper]
    FullTextMatch,  // kids: the column read (none: no such column); texts: the search words
};

// What the right operand of -> and ->> is: a key (a text) or an array position (an integer).
enum class JsonOperand : std::uint8_t { Key, Index };
enum class CastFamily : std::uint8_t { Integer, Float, Boolean, Text, Other };
enum class IsKind : std::uint8_t { NotTrue, NotFalse, True, False, NotNull, Null };
enum class CompareOp : std::uint8_t { Ge, Le, Ne, Eq, Gt, Lt };

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Node {
    NodeKind kind = NodeKind::Const;
    std::uint8_t sub = 0;
    bool negated = false;
    bool fold = false;
    bool boolean = false;  // statically known to yield a boolean
    // The type the expression yields whatever the row, found when it compiles; none for a
    // quoted literal of no declared type (read as the type it meets) or where nothing is known.
    std::optional<ValueType> type;
    std::size_t index = 0;
    const FunctionDef* fn = nullptr;
    std::string text;
    std::vector<std::string> texts;
    std::vector<char> ops;
    std::vector<NodePtr> kids;
    std::shared_ptr<const Regex> regex;
};

// What one evaluation sees: the row and the table that describes it.
struct EvalEnv {
    std::span<const Value> row;
    const TableDef* table = nullptr;
    // The engine, for functions that read or change engine state (sequences); null where the
    // caller evaluates without one, and such functions then fail.
    Engine* engine = nullptr;
};

std::string eval_node(const Node& node, const EvalEnv& env);

}  // namespace expr
}  // namespace kivdb
