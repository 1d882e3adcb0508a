// Array values of expressions: texts in braces with elements joined by ",", such as {a,b,c}
// or {"a b",NULL}; ARRAY[...] constructors are read as arrays too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "expr/functions/function_table.h"

namespace kivdb::fn {

// An array as PostgreSQL's array input reads it: its elements in order, the last dimension
// fastest (a NULL element is kNullText, quotes and backslashes taken away), the length of
// each dimension ({} has none) and, when the text wrote them ([0:1]={a,b}), their lower bounds.
struct ArrayLiteral {
    std::vector<std::string> elements;
    std::vector<std::size_t> dimensions;
    std::vector<std::int64_t> lower_bounds;  // empty: every dimension starts at 1
};

// Reads an array text: bounds ([1:2]=) if written, braces, elements quoted or not, blanks
// around them, NULL, nested braces of matching lengths. Error "upper bound cannot be less than
// lower bound" for reversed bounds, "malformed array literal: \"<text>\"" for anything else.
Result<ArrayLiteral> read_array_literal(std::string_view text);
// PostgreSQL's output text of an array: {} when empty, bounds when one does not start at 1,
// braces by dimension, an element quoted
// (with \ before " and \) when it is empty, NULL in any case, or holds braces, quotes, commas,
// backslashes or blanks.
std::string write_array_literal(const ArrayLiteral& array);

// The elements of an array text, or nothing when the value is not one. A one-dimensional
// array's elements come unquoted; a deeper one's are its sub-arrays' texts.
std::optional<std::vector<std::string>> array_elements(std::string_view value);
// The text of a one-dimensional array of these elements, each quoted as array output quotes it
// (an element written in braces is a text like any other, written "{x}").
std::string array_text(const std::vector<std::string>& elements);
// The lower bound of an array text's first dimension: 1 when it wrote none or is no array.
std::int64_t first_lower_bound(std::string_view value);
// Whether the text is a catalog vector (int2vector, oidvector: numbers between blanks, as
// pg_index.indkey holds them; an empty text has none) rather than an array's text.
bool is_catalog_vector(std::string_view value);
// The subscript of an array text's first element: 0 for a catalog vector, whose subscripts
// start at 0 as PostgreSQL's do, else its first lower bound.
std::int64_t first_subscript(std::string_view value);
// The text of a one-dimensional array of these elements whose subscripts start at `lower`
// (written [lower:upper]= when that is not 1, as PostgreSQL writes it).
std::string array_text_from(const std::vector<std::string>& elements, std::int64_t lower);
// The text of an array one dimension deeper than `sub_arrays`, each of them (an array text) one
// row of its first dimension: {} when there are none.
std::string array_of_arrays(const std::vector<std::string>& sub_arrays);
// One piece of an array concatenation: an array text, or one element.
struct ArrayPiece {
    std::string text;
    bool element = false;
};
// The pieces joined into one array, as array_cat and || join them: one-dimensional arrays and
// elements into one list, whose subscripts start where the first non-empty array's did; arrays of N
// dimensions row by row, an array of N - 1 dimensions beside them as one row. Error "cannot
// concatenate incompatible arrays" for other shapes, "malformed array literal" for a piece that is
// no array.
Result<std::string> concatenate_arrays(const std::vector<ArrayPiece>& pieces);
// The count of all elements of an array text, every dimension's; nothing when it is no array.
std::optional<std::size_t> array_cardinality(std::string_view value);

// Every element of an array text (of all its dimensions, the last fastest, as unnest and ANY
// see them), or of a catalog vector (int2vector, oidvector: numbers separated by blanks, as
// pg_index.indkey holds them, none in an empty text); nothing when the value is neither.
std::optional<std::vector<std::string>> array_or_vector_elements(std::string_view value);

// An argument that may be written ARRAY[...] (its elements are evaluated) or evaluate to an
// array text. The argument's value (NULL or an error) when it is not an array.
struct ArrayArg {
    std::optional<std::vector<std::string>> elements;
    std::string value;
};
ArrayArg array_arg(const CallArgs& args, std::string_view piece);

}  // namespace kivdb::fn
