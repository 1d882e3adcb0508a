// The expression compiler: turns expression text into a Node tree once, against one table.
//
// Compilation follows the evaluator's chain of text tests in its fixed order; each step is a
// recogniser that either claims the text (and compiles the pieces it cuts out) or declines.
// Only value-dependent work is left for evaluation time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/scanners.h"
#include "core/table_store.h"
#include "expr/expr_node.h"

namespace kivdb::expr {

// Deeper nesting than this compiles to an error text instead of recursing further.
inline constexpr int kMaxExprDepth = 100;
// Upper bound of distinct subexpressions compiled for one expression text.
inline constexpr std::size_t kMaxExprNodes = 20000;

// The text being compiled, as every recogniser sees it.
struct Subject {
    std::string_view text;  // trimmed
    std::string upper;      // ASCII upper-cased copy of `text`
    TopLevelMap top;        // top-level positions of `text`
    int depth = 0;

    Subject(std::string_view trimmed, int nesting);
};

class Compiler {
  public:
    explicit Compiler(const TableDef& table) : table_(table) {}

    NodePtr compile(std::string_view text, int depth = 0);
    const TableDef& table() const { return table_; }

  private:
    NodePtr compile_uncached(std::string_view trimmed, int depth);
    // The node with its static type, or the error of a literal it compares that does not read
    // in the type it meets.
    NodePtr typed(NodePtr node);

    const TableDef& table_;
    std::unordered_map<std::string, NodePtr> memo_;
};

NodePtr make_const(std::string value, bool boolean = false);
NodePtr make_error(std::string_view message);
// The failure of a text no compile step reads: PostgreSQL's "column \"x\" does not exist" when
// it is a name (or t.x), else the whole text named.
std::string unknown_expression_message(std::string_view text);
NodePtr make_node(NodeKind kind, std::vector<NodePtr> kids, bool boolean = false);

// Recognisers. Each returns nullptr when the text is not its form.
using CompileStep = NodePtr (*)(Compiler& compiler, const Subject& subject);

NodePtr compile_or(Compiler& c, const Subject& s);
NodePtr compile_and(Compiler& c, const Subject& s);
NodePtr compile_not(Compiler& c, const Subject& s);
NodePtr compile_distinct(Compiler& c, const Subject& s);
NodePtr compile_is_test(Compiler& c, const Subject& s);
NodePtr compile_between(Compiler& c, const Subject& s);
NodePtr compile_in(Compiler& c, const Subject& s);
NodePtr compile_like(Compiler& c, const Subject& s);
NodePtr compile_comparison(Compiler& c, const Subject& s);
NodePtr compile_array_constructor(Compiler& c, const Subject& s);
NodePtr compile_subscript(Compiler& c, const Subject& s);
NodePtr compile_collate(Compiler& c, const Subject& s);
NodePtr compile_regex(Compiler& c, const Subject& s);
NodePtr compile_starts_with(Compiler& c, const Subject& s);
NodePtr compile_similar(Compiler& c, const Subject& s);
NodePtr compile_case(Compiler& c, const Subject& s);
NodePtr compile_cast_as(Compiler& c, const Subject& s);
NodePtr compile_json(Compiler& c, const Subject& s);
NodePtr compile_text_search(Compiler& c, const Subject& s);
NodePtr compile_vector_operator(Compiler& c, const Subject& s);
NodePtr compile_bitwise_and(Compiler& c, const Subject& s);
NodePtr compile_fulltext(Compiler& c, const Subject& s);
NodePtr compile_type_input_call(Compiler& c, const Subject& s);

// The operand of a cast to `type` (as cast_type_name gives it) compiled: an empty ARRAY[]
// cast to an array type is that type's empty array, which it has no element to tell.
NodePtr compile_cast_operand(Compiler& c, std::string_view operand, std::string_view type,
                             int depth);

// The type of a cast as the evaluator reads it: upper-cased, a pg_catalog prefix removed, and
// oid read as BIGINT.
std::string cast_type_name(std::string_view written);
// The n of a bounded character type (VARCHAR(n), CHAR(n), CHARACTER [VARYING](n), BPCHAR(n))
// in a cast type name; 0 for any other type. A cast cuts its text to n characters.
std::size_t bounded_text_length(std::string_view type);
// A cast to a catalog reference type (regclass, regtype, regnamespace) as a call of its
// lookup function; nullptr for any other type.
NodePtr compile_reference_cast(Compiler& c, std::string_view type, std::string_view operand,
                               int depth);
// operand::INTEGER (or BIGINT, as ::oid reads) over a reference cast whose values name OIDs
// ('integer'::regtype::oid): the OID the value stands for. Null for any other cast.
NodePtr compile_reference_oid_cast(Compiler& c, std::string_view type, std::string_view operand,
                                   int depth);

// Whether the "~" at `i` belongs to a text pattern comparison (~<~, ~<=~, ~>=~, ~>~) rather
// than being a regular-expression match.
bool is_pattern_comparison_tilde(std::string_view text, std::size_t i);

// Position of the first top-level " AND " that does not belong to a BETWEEN.
std::optional<std::size_t> find_logical_and(const Subject& s);
// Operands and one-character operators, alternating; empty when the text is not arithmetic.
std::vector<std::string_view> split_arith_terms(std::string_view text);

}  // namespace kivdb::expr
