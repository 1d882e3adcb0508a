// CREATE, ALTER and DROP SEQUENCE.
#include <algorithm>
#include <array>

#include "core/scanners.h"
#include "core/keywords.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "schema/object_links.h"
#include "schema/schema_handlers.h"
#include "schema/sequence_catalog.h"
#include "state/engine.h"

namespace kivdb {

namespace {

QueryResult tag(const char* text) { return QueryResult::command(text, 0); }

// The statement after its fixed leading words: the lower-cased name and the options after it.
struct SequenceClause {
    std::string name;
    // A view into the text handed to read_clause, so that text must outlive the clause.
    std::string_view options;  // trimmed, as written
};

// With no words at all, both the name and the options come back empty.
SequenceClause read_clause(std::string_view rest) {
    rest = trim(rest);
    const std::vector<std::string_view> words = split_words(rest);
    SequenceClause clause;
    if (words.empty()) return clause;
    clause.name = to_lower_ascii(unquote_name(words[0]));
    // The first word is a view into `rest`, so the distance between the two data pointers is its
    // offset. The word's written length is used, quotes included: for "S" in double quotes
    // followed by START 5, the cut falls after 3 bytes although the name is the single letter s.
    const std::size_t after =
        static_cast<std::size_t>(words[0].data() - rest.data()) + words[0].size();
    clause.options = trim(rest.substr(after));
    return clause;
}

// Strips `prefix` (any case) from the front of `rest`; whether it was there.
bool take_prefix(std::string_view& rest, std::string_view prefix) {
    // `rest` changes only on a match. The prefixes passed in end with a blank, so a name that
    // merely begins with the same letters is not cut.
    if (!istarts_with_ascii(rest, prefix)) return false;
    rest = trim(rest.substr(prefix.size()));
    return true;
}

QueryResult no_such_sequence(const std::string& name) {
    return QueryResult::error("Sequence '" + name + "' does not exist");
}

QueryResult zero_increment() { return QueryResult::error("INCREMENT must not be zero"); }

// --- ALTER SEQUENCE changes: one per statement, chosen by how the options begin ---

using AlterChange = QueryResult (*)(SequenceDef& sequence, const std::string& upper);

// The start value is the fallback whenever no number can be read, with or without WITH.
QueryResult alter_restart(SequenceDef& s, const std::string& upper) {
    const bool with = upper.find("WITH") != std::string::npos;
    s.last_value =
        parse_number_after_keyword(upper, with ? "RESTART WITH" : "RESTART").value_or(s.start);
    // With the flag cleared, NEXTVAL returns last_value itself. After RESTART WITH 5 the next
    // value is 5; were the flag left set, an increment of 1 would make it 6.
    s.is_called = false;
    return tag("ALTER SEQUENCE");
}

QueryResult alter_increment(SequenceDef& s, const std::string& upper) {
    // The longer form is tried first, then INCREMENT followed directly by the number; when neither
    // yields one, the present increment stays.
    std::int64_t increment =
        parse_number_after_keyword(upper, "INCREMENT BY")
            .value_or(parse_number_after_keyword(upper, "INCREMENT").value_or(s.increment));
    // Tested before the assignment, so a refused statement leaves the sequence as it was.
    if (increment == 0) return zero_increment();
    s.increment = increment;
    return tag("ALTER SEQUENCE");
}

QueryResult alter_min(SequenceDef& s, const std::string& upper) {
    // Replaces this limit alone: last_value and start are not moved to fit it. Without a readable
    // number the present limit stays.
    s.min_value = parse_number_after_keyword(upper, "MINVALUE").value_or(s.min_value);
    return tag("ALTER SEQUENCE");
}

QueryResult alter_max(SequenceDef& s, const std::string& upper) {
    s.max_value = parse_number_after_keyword(upper, "MAXVALUE").value_or(s.max_value);
    return tag("ALTER SEQUENCE");
}

QueryResult alter_cycle(SequenceDef& s, const std::string&) {
    s.cycle = true;
    return tag("ALTER SEQUENCE");
}

QueryResult alter_no_cycle(SequenceDef& s, const std::string&) {
    s.cycle = false;
    return tag("ALTER SEQUENCE");
}

struct AlterRow {
    std::string_view prefix;
    AlterChange change;
};

// The first row whose prefix begins the options is used. No prefix here begins another, so the
// order of the rows does not matter: NO CYCLE cannot be taken for CYCLE, since the match is made
// at the front only.
constexpr std::array<AlterRow, 6> kAlterRows{{
    {"RESTART", &alter_restart},
    {"INCREMENT", &alter_increment},
    {"MINVALUE", &alter_min},
    {"MAXVALUE", &alter_max},
    {"CYCLE", &alter_cycle},
    {"NO CYCLE", &alter_no_cycle},
}};

}  // namespace

QueryResult create_sequence(Engine& engine, std::string_view text) {
    // 15 is the length of CREATE SEQUENCE, as 14 and 13 below are for ALTER and DROP. The min
    // keeps substr from throwing when the text is shorter than that.
    std::string_view rest = trim(text.substr(std::min<std::size_t>(15, text.size())));
    const bool if_not_exists = take_prefix(rest, "IF NOT EXISTS ");
    const SequenceClause clause = read_clause(rest);
    if (!is_valid_sequence_name(clause.name)) {
        return QueryResult::error("invalid sequence name \"" + clause.name + "\"");
    }
    // The name is looked up before the options are read, so IF NOT EXISTS on an existing sequence
    // succeeds and leaves it untouched, whatever options follow.
    if (find_sequence(engine.sequences, clause.name) != nullptr) {
        if (if_not_exists) return tag("CREATE SEQUENCE");
        return QueryResult::error("Sequence '" + clause.name + "' already exists");
    }
    const SequenceOptions options = parse_sequence_options(to_upper_ascii(clause.options));
    if (options.increment == 0) return zero_increment();
    SequenceDef sequence = make_sequence(clause.name, options);
    // Drawn after every check has passed, so a refused CREATE uses up no number. The counter is
    // raised first, which gives a sequence created again under an old name a different number from
    // its predecessor.
    sequence.incarnation = ++engine.sequences_created;
    // Growing the vector may move its elements, so a pointer obtained earlier from find_sequence
    // must not be used after this.
    engine.sequences.push_back(std::move(sequence));
    return tag("CREATE SEQUENCE");
}

QueryResult alter_sequence(Engine& engine, std::string_view text) {
    const SequenceClause clause = read_clause(text.substr(std::min<std::size_t>(14, text.size())));
    SequenceDef* sequence = find_sequence(engine.sequences, clause.name);
    if (sequence == nullptr) return no_such_sequence(clause.name);
    const std::string upper = to_upper_ascii(clause.options);
    // The row's function edits the sequence in place and its result is returned directly, so
    // options that follow the first change are not dispatched to another row.
    for (const AlterRow& row : kAlterRows) {
        if (upper.starts_with(row.prefix)) return row.change(*sequence, upper);
    }
    return QueryResult::error("Unsupported ALTER SEQUENCE: " + std::string(clause.options));
}

QueryResult drop_sequence(Engine& engine, std::string_view text) {
    std::string_view rest = trim(text.substr(std::min<std::size_t>(13, text.size())));
    const bool if_exists = take_prefix(rest, "IF EXISTS ");
    const SequenceClause clause = read_clause(rest);
    const SequenceDef* found = find_sequence(engine.sequences, clause.name);
    // Compares addresses, not names, so just the entry that was found goes. When nothing was found
    // the pointer is null, no element matches and the count is 0.
    const std::size_t removed = std::erase_if(
        engine.sequences, [&](const SequenceDef& s) { return &s == found; });
    if (removed == 0 && !if_exists) return no_such_sequence(clause.name);
    // Comments are dropped by the name without its qualifier, and only if a sequence was really
    // removed; DROP IF EXISTS on an absent one leaves them alone.
    if (removed != 0) forget_comments(engine, read_qualified_name(clause.name).name);
    return tag("DROP SEQUENCE");
}

}  // namespace kivdb
