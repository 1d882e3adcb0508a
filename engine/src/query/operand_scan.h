// The operands around an operator in a statement's recognition copy (literals blanked, upper
// case): how far the expression a parameter is compared with, added to or listed beside
// reaches, so that the parameter can take that expression's type.
#pragma once

#include <cstddef>
#include <string_view>

namespace kivdb {

struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool empty() const { return begin >= end; }
};

// How much of an expression an operand takes: one primary (a name, literal, call or
// parenthesised group with its casts), or every operator that binds tighter than a comparison.
enum class OperandReach : bool { Primary, Arithmetic };

// The operand of `u` that ends at `end` (blanks before it skipped). It stops at an unmatched
// parenthesis, a comma, a comparison operator or a keyword (AND, WHERE, BETWEEN, …); with
// Primary also at any operator but ::. Empty when nothing operand-like is there.
TextSpan operand_ending_at(std::string_view u, std::size_t end, OperandReach reach);

// The operand of `u` that starts at `begin` (blanks skipped), reaching as above.
TextSpan operand_starting_at(std::string_view u, std::size_t begin, OperandReach reach);

// The operator or keyword token that ends at `end` / starts at `begin`, blanks skipped: a run
// of operator bytes, a word, or a single other byte ("(" or ","); empty at the text's edge.
TextSpan token_ending_at(std::string_view u, std::size_t end);
TextSpan token_starting_at(std::string_view u, std::size_t begin);

// The offset of the unmatched "(" that encloses `at`, if any.
std::size_t enclosing_paren(std::string_view u, std::size_t at);

}  // namespace kivdb
