// Building blocks of statement recognisers: keyword tests on the recogniser view (upper-cased,
// literals and comments blanked), written as template arguments so that a dispatch row reads
// as data: starts_any<"SET ", "RESET ">, mentions<"DBMS_LOB.READ(">.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "core/statement.h"
#include "core/statement_text.h"

namespace kivdb {

// A string literal usable as a template argument.
template <std::size_t N>
struct Keyword {
    char chars[N]{};
    constexpr Keyword(const char (&text)[N]) { std::copy_n(text, N, chars); }  // NOLINT
    constexpr std::string_view view() const { return {chars, N - 1}; }
};

// Whether the statement stores a body to run later (a routine, package, type, trigger, view
// or rule). A package name inside such a body is a call the body will make, not this
// statement's own business, so the package tests (mentions<>) pass these statements by.
bool defines_stored_body(std::string_view keys);

// U begins with one of the keywords.
template <Keyword... K>
bool starts_any(const Engine& /*engine*/, const Statement& s) {
    return (starts_with(s.keys, K.view()) || ...);
}

// U is exactly one of the keywords.
template <Keyword... K>
bool equals_any(const Engine& /*engine*/, const Statement& s) {
    return ((s.keys == K.view()) || ...);
}

// U contains one of the fragments.
template <Keyword... K>
bool contains_any(const Engine& /*engine*/, const Statement& s) {
    return (contains(s.keys, K.view()) || ...);
}

// U contains one of the fragments (a package call or feature phrase), and the statement
// does not define a stored body.
template <Keyword... K>
bool mentions(const Engine& /*engine*/, const Statement& s) {
    return (contains(s.keys, K.view()) || ...) && !defines_stored_body(s.keys);
}

// T holds a '(' with a ')' after it: an argument list to read.
bool has_argument_list(std::string_view text);

}  // namespace kivdb
