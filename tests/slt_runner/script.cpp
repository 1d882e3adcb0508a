// Parser for sqllogictest scripts: blank-line separated records, each led by one directive line.
#include "slt_runner/script.h"

#include <array>
#include <charconv>
#include <fstream>
#include <sstream>
#include <utility>

namespace kivdb::test {
namespace {

// An empty line counts as blank too. Carriage returns need no mention here because LineCursor has
// already removed them.
bool is_blank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The words are views into the line, valid only while the script text lives; parse_statement
// relies on this to recover the text between two words.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (true) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string_view::npos) break;
        // The last word has no blank after it, and min turns npos into the line's length.
        const std::size_t end = std::min(line.find_first_of(" \t", pos), line.size());
        words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

std::string_view trim(std::string_view s) {
    const std::size_t begin = s.find_first_not_of(" \t");
    // Without this return, substr would be called with npos as its start and throw.
    if (begin == std::string_view::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// Takes plain decimal digits and nothing else: an empty text, "-1", "8x" and a number too large
// for size_t all give nothing.
std::optional<std::size_t> parse_count(std::string_view text) {
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

std::string join_lines(const std::vector<std::string_view>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out.append(lines[i]);
    }
    return out;
}

// The record's SQL lines without its tag line, and the tag that line names.
struct SqlLines {
    std::string sql;
    std::string tag;
};

// The tag line may stand anywhere among the SQL lines and may be indented: "  -- tag: SELECT 1"
// yields the tag "SELECT 1". The record argument only names the record's kind in the error.
Result<SqlLines> sql_and_tag(const std::vector<std::string_view>& lines, std::string_view record) {
    SqlLines out;
    std::vector<std::string_view> sql;
    for (std::string_view line : lines) {
        if (!trim(line).starts_with(kTagLinePrefix)) {
            sql.push_back(line);
            continue;
        }
        // A non-empty tag doubles as the sign that a tag line was seen, which works because an
        // empty tag is refused just below.
        if (!out.tag.empty()) return Error{"more than one tag line"};
        out.tag = std::string(trim(trim(line).substr(kTagLinePrefix.size())));
        if (out.tag.empty()) return Error{"tag line without a tag"};
    }
    // A tag line is not SQL, so a record holding only that line fails here.
    if (sql.empty()) return Error{std::string(record) + " without SQL"};
    out.sql = join_lines(sql);
    return out;
}

// Walks the file's lines; a record's body runs to the next blank line.
class LineCursor {
  public:
    // Stores views, so the text must outlive the cursor. A final line feed adds no empty line:
    // "a\nb\n" and "a\nb" both give two lines.
    explicit LineCursor(std::string_view text) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.push_back(line);
            pos = end + 1;
        }
    }

    bool done() const { return next_ >= lines_.size(); }
    // The number of the line that peek would return, so it has to be read before take moves on.
    std::size_t line_number() const { return next_ + 1; }
    // Neither peek nor take checks the end; callers test done first.
    std::string_view peek() const { return lines_[next_]; }
    std::string_view take() { return lines_[next_++]; }

    // Lines up to the next blank line (or the end), consumed.
    std::vector<std::string_view> take_block() {
        // The blank line that ends the block is left in place, and parse_conditions skips it
        // before the next record.
        std::vector<std::string_view> block;
        while (!done() && !is_blank(peek())) block.push_back(take());
        return block;
    }

  private:
    std::vector<std::string_view> lines_;
    std::size_t next_ = 0;
};

using Body = decltype(Record::body);
using DirectiveParser = Result<Body> (*)(const std::vector<std::string_view>& words,
                                         LineCursor& cursor);

Result<Body> parse_statement(const std::vector<std::string_view>& words, LineCursor& cursor) {
    StatementRecord statement;
    if (words.size() < 2 || (words[1] != "ok" && words[1] != "error")) {
        return Error{"expected 'statement ok' or 'statement error'"};
    }
    // Only an expected error can carry a fragment, so extra words after "ok" are refused rather
    // than ignored.
    if (words[1] == "ok" && words.size() > 2) return Error{"unexpected text after 'statement ok'"};
    statement.expect_error = words[1] == "error";
    if (words.size() > 2) {
        // The fragment is the rest of the line as written, inner spacing kept.
        const std::string_view first = words[2];
        const std::string_view last = words.back();
        // Both words point into the same line, so the pointer difference spans everything from the
        // first to the last of them, and blanks at the line's end drop away.
        statement.error_fragment.assign(
            first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data()));
    }
    // A statement has no "----" section: everything up to the blank line is SQL or the tag line.
    auto lines = sql_and_tag(cursor.take_block(), "statement");
    if (!lines) return Error{lines.error()};
    statement.sql = std::move(lines->sql);
    statement.tag = std::move(lines->tag);
    return Body{std::move(statement)};
}

// An unknown word gives nothing rather than an error, since parse_query may still take it as a
// label.
std::optional<SortMode> sort_mode_named(std::string_view word) {
    if (word == "nosort") return SortMode::NoSort;
    if (word == "rowsort") return SortMode::RowSort;
    if (word == "valuesort") return SortMode::ValueSort;
    return std::nullopt;
}

// Tests the shape only: five words, the first a count and the last 32 characters long. A line of
// another shape stays an ordinary expected value.
std::optional<ExpectedHash> hash_line(std::string_view line) {
    const auto words = split_words(line);
    if (words.size() != 5 || words[1] != "values" || words[2] != "hashing" || words[3] != "to" ||
        words[4].size() != 32) {
        return std::nullopt;
    }
    const auto count = parse_count(words[0]);
    if (!count) return std::nullopt;
    return ExpectedHash{*count, std::string(words[4])};
}

Result<Body> parse_query(const std::vector<std::string_view>& words, LineCursor& cursor) {
    QueryRecord query;
    if (words.size() < 2) return Error{"query without column types"};
    if (words.size() > 4) return Error{"too many words after 'query'"};
    query.types = std::string(words[1]);
    // split_words yields no empty words, so a query that passes has at least one column.
    if (query.types.find_first_not_of("IRT") != std::string::npos) {
        return Error{"column types must be I, R or T letters, got '" + query.types + "'"};
    }
    std::size_t next = 2;
    if (next < words.size()) {
        if (const auto mode = sort_mode_named(words[next])) {
            query.sort = *mode;
            ++next;
        }
    }
    if (next < words.size()) query.label = std::string(words[next++]);
    if (next < words.size()) return Error{"unknown sort mode '" + std::string(words[2]) + "'"};

    std::vector<std::string_view> sql;
    // The separator must be exactly "----"; an indented one is read as SQL.
    while (!cursor.done() && !is_blank(cursor.peek()) && cursor.peek() != "----") {
        sql.push_back(cursor.take());
    }
    auto lines = sql_and_tag(sql, "query");
    if (!lines) return Error{lines.error()};
    query.sql = std::move(lines->sql);
    query.tag = std::move(lines->tag);
    if (!cursor.done() && cursor.peek() == "----") {
        cursor.take();
        // The lines are copied into strings because the views end with the script text. A blank
        // line ends the block, which is why an empty text has to be written as "(empty)". Without
        // a "----" section the list stays empty and the query passes only if it returns no values.
        for (std::string_view line : cursor.take_block()) query.expected_lines.emplace_back(line);
    }
    if (query.expected_lines.size() == 1) query.expected_hash = hash_line(query.expected_lines[0]);
    return Body{std::move(query)};
}

Result<Body> parse_hash_threshold(const std::vector<std::string_view>& words, LineCursor&) {
    const auto n = words.size() == 2 ? parse_count(words[1]) : std::nullopt;
    if (!n) return Error{"expected 'hash-threshold <count>'"};
    return Body{HashThresholdRecord{*n}};
}

// Takes no lines beyond its own, so a directive on the very next line starts a new record without
// a blank line between.
Result<Body> parse_halt(const std::vector<std::string_view>& words, LineCursor&) {
    if (words.size() != 1) return Error{"unexpected text after 'halt'"};
    return Body{HaltRecord{}};
}

Result<Body> parse_restart(const std::vector<std::string_view>& words, LineCursor&) {
    if (words.size() != 1) return Error{"unexpected text after 'restart'"};
    return Body{RestartRecord{}};
}

struct Directive {
    std::string_view word;
    DirectiveParser parse;
};

// Parsers found by a record's first word. A new directive needs an entry here, and if it brings a
// new record type, also a place in Record::body and a branch in run_record.
constexpr std::array<Directive, 5> kDirectives = {{
    {"statement", parse_statement},
    {"query", parse_query},
    {"hash-threshold", parse_hash_threshold},
    {"halt", parse_halt},
    {"restart", parse_restart},
}};

// Reads the skipif/onlyif lines and comments in front of a directive.
Result<std::vector<Condition>> parse_conditions(LineCursor& cursor) {
    std::vector<Condition> conditions;
    while (!cursor.done()) {
        const std::string_view line = cursor.peek();
        // Blank lines are skipped only before the first condition. After one, a blank ends the
        // loop and parse_script reports a condition without a record.
        if (is_blank(line) && conditions.empty()) {
            cursor.take();
            continue;
        }
        // Comment lines may also stand between conditions, or between a condition and its
        // directive.
        if (trim(line).starts_with('#')) {
            cursor.take();
            continue;
        }
        const auto words = split_words(line);
        // The line is only peeked at, so the directive is still there for parse_script to take.
        if (words.empty() || (words[0] != "skipif" && words[0] != "onlyif")) break;
        if (words.size() < 2)
            return Error{"expected an engine name after '" + std::string(words[0]) + "'"};
        conditions.push_back({words[0] == "onlyif", std::string(words[1])});
        cursor.take();
    }
    return conditions;
}

}  // namespace

// Each round reads conditions, then one directive line, then lets that directive's parser consume
// the body. The first error ends the parse, so no parser has to leave the cursor at a usable place
// when it fails.
Result<Script> parse_script(std::string_view text, std::string file) {
    Script script{std::move(file), {}};
    LineCursor cursor(text);
    auto fail = [&](std::size_t line, const std::string& reason) {
        return Error{script.file + ":" + std::to_string(line) + ": " + reason};
    };
    while (true) {
        // Taken before blanks and comments are skipped, so it marks where the search for
        // conditions began.
        const std::size_t conditions_line = cursor.line_number();
        auto conditions = parse_conditions(cursor);
        if (!conditions) return fail(conditions_line, conditions.error());
        // Trailing blanks and comments have been consumed by now, so this is the normal end; an
        // empty text gives a script with no records.
        if (cursor.done()) {
            if (!conditions->empty()) return fail(conditions_line, "condition without a record");
            break;
        }
        // Errors in the body are reported at this line too, as is any failure when the record
        // runs.
        const std::size_t line = cursor.line_number();
        const std::string_view directive_line = cursor.take();
        const auto words = split_words(directive_line);
        if (words.empty()) return fail(line, "condition without a record");
        const Directive* directive = nullptr;
        for (const Directive& d : kDirectives) {
            if (d.word == words[0]) directive = &d;
        }
        if (directive == nullptr) {
            return fail(line, "unknown directive '" + std::string(words[0]) + "'");
        }
        auto body = directive->parse(words, cursor);
        if (!body) return fail(line, body.error());
        script.records.push_back({line, std::move(*conditions), std::move(*body)});
    }
    return script;
}

Result<Script> load_script(const std::string& path) {
    // Binary mode passes line endings through unchanged on every platform, leaving LineCursor to
    // strip the carriage returns.
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{path + ": cannot open"};
    std::stringstream text;
    text << in.rdbuf();
    // The temporary string lives until parse_script returns, and the records own their strings, so
    // no view into it remains.
    return parse_script(text.str(), path);
}

bool applies_to(const Record& record, std::string_view engine) {
    for (const Condition& c : record.conditions) {
        // Every condition must hold. For engine "b", "onlyif a" blocks the record and "skipif a"
        // does not; two onlyif lines naming different engines block it everywhere. A record
        // without conditions always runs.
        if (c.only_if != (c.engine == engine)) return false;
    }
    return true;
}

}  // namespace kivdb::test
