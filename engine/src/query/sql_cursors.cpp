// SQL cursors of one session: reading the cursor statements and answering them page by page.
#include "query/sql_cursors.h"

#include "core/keywords.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>
#include <utility>

#include "core/quoting.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Rows one page query asks for beyond what a FETCH needs: fewer passes over a large result for
// clients that fetch in small steps, and still a bounded window.
constexpr std::uint64_t kPageRows = 10000;
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

// One word of a cursor statement: a keyword, a name or a signed number.
struct Token {
    std::string text;  // as written, quotes removed from a quoted name
    bool quoted = false;
    std::size_t end = 0;  // offset just past the token
};

// The tokens of `text` from `pos` on; nullopt at the end or at a byte no cursor statement
// has (the text is then not one of them).
std::optional<Token> next_token(std::string_view text, std::size_t pos) {
    while (const std::size_t blank = whitespace_length_at(text, pos)) pos += blank;
    if (pos >= text.size()) return std::nullopt;
    if (text[pos] == '"') {
        const std::optional<std::size_t> end = quoted_token_end(text, pos);
        if (!end) return std::nullopt;
        return Token{unquote_name(text.substr(pos, *end - pos)), true, *end};
    }
    std::size_t end = pos;
    if ((text[end] == '-' || text[end] == '+') && end + 1 < text.size() &&
        is_ascii_digit(text[end + 1])) {
        ++end;
    }
    while (end < text.size() && is_word_byte(text[end])) ++end;
    if (end == pos) {
        if (text[pos] != ';') return std::nullopt;
        end = pos + 1;
    }
    return Token{std::string(text.substr(pos, end - pos)), false, end};
}

std::vector<Token> all_tokens(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t pos = 0;
    while (std::optional<Token> token = next_token(text, pos)) {
        pos = token->end;
        if (token->text == ";" && !token->quoted) continue;
        tokens.push_back(std::move(*token));
    }
    return tokens;
}

bool is_word(const Token& token, std::string_view word) {
    return !token.quoted && iequals_ascii(token.text, word);
}

std::string name_of(const Token& token) {
    return token.quoted ? token.text : to_lower_ascii(token.text);
}

Error syntax_error(std::string_view near) {
    return Error{"syntax error at or near \"" + std::string(near) + "\""};
}

std::optional<std::int64_t> read_count(const Token& token) {
    std::string_view digits = token.text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// DECLARE name [BINARY] [ASENSITIVE|INSENSITIVE] [[NO] SCROLL] CURSOR [WITH|WITHOUT HOLD] FOR
// query; nullopt when the word after the options is not CURSOR (a procedural block).
std::optional<Result<CursorStatement>> read_declare(std::string_view text) {
    // A semicolon inside makes it a procedural block's declaration list
    // (DECLARE c CURSOR (p INT) FOR …; n INT; BEGIN … END), not one cursor statement.
    if (blank_literals_and_comments(strip_trailing_semicolons(trim(text))).find(';') !=
        std::string::npos) {
        return std::nullopt;
    }
    std::optional<Token> name = next_token(text, 7);
    if (!name || name->text == ";") return std::nullopt;
    DeclareCursorStatement statement;
    statement.name = name_of(*name);
    std::size_t pos = name->end;
    while (true) {
        std::optional<Token> word = next_token(text, pos);
        if (!word || word->quoted) return std::nullopt;
        pos = word->end;
        if (is_word(*word, "CURSOR")) break;
        if (is_word(*word, "BINARY")) {
            statement.binary = true;
        } else if (is_word(*word, "NO")) {
            std::optional<Token> scroll = next_token(text, pos);
            if (!scroll || !is_word(*scroll, "SCROLL")) return std::nullopt;
            statement.no_scroll = true;
            pos = scroll->end;
        } else if (!is_word(*word, "SCROLL") && !is_word(*word, "INSENSITIVE") &&
                   !is_word(*word, "ASENSITIVE")) {
            return std::nullopt;
        }
    }
    std::optional<Token> word = next_token(text, pos);
    if (word && (is_word(*word, "WITH") || is_word(*word, "WITHOUT"))) {
        statement.hold = is_word(*word, "WITH");
        std::optional<Token> hold = next_token(text, word->end);
        if (!hold || !is_word(*hold, "HOLD"))
            return Result<CursorStatement>(syntax_error(word->text));
        word = next_token(text, hold->end);
    }
    if (!word || !is_word(*word, "FOR")) {
        return Result<CursorStatement>(syntax_error(word ? word->text : "end of input"));
    }
    statement.query = std::string(trim(strip_trailing_semicolons(trim(text.substr(word->end)))));
    if (statement.query.empty()) return Result<CursorStatement>(syntax_error("end of input"));
    return Result<CursorStatement>(CursorStatement(std::move(statement)));
}

// The direction words of FETCH and MOVE before the cursor's name; nullopt when they are none.
std::optional<FetchMotion> read_motion(std::span<const Token> words) {
    using enum FetchDirection;
    if (words.empty()) return FetchMotion{};
    const Token& first = words.front();
    if (words.size() == 1) {
        if (is_word(first, "NEXT") || is_word(first, "FORWARD")) return FetchMotion{};
        if (is_word(first, "PRIOR") || is_word(first, "BACKWARD")) return FetchMotion{Backward};
        if (is_word(first, "FIRST")) return FetchMotion{Absolute, 1};
        if (is_word(first, "LAST")) return FetchMotion{Absolute, -1};
        if (is_word(first, "ALL")) return FetchMotion{Forward, 0, true};
        const std::optional<std::int64_t> count = read_count(first);
        if (!count) return std::nullopt;
        if (*count < 0) return FetchMotion{Backward, -*count};
        return FetchMotion{Forward, *count};
    }
    if (words.size() != 2) return std::nullopt;
    const bool forward = is_word(first, "FORWARD");
    if (forward || is_word(first, "BACKWARD")) {
        const FetchDirection direction = forward ? Forward : Backward;
        if (is_word(words[1], "ALL")) return FetchMotion{direction, 0, true};
        const std::optional<std::int64_t> count = read_count(words[1]);
        if (!count) return std::nullopt;
        // A negative count goes the other way, as PostgreSQL reads it.
        if (*count < 0) return FetchMotion{forward ? Backward : Forward, -*count};
        return FetchMotion{direction, *count};
    }
    const bool absolute = is_word(first, "ABSOLUTE");
    if (!absolute && !is_word(first, "RELATIVE")) return std::nullopt;
    const std::optional<std::int64_t> count = read_count(words[1]);
    if (!count) return std::nullopt;
    return FetchMotion{absolute ? Absolute : Relative, *count};
}

// FETCH|MOVE [direction] [FROM|IN] name; nullopt for FETCH ... INTO (a procedural cursor).
std::optional<Result<CursorStatement>> read_fetch(std::string_view text, bool move) {
    std::vector<Token> words = all_tokens(text.substr(move ? 4 : 5));
    if (std::any_of(words.begin(), words.end(),
                    [](const Token& t) { return is_word(t, "INTO"); })) {
        return std::nullopt;
    }
    if (words.empty()) return Result<CursorStatement>(syntax_error("end of input"));
    FetchCursorStatement statement;
    statement.move = move;
    statement.name = name_of(words.back());
    words.pop_back();
    if (!words.empty() && (is_word(words.back(), "FROM") || is_word(words.back(), "IN"))) {
        words.pop_back();
    }
    const std::optional<FetchMotion> motion = read_motion(words);
    if (!motion) return Result<CursorStatement>(syntax_error(words.front().text));
    statement.motion = *motion;
    return Result<CursorStatement>(CursorStatement(std::move(statement)));
}

std::optional<Result<CursorStatement>> read_close(std::string_view text) {
    const std::vector<Token> words = all_tokens(text.substr(5));
    if (words.size() != 1) return std::nullopt;
    CloseCursorStatement statement;
    if (!is_word(words.front(), "ALL")) statement.name = name_of(words.front());
    return Result<CursorStatement>(CursorStatement(std::move(statement)));
}

bool starts_with_word(std::string_view text, std::string_view word) {
    return istarts_with_ascii(text, word) &&
           (text.size() == word.size() || !is_word_byte(text[word.size()]));
}

// The upper-cased query with literals and quoted names masked and every blank a space, so
// clause words are found whatever spacing the client wrote.
std::string clause_view(std::string_view query) {
    std::string view = mask_upper(query);
    std::replace_if(
        view.begin(), view.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return " " + view + " ";
}

bool has_any(std::string_view view, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
        return view.find(word) != std::string_view::npos;
    });
}

// Rows another run could not repeat: the result is read once and kept.
bool must_keep_rows(std::string_view view) {
    return has_any(
        view, {"RANDOM(", "NEXTVAL(", "SETVAL(", "CLOCK_TIMESTAMP(", "TIMEOFDAY(",
               "GEN_RANDOM_UUID(", "UUID_GENERATE", " INSERT ", " UPDATE ", " DELETE ", " MERGE "});
}

// Pages read the query as a subquery when LIMIT and OFFSET cannot simply follow it.
bool needs_wrapping(std::string_view view) {
    for (std::string_view word :
         {" LIMIT ", " OFFSET ", " FETCH ", " FOR ", " UNION ", " INTERSECT ", " EXCEPT "}) {
        if (find_keyword_outside_quotes(view, word)) return true;
    }
    // A SELECT without FROM takes no LIMIT of its own.
    const std::string_view query = trim(view);
    if (!find_keyword_outside_quotes(view, " FROM ")) return true;
    return !query.starts_with("SELECT") && !query.starts_with("WITH");
}

bool reads_rows(std::string_view query) {
    return starts_with_word(query, "SELECT") || starts_with_word(query, "WITH") ||
           starts_with_word(query, "VALUES") || starts_with_word(query, "TABLE") ||
           query.starts_with('(');
}

// The name as PostgreSQL's messages show it, between double quotes as it is.
std::string in_message(std::string_view name) { return "\"" + std::string(name) + "\""; }

QueryResult missing_cursor(std::string_view name) {
    return QueryResult::error("cursor " + in_message(name) + " does not exist", "34000");
}

QueryResult fetched(std::vector<ResultColumn> columns, std::vector<ResultRow> rows) {
    const std::size_t count = rows.size();
    QueryResult result = QueryResult::rowset(std::move(columns), std::move(rows));
    result.message = "FETCH " + std::to_string(count);
    return result;
}

}  // namespace

std::optional<Result<CursorStatement>> read_cursor_statement(std::string_view text) {
    text = trim(text);
    if (starts_with_word(text, "DECLARE")) return read_declare(text);
    if (starts_with_word(text, "FETCH")) return read_fetch(text, false);
    if (starts_with_word(text, "MOVE")) return read_fetch(text, true);
    if (starts_with_word(text, "CLOSE")) return read_close(text);
    return std::nullopt;
}

std::optional<QueryResult> SqlCursors::answer(std::string_view text, bool in_transaction,
                                              const CursorQueryRunner& run) {
    std::optional<Result<CursorStatement>> statement = read_cursor_statement(text);
    if (!statement) return std::nullopt;
    if (!*statement) return QueryResult::error(statement->error(), "42601");
    return std::visit(
        [&](auto& s) -> std::optional<QueryResult> {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, DeclareCursorStatement>) {
                return declare(std::move(s), in_transaction, run);
            } else if constexpr (std::is_same_v<T, FetchCursorStatement>) {
                return fetch(s, run);
            } else {
                return close(s);
            }
        },
        statement->value());
}

void SqlCursors::end_transaction() {
    std::erase_if(cursors_, [](const auto& entry) { return !entry.second.hold; });
}

QueryResult SqlCursors::declare(DeclareCursorStatement statement, bool in_transaction,
                                const CursorQueryRunner& run) {
    if (cursors_.contains(statement.name)) {
        return QueryResult::error("cursor " + in_message(statement.name) + " already exists",
                                  "42P03");
    }
    if (!statement.hold && !in_transaction) {
        return QueryResult::error("DECLARE CURSOR can only be used in transaction blocks", "25P01");
    }
    if (statement.binary) {
        return QueryResult::error("BINARY cursors are not supported", "0A000");
    }
    if (!reads_rows(statement.query)) {
        return QueryResult::error(syntax_error(split_words(statement.query).front()).message,
                                  "42601");
    }
    Cursor cursor;
    const std::string view = clause_view(statement.query);
    cursor.query = std::move(statement.query);
    cursor.wrap = needs_wrapping(view);
    cursor.kept = statement.hold || must_keep_rows(view);
    cursor.no_scroll = statement.no_scroll;
    cursor.hold = statement.hold;
    if (cursor.kept) {
        QueryResult result = run(cursor.query);
        if (!result.ok) return result;
        if (!result.has_rows) return QueryResult::error("cursor query returns no rows", "42601");
        cursor.columns = std::move(result.columns);
        cursor.rows = std::move(result.rows);
        cursor.total = cursor.rows.size();
    } else if (std::optional<QueryResult> failed = read_page(cursor, 1, kPageRows, run)) {
        return std::move(*failed);
    }
    cursors_.emplace(statement.name, std::move(cursor));
    return QueryResult::command("DECLARE CURSOR");
}

std::optional<QueryResult> SqlCursors::close(const CloseCursorStatement& statement) {
    if (!statement.name) {
        cursors_.clear();
        return QueryResult::command("CLOSE CURSOR");
    }
    // A name the session has no cursor by may be a procedural cursor of the engine.
    if (cursors_.erase(*statement.name) == 0) return std::nullopt;
    return QueryResult::command("CLOSE CURSOR");
}

std::optional<QueryResult> SqlCursors::read_page(Cursor& cursor, std::uint64_t first,
                                                 std::uint64_t count,
                                                 const CursorQueryRunner& run) {
    std::string text =
        cursor.wrap ? "SELECT * FROM (" + cursor.query + ") AS kiv_cursor_rows" : cursor.query;
    if (count != kAll) text += " LIMIT " + std::to_string(count);
    text += " OFFSET " + std::to_string(first - 1);
    QueryResult result = run(text);
    if (!result.ok) return result;
    if (!result.has_rows) return QueryResult::error("cursor query returns no rows", "42601");
    cursor.columns = std::move(result.columns);
    cursor.rows = std::move(result.rows);
    cursor.window_first = first;
    // An empty page past the first row says only that the result ends before it, unless an
    // earlier page reached the row just before.
    if (cursor.rows.empty() && first > 1) {
        if (cursor.last_row_seen + 1 == first) cursor.total = cursor.last_row_seen;
        return learn_total(cursor, run);
    }
    cursor.last_row_seen = std::max(cursor.last_row_seen, first - 1 + cursor.rows.size());
    if (count == kAll || cursor.rows.size() < count) cursor.total = first - 1 + cursor.rows.size();
    return std::nullopt;
}

std::optional<QueryResult> SqlCursors::learn_total(Cursor& cursor, const CursorQueryRunner& run) {
    if (cursor.total) return std::nullopt;
    QueryResult result = run("SELECT count(*) FROM (" + cursor.query + ") AS kiv_cursor_rows");
    if (!result.ok) return result;
    std::uint64_t total = 0;
    if (result.rows.size() == 1 && result.rows[0].size() == 1) {
        const std::string& cell = result.rows[0][0];
        (void)std::from_chars(cell.data(), cell.data() + cell.size(), total);
    }
    cursor.total = total;
    return std::nullopt;
}

std::optional<QueryResult> SqlCursors::rows_between(Cursor& cursor, std::uint64_t first,
                                                    std::uint64_t count,
                                                    const CursorQueryRunner& run,
                                                    std::vector<ResultRow>& out) {
    while (count > 0) {
        if (cursor.total && first > *cursor.total) break;
        const std::uint64_t window_end = cursor.window_first + cursor.rows.size();
        if (first < cursor.window_first || first >= window_end) {
            const std::uint64_t page = count == kAll ? kAll : std::max(count, kPageRows);
            if (std::optional<QueryResult> failed = read_page(cursor, first, page, run)) {
                return failed;
            }
            if (cursor.rows.empty()) break;
            continue;
        }
        const std::uint64_t from = first - cursor.window_first;
        const std::uint64_t take = std::min<std::uint64_t>(count, cursor.rows.size() - from);
        const auto begin = cursor.rows.begin() + static_cast<std::ptrdiff_t>(from);
        const auto end = begin + static_cast<std::ptrdiff_t>(take);
        // A window larger than a page was read for this FETCH alone (FETCH ALL): hand its rows
        // over instead of holding them twice.
        if (!cursor.kept && cursor.rows.size() > kPageRows && from == 0) {
            out.insert(out.end(), std::make_move_iterator(begin), std::make_move_iterator(end));
            cursor.rows.clear();
            cursor.window_first = first + take;
        } else {
            out.insert(out.end(), begin, end);
        }
        first += take;
        if (count != kAll) count -= take;
    }
    return std::nullopt;
}

QueryResult SqlCursors::fetch(const FetchCursorStatement& statement, const CursorQueryRunner& run) {
    const auto found = cursors_.find(statement.name);
    if (found == cursors_.end()) return missing_cursor(statement.name);
    Cursor& cursor = found->second;
    FetchMotion motion = statement.motion;
    using enum FetchDirection;
    if ((motion.direction == Forward || motion.direction == Backward) && !motion.all &&
        motion.count == 0) {
        motion = FetchMotion{Relative, 0};
    }
    // Where the motion ends and which rows it passes, as row numbers (first..last, in the
    // order they are handed out).
    const std::uint64_t p = cursor.position;
    const bool needs_total = motion.direction == Backward ||
                             (motion.direction == Absolute && motion.count < 0) ||
                             (statement.move && motion.direction == Forward);
    if (needs_total) {
        if (std::optional<QueryResult> failed = learn_total(cursor, run)) return *failed;
    }
    const bool backward = motion.direction == Backward ||
                          (motion.direction == Relative && motion.count < 0) ||
                          (motion.direction == Absolute &&
                           (motion.count < 0 || static_cast<std::uint64_t>(motion.count) < p));
    if (cursor.no_scroll && backward) {
        return QueryResult::error("cursor can only scan forward", "55000");
    }
    std::vector<ResultRow> rows;
    std::uint64_t passed = 0;
    if (motion.direction == Forward) {
        const std::uint64_t want = motion.all ? kAll : static_cast<std::uint64_t>(motion.count);
        if (cursor.total && p > *cursor.total) {
            passed = 0;
        } else if (statement.move) {
            passed = std::min(want, *cursor.total - p);
        } else {
            if (std::optional<QueryResult> failed = rows_between(cursor, p + 1, want, run, rows)) {
                return *failed;
            }
            passed = rows.size();
        }
        cursor.position = passed == want ? p + passed : *cursor.total + 1;
    } else if (motion.direction == Backward) {
        const std::uint64_t from = std::min(p, *cursor.total + 1);
        const std::uint64_t want = motion.all ? from : static_cast<std::uint64_t>(motion.count);
        const std::uint64_t last = from - 1;  // the first row handed out
        const std::uint64_t lowest = from > want ? from - want : 1;
        if (last >= 1) {
            passed = last - lowest + 1;
            if (!statement.move) {
                if (std::optional<QueryResult> failed =
                        rows_between(cursor, lowest, passed, run, rows)) {
                    return *failed;
                }
                std::reverse(rows.begin(), rows.end());
            }
        }
        cursor.position = from > want ? from - want : 0;
    } else {
        std::int64_t target = motion.count;
        if (motion.direction == Relative) {
            target = static_cast<std::int64_t>(p) + motion.count;
        } else if (motion.count < 0) {
            target = static_cast<std::int64_t>(*cursor.total) + 1 + motion.count;
        }
        if (target <= 0) {
            cursor.position = 0;
        } else {
            const auto row = static_cast<std::uint64_t>(target);
            if (std::optional<QueryResult> failed = rows_between(cursor, row, 1, run, rows)) {
                return *failed;
            }
            passed = rows.size();
            cursor.position = passed == 1 ? row : *cursor.total + 1;
            if (statement.move) rows.clear();
        }
    }
    if (statement.move) return QueryResult::command("MOVE " + std::to_string(passed), passed);
    return fetched(cursor.columns, std::move(rows));
}

}  // namespace kivdb
