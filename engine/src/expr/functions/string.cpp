// String functions. Positions and lengths count characters, not bytes; a NULL argument gives
// NULL (strict rows) except where CONCAT-like functions skip NULLs.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/char_padding.h"
#include "core/number_text.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "crypto/md5.h"
#include "expr/datetime_core.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/bytea_text.h"
#include "expr/functions/function_table.h"
#include "expr/functions/quoted_literal.h"
#include "expr/functions/unicode_text.h"
#include "expr/regex_match.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

using fn::decode_utf8;
using fn::encode_utf8;

// The rows of these two are strict, so neither tests for NULL. Functions whose rows lack that flag
// test for it themselves.
std::string fn_upper(const CallArgs& a) { return fn::upper_text(a.value(0)); }
std::string fn_lower(const CallArgs& a) { return fn::lower_text(a.value(0)); }
// A byte string counts its bytes, a text its characters.
std::string fn_char_length(const CallArgs& a) {
    // The byte-string test comes first because such a value is held in its "\x" form: counting
    // characters there would give 6 for the two bytes of \x0102.
    if (fn::is_bytea_argument(a, 0)) return std::to_string(fn::bytea_length(a.value(0)));
    // A char(n)'s padding blanks are not part of its value.
    const expr::Node* node = a.argument_node(0);
    // The node may be null, so that is tested before its type is read. Without a node the text is
    // counted as it stands, blanks included.
    if (node != nullptr && node->type == ValueType::Char) {
        return std::to_string(fn::char_count(without_blank_padding(a.value(0))));
    }
    return std::to_string(fn::char_count(a.value(0)));
}
std::string fn_octet_length(const CallArgs& a) {
    // As in fn_char_length, a byte string must not be measured by its written form, which is
    // longer than its bytes.
    if (fn::is_bytea_argument(a, 0)) return std::to_string(fn::bytea_length(a.value(0)));
    // The string's size is its byte count, so 'é' in UTF-8 gives 2 where CHAR_LENGTH gives 1.
    // There is no char(n) branch here: blanks that the value carries are counted.
    return std::to_string(a.value(0).size());
}

std::string fn_reverse(const CallArgs& a) {
    // The order is turned round by code point; reversing the bytes would break up multi-byte
    // sequences.
    auto cps = decode_utf8(a.value(0));
    std::reverse(cps.begin(), cps.end());
    return encode_utf8(cps);
}

std::string fn_initcap(const CallArgs& a) {
    std::string out;
    // True at the start of the text and again after a character that is neither letter nor digit,
    // so punctuation opens a new word just as a blank does.
    bool word_start = true;
    for (const char32_t cp : decode_utf8(a.value(0))) {
        // A digit cannot be capitalised but still uses up the word start, since it falls to the
        // second branch: o'NEIL 2ND becomes O'Neil 2nd, with the n after the 2 kept small.
        if (word_start && fn::is_letter(cp)) {
            fn::append_upper(out, cp);
            word_start = false;
        } else if (fn::is_alphanumeric(cp)) {
            fn::append_lower(out, cp);
            word_start = false;
        } else {
            fn::append_utf8(out, cp);
            word_start = true;
        }
    }
    return out;
}

// An argument as concat shows it: a boolean as t or f, an interval in words, as their text
// output reads.
std::string shown_argument(const CallArgs& a, std::size_t i) {
    // A NULL has to come through here still readable as NULL, because both callers test this
    // result and not the argument itself.
    return fn::boolean_letter(a, i, presented_value_text(a.value(i)));
}

std::string fn_concat(const CallArgs& a) {
    std::string out;
    for (std::size_t i = 0; i < a.count(); ++i) {
        const std::string v = shown_argument(a, i);
        // NULL adds nothing, so CONCAT of NULLs alone, or of no arguments, is the empty text and
        // not NULL.
        if (!is_null_text(v)) out += v;
        // Tested after each append, so a long argument list stops at the first argument that
        // passes the limit instead of building the whole text.
        if (out.size() > fn::kMaxResultBytes) return fn::too_large_error();
    }
    return out;
}

std::string fn_concat_ws(const CallArgs& a) {
    const std::string sep = a.value(0);
    // A NULL separator makes the whole result NULL, whereas a NULL among the later arguments is
    // only left out, together with its separator.
    if (is_null_text(sep)) return null_text();
    std::string out;
    // Testing out.empty() instead would lose a separator: an empty first value still counts as a
    // value, so CONCAT_WS(',', '', 'a') is ',a', while CONCAT_WS(',', NULL, 'a') is 'a'.
    bool first = true;
    for (std::size_t i = 1; i < a.count(); ++i) {
        const std::string v = shown_argument(a, i);
        if (is_null_text(v)) continue;
        if (!first) out += sep;
        out += v;
        first = false;
        if (out.size() > fn::kMaxResultBytes) return fn::too_large_error();
    }
    return out;
}

// --- substrings -----------------------------------------------------------------------------

// Characters start .. start+length-1 (1-based) of the text, clipped to it; start may be zero
// or negative, as in PostgreSQL, so SUBSTR('hello', 0, 2) is 'h'.
std::string substring_chars(std::string_view text, std::int64_t start,
                            std::optional<std::int64_t> length) {
    // Positions before the text use up length without giving characters. For 'hello' with start -1
    // and length 4, end is min(6, 3) = 3 and first is 1, so the result is 'he'.
    const auto cps = decode_utf8(text);
    const auto size = static_cast<std::int64_t>(cps.size());
    std::int64_t end = size + 1;  // one past the last character taken, 1-based
    if (length) {
        // start + length cannot overflow unless start is positive.
        const bool beyond = start > 0 && *length > std::numeric_limits<std::int64_t>::max() - start;
        // When the sum would overflow, end simply stays one past the text: a length that large
        // reaches beyond the last character anyway.
        if (!beyond) end = std::min(end, start + *length);
    }
    const std::int64_t first = std::max<std::int64_t>(start, 1);
    // Covers a zero length, a range wholly before the text and a start past its end. It also keeps
    // the two subtractions below from going negative, which the casts to size_t would turn into
    // huge values.
    if (first >= end || first > size) return {};
    return encode_utf8(cps, static_cast<std::size_t>(first - 1),
                       static_cast<std::size_t>(end - first));
}

std::string negative_length_error() {
    return make_error_text("negative substring length not allowed");
}

std::string fn_substr(const CallArgs& a) {
    std::int64_t start = 1;
    if (a.count() > 1) {
        auto s = fn::int_arg(a, 1);
        // A failed int_arg carries the text to answer, so it is passed on unchanged; the other
        // callers of int_arg do the same.
        if (!s) return s.error();
        start = *s;
    }
    std::optional<std::int64_t> length;
    if (a.count() > 2) {
        auto l = fn::int_arg(a, 2);
        if (!l) return l.error();
        // Refused here and in fn_substring, so substring_chars never gets a negative length. Its
        // overflow test relies on that: a negative start plus a negative length could overflow
        // too.
        if (*l < 0) return negative_length_error();
        length = *l;
    }
    return substring_chars(a.value(0), start, length);
}

// Evaluates one piece of raw argument text as an integer. The Error holds the finished answer of
// the call, which may be an error text or NULL, so the caller returns it as it is.
Result<std::int64_t> eval_int_piece(const CallArgs& a, std::string_view text) {
    const std::string v = fn::eval_piece(a, text);
    if (is_error_text(v)) return Error{v};
    if (const auto n = parse_int64_literal(trim(v))) return *n;
    // NULL travels in the Error as well: SUBSTRING(s FROM NULL) thereby answers NULL through the
    // same path as a failure.
    if (is_null_text(v)) return Error{null_text()};
    return Error{make_error_text("invalid input syntax for type bigint: \"" + v + "\"")};
}

// The first match of `pattern` in `subject`: its first group when the pattern has one, NULL
// when nothing matches.
std::string substring_matching(const std::string& subject, const std::string& pattern) {
    // The pattern comes straight from evaluation, so its NULL or error becomes the result before
    // anything is compiled.
    if (is_null_text(pattern) || is_error_text(pattern)) return pattern;
    auto regex = Regex::compile(pattern, false);
    if (!regex) return make_error_text(regex.error());
    const auto m = regex->find(subject, 0);
    if (!m) return null_text();
    // Entry 0 is the whole match and entry 1 the first group: on 'foobar' the pattern 'o.b' gives
    // 'oob', but 'o(.)b' gives 'o'.
    const auto& part = m->size() > 1 ? (*m)[1] : (*m)[0];
    // A group can exist in the pattern and still take no part in the match; it then has no
    // position, and the result is NULL.
    return part ? subject.substr(part->first, part->second - part->first) : null_text();
}

// SUBSTRING(s FROM start [FOR length]), SUBSTRING(s FOR length) or SUBSTRING(s, start [, length]).
std::string fn_substring(const CallArgs& a) {
    const std::string_view args = a.source();
    // Upper-casing only ASCII letters leaves the length alone, so an offset found in `upper` is
    // valid in `args`. The pieces are cut from `args`, where literals keep their case.
    const std::string upper = to_upper_ascii(args);
    const TopLevelMap top(args);
    std::string_view subject_text;
    std::string_view start_text;
    std::string_view length_text;
    const auto from = top.find(upper, " FROM ");
    const auto for_pos = top.find(upper, " FOR ");
    if (from || for_pos) {
        // The subject ends at FROM when there is one, else at FOR. The 6 and 5 added below are the
        // lengths of " FROM " and " FOR ", blanks included.
        const std::size_t subject_end = from ? *from : *for_pos;
        subject_text = args.substr(0, subject_end);
        if (from) {
            const std::size_t start_end = for_pos && *for_pos > *from ? *for_pos : args.size();
            start_text = args.substr(*from + 6, start_end - *from - 6);
        }
        if (for_pos) length_text = args.substr(*for_pos + 5);
    } else {
        const auto pieces = split_top_level_commas(args);
        // The row accepts a single argument because the keyword forms may hold no comma, so the
        // comma form has to count its pieces itself; one piece alone answers NULL.
        if (pieces.size() < 2) return null_text();
        subject_text = pieces[0];
        start_text = pieces[1];
        if (pieces.size() > 2) length_text = pieces[2];
    }
    const std::string subject = fn::eval_piece(a, subject_text);
    // The row is not strict, so NULL is handled here. The start and length pieces are not
    // evaluated when the subject already settles the answer.
    if (is_error_text(subject) || is_null_text(subject)) return subject;
    // SUBSTRING(s FROM 'pattern'): the part the regular expression matches.
    if (from && !for_pos && trim(start_text).starts_with('\'')) {
        // The choice rests on how the start is written, not on its value: only a piece that opens
        // with a quote, with no FOR present, is taken as a pattern. Everything else is read as an
        // integer below.
        return substring_matching(subject, fn::eval_piece(a, start_text));
    }
    std::int64_t start = 1;
    // Empty in the FOR-only form, where start keeps its default of 1: SUBSTRING('hello' FOR 2) is
    // 'he'.
    if (!trim(start_text).empty()) {
        auto s = eval_int_piece(a, start_text);
        if (!s) return s.error();
        start = *s;
    }
    std::optional<std::int64_t> length;
    // With no length piece the optional stays empty, which substring_chars takes as "up to the end
    // of the text".
    if (!trim(length_text).empty()) {
        auto l = eval_int_piece(a, length_text);
        if (!l) return l.error();
        if (*l < 0) return negative_length_error();
        length = *l;
    }
    return substring_chars(subject, start, length);
}

// LEFT and RIGHT: a negative count takes all but that many characters from the other end.
std::string fn_left_right(const CallArgs& a, bool left) {
    auto n = fn::int_arg(a, 1);
    if (!n) return n.error();
    const auto cps = decode_utf8(a.value(0));
    const auto size = static_cast<std::int64_t>(cps.size());
    // The result lies between 0 and size, so cps.size() - count below cannot wrap. With -2 on
    // 'hello' take is 3: LEFT gives 'hel' and RIGHT gives 'llo'.
    std::int64_t take = *n >= 0 ? std::min(*n, size) : std::max<std::int64_t>(size + *n, 0);
    if (*n == std::numeric_limits<std::int64_t>::min()) take = 0;
    const auto count = static_cast<std::size_t>(take);
    return left ? encode_utf8(cps, 0, count) : encode_utf8(cps, cps.size() - count, count);
}

std::string fn_left(const CallArgs& a) { return fn_left_right(a, true); }
std::string fn_right(const CallArgs& a) { return fn_left_right(a, false); }

// POSITION(sub IN s): the 1-based character position of the first occurrence, 0 when none.
std::string fn_position(const CallArgs& a) {
    const std::string_view args = a.source();
    const std::string upper = to_upper_ascii(args);
    const auto in = TopLevelMap(args).find(upper, " IN ");
    // Without a top-level IN the call answers "0", as for text not found, and nothing is
    // evaluated.
    if (!in) return "0";
    const std::string sub = fn::eval_piece(a, args.substr(0, *in));
    // Either side may be NULL, as the row is not strict; the text is evaluated only once the part
    // sought has proved usable.
    if (is_error_text(sub) || is_null_text(sub)) return sub;
    const std::string text = fn::eval_piece(a, args.substr(*in + 4));
    if (is_error_text(text) || is_null_text(text)) return text;
    const std::size_t at = text.find(sub);
    if (at == std::string::npos) return "0";
    // find works in bytes, so the characters before the match are counted to get the position: 'b'
    // in 'éb' is found at byte 2, one character precedes it, and the answer is 2. An empty `sub`
    // is found at byte 0 and answers 1.
    return std::to_string(fn::char_count(std::string_view(text).substr(0, at)) + 1);
}

std::string fn_strpos(const CallArgs& a) {
    const std::string text = a.value(0);
    // The same byte search and character count as in POSITION, but on ordinary arguments: the text
    // comes first here and the part sought second.
    const std::size_t at = text.find(a.value(1));
    if (at == std::string::npos) return "0";
    return std::to_string(fn::char_count(std::string_view(text).substr(0, at)) + 1);
}

// --- trimming -------------------------------------------------------------------------------

enum class TrimSide : std::uint8_t { Both, Leading, Trailing };

std::string trim_chars(std::string_view text, std::string_view set, TrimSide side) {
    // Text and set are both compared as code points; by bytes, a set holding one multi-byte
    // character could strip part of another. The order and repetition of characters in the set do
    // not matter.
    const auto cps = decode_utf8(text);
    const auto members = decode_utf8(set);
    const auto in_set = [&](char32_t cp) {
        return std::find(members.begin(), members.end(), cp) != members.end();
    };
    std::size_t begin = 0;
    std::size_t end = cps.size();
    // The front is trimmed first and the back stops at `begin`, so a text made up wholly of set
    // characters ends with begin == end and gives an empty result.
    if (side != TrimSide::Trailing) {
        while (begin < end && in_set(cps[begin])) ++begin;
    }
    if (side != TrimSide::Leading) {
        while (end > begin && in_set(cps[end - 1])) --end;
    }
    return encode_utf8(cps, begin, end - begin);
}

std::string trim_with(const CallArgs& a, TrimSide side) {
    // LTRIM, RTRIM and BTRIM without a set remove blanks only; TRIM(s) in fn_trim removes white
    // space instead.
    const std::string set = a.count() > 1 ? a.value(1) : std::string(" ");
    return trim_chars(a.value(0), set, side);
}

std::string fn_ltrim(const CallArgs& a) { return trim_with(a, TrimSide::Leading); }
std::string fn_rtrim(const CallArgs& a) { return trim_with(a, TrimSide::Trailing); }
std::string fn_btrim(const CallArgs& a) { return trim_with(a, TrimSide::Both); }

// TRIM(s) removes white space at both ends; TRIM([BOTH|LEADING|TRAILING] [chars] FROM s)
// removes the given characters (a blank when none are named).
std::string fn_trim(const CallArgs& a) {
    const std::string_view args = a.source();
    const std::string upper = to_upper_ascii(args);
    const TopLevelMap top(args);
    std::optional<std::size_t> from = top.find(upper, " FROM ");
    std::size_t from_len = 6;
    // TRIM(FROM s) has nothing before the keyword, so the search for " FROM " with its leading
    // blank misses it. The match is then at 0 and one byte shorter, and from_len keeps the cut
    // below right for both.
    if (!from && upper.starts_with("FROM ")) {
        from = 0;
        from_len = 5;
    }
    // Without FROM the whole argument text is one expression; the qualified call to trim works on
    // white space, not on a character set.
    if (!from) {
        const std::string v = fn::eval_piece(a, args);
        if (is_error_text(v) || is_null_text(v)) return v;
        return std::string(kivdb::trim(v));
    }
    std::string_view head = trim(args.substr(0, *from));
    TrimSide side = TrimSide::Both;
    static constexpr std::pair<std::string_view, TrimSide> kSides[] = {
        {"BOTH", TrimSide::Both}, {"LEADING", TrimSide::Leading}, {"TRAILING", TrimSide::Trailing}};
    for (const auto& [word, s] : kSides) {
        // The word must end where the keyword does: in TRIM(both_chars FROM s) the underscore
        // after "both" is a word byte, so the name stays whole as the expression for the
        // characters.
        if (istarts_with_ascii(head, word) &&
            (head.size() == word.size() || !is_word_byte(head[word.size()]))) {
            side = s;
            head = trim(head.substr(word.size()));
            break;
        }
    }
    std::string set = " ";
    // What is left of the head after the side word is an expression for the characters. When
    // nothing is left, as in TRIM(LEADING FROM s), the set stays a single blank.
    if (!head.empty()) {
        set = fn::eval_piece(a, head);
        if (is_error_text(set) || is_null_text(set)) return set;
    }
    const std::string v = fn::eval_piece(a, args.substr(*from + from_len));
    if (is_error_text(v) || is_null_text(v)) return v;
    return trim_chars(v, set, side);
}

// --- building -------------------------------------------------------------------------------

std::string fn_repeat(const CallArgs& a) {
    auto n = fn::int_arg(a, 1);
    if (!n) return n.error();
    const std::string s = a.value(0);
    // The empty-text test must come before the next line, which divides by the size.
    if (*n <= 0 || s.empty()) return {};
    // Dividing the limit avoids a product that could overflow. With a limit of 10 bytes and a text
    // of 3, 10 / 3 allows 3 copies (9 bytes) and refuses 4.
    if (static_cast<std::uint64_t>(*n) > fn::kMaxResultBytes / s.size())
        return fn::too_large_error();
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(*n));
    for (std::int64_t i = 0; i < *n; ++i) out += s;
    return out;
}

// LPAD and RPAD: fill to n characters, cutting a longer text to its first n.
std::string pad(const CallArgs& a, bool left) {
    auto n = fn::int_arg(a, 1);
    if (!n) return n.error();
    if (*n <= 0) return {};
    // A UTF-8 character takes at most 4 bytes, so a count within a quarter of the byte limit keeps
    // the result under it whatever the fill is.
    if (static_cast<std::uint64_t>(*n) > fn::kMaxResultBytes / 4) return fn::too_large_error();
    const auto want = static_cast<std::size_t>(*n);
    const auto cps = decode_utf8(a.value(0));
    // A text that is already long enough is cut at its end by LPAD as well as RPAD: LPAD('hello',
    // 3) is 'hel'.
    if (cps.size() >= want) return encode_utf8(cps, 0, want);
    const auto fill = decode_utf8(a.count() > 2 ? a.value(2) : blank_text());
    // An empty fill cannot lengthen anything, and the modulo below would divide by zero, so the
    // text is returned unpadded.
    if (fill.empty()) return encode_utf8(cps);
    std::string padding;
    // The fill starts from its first character on either side and may stop partway: LPAD('hi', 5,
    // 'xy') needs 3 characters, x, y, x, and gives 'xyxhi'.
    for (std::size_t i = 0; i < want - cps.size(); ++i)
        fn::append_utf8(padding, fill[i % fill.size()]);
    return left ? padding + encode_utf8(cps) : encode_utf8(cps) + padding;
}

std::string fn_lpad(const CallArgs& a) { return pad(a, true); }
std::string fn_rpad(const CallArgs& a) { return pad(a, false); }

std::string fn_replace(const CallArgs& a) {
    const std::string s = a.value(0);
    const std::string from = a.value(1);
    const std::string to = a.value(2);
    // An empty `from` would match at the same place again and again, with `pos` never moving on.
    if (from.empty()) return s;
    std::string out;
    std::size_t pos = 0;
    // The search goes on in the source after each match, so inserted text is not searched again
    // and matches do not overlap: REPLACE('aaa', 'aa', 'b') is 'ba'.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, pos)) {
        out.append(s, pos, at - pos);
        out += to;
        pos = at + from.size();
        if (out.size() > fn::kMaxResultBytes) return fn::too_large_error();
    }
    out.append(s, pos);
    return out;
}

std::string fn_translate(const CallArgs& a) {
    const auto from = decode_utf8(a.value(1));
    const auto to = decode_utf8(a.value(2));
    std::string out;
    for (const char32_t cp : decode_utf8(a.value(0))) {
        // The first occurrence in `from` decides, so a character repeated there has no effect the
        // second time.
        const auto it = std::find(from.begin(), from.end(), cp);
        if (it == from.end()) {
            fn::append_utf8(out, cp);
            continue;
        }
        const auto index = static_cast<std::size_t>(it - from.begin());
        // A character of `from` with no partner in `to` is dropped: TRANSLATE('cabbage', 'abg',
        // 'xy') is 'cxyyxe', the g having index 2 in a list of 2.
        if (index < to.size()) fn::append_utf8(out, to[index]);
    }
    return out;
}

// SPLIT_PART: field n counted from 1, or from the end when negative.
std::string fn_split_part(const CallArgs& a) {
    auto n = fn::int_arg(a, 2);
    if (!n) return n.error();
    if (*n == 0) return make_error_text("field position must not be zero");
    const std::string s = a.value(0);
    const std::string delim = a.value(1);
    // The fields are views into `s`, which must outlive them; the chosen one is copied into a
    // string on return.
    std::vector<std::string_view> fields;
    if (delim.empty()) {
        // An empty delimiter splits nothing, so the whole text is the one field, reached by 1 or
        // -1. It cannot go to the loop, where `pos` would not advance.
        fields.emplace_back(s);
    } else {
        std::size_t pos = 0;
        for (std::size_t at = s.find(delim); at != std::string::npos; at = s.find(delim, pos)) {
            fields.push_back(std::string_view(s).substr(pos, at - pos));
            pos = at + delim.size();
        }
        // The rest after the last delimiter is a field even when empty, so there is one field more
        // than delimiters and `count` is at least 1.
        fields.push_back(std::string_view(s).substr(pos));
    }
    const auto count = static_cast<std::int64_t>(fields.size());
    // For 'a,b,c' count is 3: -1 gives index 2, 'c', and -4 gives -1, which like a field past the
    // end answers the empty text.
    const std::int64_t index = *n > 0 ? *n - 1 : (*n < -count ? -1 : count + *n);
    if (index < 0 || index >= count) return {};
    return std::string(fields[static_cast<std::size_t>(index)]);
}

std::string fn_chr(const CallArgs& a) {
    auto n = fn::int_arg(a, 0);
    if (!n) return n.error();
    if (*n < 0) return make_error_text("character number must be positive");
    if (*n == 0) return make_error_text("null character not permitted");
    // The range is tested before the cast to 32 bits, which would otherwise wrap: 4294967361 would
    // turn into 65 and give 'A'.
    if (*n > 0x10FFFF) {
        return make_error_text("requested character too large for encoding: " + std::to_string(*n));
    }
    const auto cp = static_cast<char32_t>(*n);
    // A number within range can still be no character of its own, such as the surrogate 0xD800,
    // which UTF-8 does not encode.
    if (!fn::is_scalar_value(cp)) {
        return make_error_text("requested character not valid for encoding: " + std::to_string(*n));
    }
    std::string out;
    fn::append_utf8(out, cp);
    return out;
}

std::string fn_ascii(const CallArgs& a) {
    const auto cps = decode_utf8(a.value(0));
    // The answer is the first code point, not limited to ASCII: 'é' as one code point gives 233.
    // An empty text gives 0.
    return cps.empty() ? "0" : std::to_string(static_cast<std::uint32_t>(cps.front()));
}

// A byte string's digest is of its bytes, not of its "\x" form.
std::string fn_md5(const CallArgs& a) { return md5_hex(fn::argument_bytes(a, 0)); }

std::string fn_starts_with(const CallArgs& a) {
    // Bytes are compared, so case matters, and an empty prefix is true for any text.
    return a.value(0).starts_with(a.value(1)) ? "t" : "f";
}

// --- FORMAT ---------------------------------------------------------------------------------

std::string quote_identifier(std::string_view v) {
    // Capitals are not plain, since PostgreSQL folds an unquoted name to lower case: Total must
    // come out as "Total" to keep its case. An empty name or a leading digit also needs quotes.
    const bool plain =
        !v.empty() && !is_ascii_digit(v.front()) && std::all_of(v.begin(), v.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '_';
        });
    if (plain) return std::string(v);
    std::string out = "\"";
    for (const char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// FORMAT(fmt, args...): %s, %I and %L take the next argument in turn; %% is a percent sign.
std::string fn_format(const CallArgs& a) {
    const std::string fmt = a.value(0);
    if (is_null_text(fmt)) return fmt;
    std::string out;
    // Argument 0 is the format itself, so the values start at 1.
    std::size_t next = 1;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        // Working by bytes is enough: '%' never occurs inside a multi-byte UTF-8 sequence, so such
        // characters are copied through whole.
        if (fmt[i] != '%') {
            out += fmt[i];
            continue;
        }
        if (i + 1 >= fmt.size()) return make_error_text("unterminated format() type specifier");
        const char spec = fmt[++i];
        if (spec == '%') {
            out += '%';
            continue;
        }
        if (spec != 's' && spec != 'I' && spec != 'L') {
            return make_error_text("unrecognized format() type specifier \"" +
                                   std::string(1, spec) + "\"");
        }
        // Reached only by a specifier that takes a value, so %% needs no argument. Arguments left
        // over at the end are ignored.
        if (next >= a.count()) return make_error_text("too few arguments for format()");
        const std::string v = a.value(next++);
        const bool null = is_null_text(v);
        if (spec == 's') {
            // A NULL still uses up its argument but writes nothing: FORMAT('%s-%s', NULL, 'a') is
            // '-a'.
            if (!null) out += v;
        } else if (spec == 'I') {
            if (null)
                return make_error_text("null values cannot be formatted as an SQL identifier");
            out += quote_identifier(v);
        } else {
            // A NULL is written as the word, so that the text reads as SQL.
            out += null ? std::string("NULL") : fn::quote_sql_literal(v);
        }
        if (out.size() > fn::kMaxResultBytes) return fn::too_large_error();
    }
    return out;
}

constexpr std::uint8_t kStrict = kFnStrict;

// The flags must match how a function reads its arguments. Those that parse a.source() carry
// kFnRawArgs and those that give NULL a meaning of their own carry 0; making either kind strict
// would cut off their own NULL handling.
constexpr FunctionDef kRows[] = {
    {"UPPER", 1, 1, kStrict, FunctionForm::Call, &fn_upper, returns("text", "text")},
    {"LOWER", 1, 1, kStrict, FunctionForm::Call, &fn_lower, returns("text", "text")},
    {"LENGTH", 1, 1, kStrict, FunctionForm::Call, &fn_char_length, returns("text", "integer")},
    {"CHAR_LENGTH", 1, 1, kStrict, FunctionForm::Call, &fn_char_length, returns("text", "integer")},
    {"CHARACTER_LENGTH", 1, 1, kStrict, FunctionForm::Call, &fn_char_length,
     returns("text", "integer")},
    {"OCTET_LENGTH", 1, 1, kStrict, FunctionForm::Call, &fn_octet_length,
     returns("text", "integer")},
    {"TRIM", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_trim, returns("text", "text")},
    {"CONCAT", 0, kVariadic, 0, FunctionForm::Call, &fn_concat, returns("any", "text")},
    {"SUBSTRING", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_substring,
     returns("text,integer,integer", "text")},
    {"INITCAP", 1, 1, kStrict, FunctionForm::Call, &fn_initcap, returns("text", "text")},
    {"LTRIM", 1, 2, kStrict, FunctionForm::Call, &fn_ltrim, returns("text;text,text", "text")},
    {"RTRIM", 1, 2, kStrict, FunctionForm::Call, &fn_rtrim, returns("text;text,text", "text")},
    {"BTRIM", 1, 2, kStrict, FunctionForm::Call, &fn_btrim, returns("text;text,text", "text")},
    {"SUBSTR", 2, 3, kStrict, FunctionForm::Call, &fn_substr,
     returns("text,integer;text,integer,integer", "text")},
    {"POSITION", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_position,
     returns("text,text", "integer")},
    {"STRPOS", 2, 2, kStrict, FunctionForm::Call, &fn_strpos, returns("text,text", "integer")},
    {"SPLIT_PART", 3, 3, kStrict, FunctionForm::Call, &fn_split_part,
     returns("text,text,integer", "text")},
    {"REPEAT", 2, 2, kStrict, FunctionForm::Call, &fn_repeat, returns("text,integer", "text")},
    {"REVERSE", 1, 1, kStrict, FunctionForm::Call, &fn_reverse, returns("text", "text")},
    {"LEFT", 2, 2, kStrict, FunctionForm::Call, &fn_left, returns("text,integer", "text")},
    {"RIGHT", 2, 2, kStrict, FunctionForm::Call, &fn_right, returns("text,integer", "text")},
    {"CHR", 1, 1, kStrict, FunctionForm::Call, &fn_chr, returns("integer", "text")},
    {"ASCII", 1, 1, kStrict, FunctionForm::Call, &fn_ascii, returns("text", "integer")},
    {"MD5", 1, 1, kStrict, FunctionForm::Call, &fn_md5, returns("text", "text")},
    {"FORMAT", 1, kVariadic, 0, FunctionForm::Call, &fn_format, returns("text", "text")},
    {"REPLACE", 3, 3, kStrict, FunctionForm::Call, &fn_replace, returns("text,text,text", "text")},
    {"CONCAT_WS", 1, kVariadic, 0, FunctionForm::Call, &fn_concat_ws, returns("text,any", "text")},
    {"TRANSLATE", 3, 3, kStrict, FunctionForm::Call, &fn_translate,
     returns("text,text,text", "text")},
    {"LPAD", 2, 3, kStrict, FunctionForm::Call, &fn_lpad,
     returns("text,integer;text,integer,text", "text")},
    {"RPAD", 2, 3, kStrict, FunctionForm::Call, &fn_rpad,
     returns("text,integer;text,integer,text", "text")},
    {"STARTS_WITH", 2, 2, kStrict, FunctionForm::Call, &fn_starts_with,
     returns("text,text", "boolean")},
};

}  // namespace

// The rows are constexpr at namespace scope, so the span stays valid for the whole run.
std::span<const FunctionDef> string_functions() { return kRows; }

}  // namespace kivdb
