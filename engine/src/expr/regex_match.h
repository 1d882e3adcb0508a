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

    enum class Op : std::uint8_t { Char, Any, Class, Split, Jump, Begin, End, Match };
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

    std::vector<Inst> program_;
    std::vector<CharClass> classes_;
    bool fold_ = false;

    friend class RegexCompiler;
};

}  // namespace kivdb
