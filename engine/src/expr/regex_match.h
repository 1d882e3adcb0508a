// Regular expressions for the "~" family of operators, matched in time linear in the text.
//
// A pattern compiles to a small instruction program that is run as a set of threads over the
// text, one step per character, with each instruction at most once per step (no
// backtracking): `(a*)*b` over a long run of a's costs the same as any other pattern of its
// size. The dialect is the common core of PostgreSQL's: anchors ^ $, groups ( ) and (?: ),
// alternation |, . * + ? {m} {m,} {m,n} (a trailing ? for a lazy form is accepted and changes
// nothing for a yes/no match), bracket classes with ranges, negation and [:name:] classes,
// and the escapes \d \w \s \D \W \S, \n \t and an escaped literal character. Matching works
// on Unicode scalar values; the `fold` form ignores the case of ASCII letters.
#pragma once

#include <optional>
#include <utility>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb {

class Regex {
  public:
    // The compiled pattern, or the error "invalid regular expression: <reason>".
    static Result<Regex> compile(std::string_view pattern, bool fold);

    // Whether the pattern matches somewhere in the text.
    bool search(std::string_view text) const;

    // A match as byte offsets into the text: [0] the whole match, [k] the k-th parenthesised
    // group (nothing for a group that took no part).
    using Span = std::pair<std::size_t, std::size_t>;
    using Groups = std::vector<std::optional<Span>>;
    // The leftmost match starting at or after byte `from`, its groups chosen as a backtracking
    // matcher would (greedy repetition, earlier alternatives first), still in linear time.
    std::optional<Groups> find(std::string_view text, std::size_t from = 0) const;
    // The number of parenthesised groups (not counting (?: ) ones).
    std::size_t group_count() const { return groups_; }

    // Save records the position in slot `a` (group k opens at 2k, closes at 2k + 1).
    enum class Op : std::uint8_t { Char, Any, Class, Split, Jump, Begin, End, Match, Save };
    struct Inst {
        Op op = Op::Match;
        std::uint32_t a = 0;  // the character, the class index, or a jump target
        std::uint32_t b = 0;  // the second target of a split
    };
    struct Range {
        std::uint32_t lo = 0;
        std::uint32_t hi = 0;
    };
    struct CharClass {
        std::vector<Range> ranges;
        bool negated = false;
    };

  private:
    bool class_matches(const CharClass& cls, std::uint32_t c) const;
    // Whether a character instruction takes the character.
    bool steps_over(const Inst& inst, std::uint32_t c) const;

    std::vector<Inst> program_;
    std::vector<CharClass> classes_;
    bool fold_ = false;
    std::size_t groups_ = 0;

    friend class RegexCompiler;
};

}  // namespace kivdb
