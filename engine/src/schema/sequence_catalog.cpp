// Sequence records: options, positioning and the arithmetic of NEXTVAL.
#include "schema/sequence_catalog.h"

#include <limits>

#include "core/scanners.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Builds sequence records from option text, computes their next value and writes them back out as
// SQL. The position is a pair: while is_called is false, last_value is still to be handed out;
// once true, it has been used. next_sequence_value changes nothing, so its caller must store the
// result. Restoring and comparing lists pair records by incarnation, so an equal name alone does
// not make two records the same sequence.
constexpr std::int64_t kSequenceMin = std::numeric_limits<std::int64_t>::min();

std::int64_t number_after(std::string_view upper, std::string_view long_keyword,
                          std::string_view short_keyword, std::int64_t fallback) {
    // The long spelling goes first because the short one is its beginning: START also matches in
    // START WITH.
    if (auto n = parse_number_after_keyword(upper, long_keyword)) return *n;
    if (auto n = parse_number_after_keyword(upper, short_keyword)) return *n;
    return fallback;
}

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

}  // namespace

std::int64_t SequenceDef::current_value() const {
    if (is_called) return last_value;
    std::int64_t before = 0;
    // A fresh sequence reports the value one step before its first: start 1 with increment 1 gives
    // 0. If that step leaves the 64-bit range, the result is clamped to the end it ran past.
    if (__builtin_sub_overflow(last_value, increment, &before)) {
        return increment > 0 ? kSequenceMin : kSequenceMax;
    }
    return before;
}

SequenceOptions parse_sequence_options(std::string_view upper_options) {
    SequenceOptions o;
    o.start = number_after(upper_options, "START WITH", "START", 1);
    o.increment = number_after(upper_options, "INCREMENT BY", "INCREMENT", 1);
    // "NO MINVALUE" contains MINVALUE, so the negative form is ruled out before a number is looked
    // for. In that case the default of SequenceOptions stands; MAXVALUE works alike.
    if (!contains(upper_options, "NO MINVALUE")) {
        o.min_value = parse_number_after_keyword(upper_options, "MINVALUE").value_or(1);
    }
    if (!contains(upper_options, "NO MAXVALUE")) {
        o.max_value = parse_number_after_keyword(upper_options, "MAXVALUE").value_or(kSequenceMax);
    }
    o.cycle = contains(upper_options, "CYCLE") && !contains(upper_options, "NO CYCLE");
    return o;
}

SequenceDef make_sequence(std::string name, const SequenceOptions& options) {
    SequenceDef s;
    s.name = std::move(name);
    // last_value moves on with use, while start keeps the original for sequence_create_statement
    // and moved_sequence_statements.
    s.last_value = options.start;
    s.increment = options.increment;
    s.min_value = options.min_value;
    s.max_value = options.max_value;
    s.start = options.start;
    s.cycle = options.cycle;
    return s;
}

namespace {

// A name in the public schema is the same name written without it: "public.x" is x.
std::string_view without_public(std::string_view lower) {
    constexpr std::string_view kPublic = "public.";
    return lower.starts_with(kPublic) ? lower.substr(kPublic.size()) : lower;
}

}  // namespace

SequenceDef* find_sequence(std::vector<SequenceDef>& sequences, std::string_view name) {
    const std::string lower = to_lower_ascii(name);
    for (SequenceDef& s : sequences) {
        // Dropping the prefix on both sides lets x and public.x find each other, while sales.x
        // stays distinct. Only the argument is lower-cased, so stored names must be lower-case
        // already.
        if (without_public(s.name) == without_public(lower)) return &s;
    }
    return nullptr;
}

const SequenceDef* find_sequence(const std::vector<SequenceDef>& sequences, std::string_view name) {
    const std::string lower = to_lower_ascii(name);
    for (const SequenceDef& s : sequences) {
        if (without_public(s.name) == without_public(lower)) return &s;
    }
    return nullptr;
}

Result<std::int64_t> next_sequence_value(const SequenceDef& s, std::string_view shown_name) {
    std::int64_t n = s.last_value;
    // An uncalled sequence skips the addition and yields last_value itself. On overflow n holds a
    // wrapped number, so the flag is tested along with the limit.
    const bool overflow = s.is_called && __builtin_add_overflow(s.last_value, s.increment, &n);
    if (s.increment > 0 && (overflow || n > s.max_value)) {
        // With maximum 3, increment 1 and 3 already used, n is 4: a cycling sequence restarts at
        // min_value, any other fails. Descending sequences mirror this and restart at max_value.
        if (s.cycle) return s.min_value;
        return Error{"Sequence '" + std::string(shown_name) + "' reached maximum value " +
                     std::to_string(s.max_value)};
    }
    if (s.increment < 0 && (overflow || n < s.min_value)) {
        if (s.cycle) return s.max_value;
        return Error{"Sequence '" + std::string(shown_name) + "' reached minimum value " +
                     std::to_string(s.min_value)};
    }
    return n;
}

std::string sequence_position_statement(const SequenceDef& s) {
    // The false argument marks the value as not yet handed out, so the next NEXTVAL returns it
    // unchanged.
    return "SELECT SETVAL('" + s.name + "', " + std::to_string(s.last_value) +
           (s.is_called ? ")" : ", false)");
}

std::string sequence_create_statement(const SequenceDef& s) {
    // Writes the original start, not the current position; sequence_position_statement supplies
    // that.
    return "CREATE SEQUENCE " + s.name + " START WITH " + std::to_string(s.start) +
           " INCREMENT BY " + std::to_string(s.increment) + " MINVALUE " +
           std::to_string(s.min_value) + " MAXVALUE " + std::to_string(s.max_value) +
           (s.cycle ? " CYCLE" : "");
}

namespace {

const SequenceDef* same_incarnation(const std::vector<SequenceDef>& list, const SequenceDef& s) {
    for (const SequenceDef& other : list) {
        if (other.incarnation == s.incarnation) return &other;
    }
    return nullptr;
}

}  // namespace

void restore_sequence_list(std::vector<SequenceDef>& live, const std::vector<SequenceDef>& image) {
    std::vector<SequenceDef> restored = image;
    for (SequenceDef& s : restored) {
        // The image decides which sequences exist and with what options, but the live position is
        // kept, so numbers already handed out do not come back.
        if (const SequenceDef* now = same_incarnation(live, s)) {
            s.last_value = now->last_value;
            s.is_called = now->is_called;
        }
    }
    live = std::move(restored);
}

std::vector<std::string> moved_sequence_statements(const std::vector<SequenceDef>& now,
                                                   const std::vector<SequenceDef>& before) {
    std::vector<std::string> texts;
    for (const SequenceDef& s : now) {
        const SequenceDef* was = same_incarnation(before, s);
        // A sequence absent from `before` is compared with a freshly created one, which stands
        // uncalled at its start.
        const bool moved = was ? (was->last_value != s.last_value || was->is_called != s.is_called)
                               : (s.is_called || s.last_value != s.start);
        if (moved) texts.push_back(sequence_position_statement(s));
    }
    return texts;
}

std::string_view sequence_argument_name(std::string_view argument) {
    std::string_view name = trim(argument);
    // 's'::regclass, which statement normalisation spells CAST('s' AS regclass).
    constexpr std::string_view kRegclass = "::regclass";
    constexpr std::string_view kCastOpen = "CAST(";
    constexpr std::string_view kCastClose = " AS regclass)";
    // The strict size test leaves at least one byte for the name. CAST('s' AS regclass) has 21
    // bytes; without the 5 in front and 13 behind, 's' remains.
    if (name.size() > kRegclass.size() &&
        iequals_ascii(name.substr(name.size() - kRegclass.size()), kRegclass)) {
        name = trim(name.substr(0, name.size() - kRegclass.size()));
    } else if (name.size() > kCastOpen.size() + kCastClose.size() &&
               istarts_with_ascii(name, kCastOpen) &&
               iequals_ascii(name.substr(name.size() - kCastClose.size()), kCastClose)) {
        name =
            trim(name.substr(kCastOpen.size(), name.size() - kCastOpen.size() - kCastClose.size()));
    }
    // Single quotes go before double ones, so '"s"' becomes s.
    for (char quote : {'\'', '"'}) {
        while (!name.empty() && name.front() == quote) name.remove_prefix(1);
        while (!name.empty() && name.back() == quote) name.remove_suffix(1);
    }
    return name;
}

bool is_valid_sequence_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        // The dot admits schema-qualified names such as public.x.
        if (!is_word_byte(c) && c != '$' && c != '.') return false;
    }
    return true;
}

}  // namespace kivdb
