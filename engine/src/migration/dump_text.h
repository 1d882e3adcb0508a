// Reading a dump as the translators do: a list of lines, one statement at a time, recognised by
// the first words of its first line and ended by a semicolon on a later line. Nothing here
// tokenises SQL in general; the pieces are prefix and substring tests and character scans, made
// for tolerance: a statement that does not fit is passed over and counted, never an error.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

enum class DumpDialect { Postgres, Mysql };

// Where a gathered statement ends.
enum class EndRule {
    HoldsSemicolon,     // the line contains ';' anywhere
    EndsWithSemicolon,  // the line, trailing white space removed, ends with ';'
};

// The content cut at every line feed (a carriage return before it goes too); a last line
// without a line feed counts, an empty text has no lines. Lines are views into the content.
class DumpLines {
  public:
    explicit DumpLines(std::string_view content);

    std::size_t size() const { return lines_.size(); }
    std::string_view operator[](std::size_t i) const { return lines_[i]; }

    // Empty lines, comment lines ("--" and at least two characters) and, for MySQL, lines
    // beginning with "/*" are passed over between statements.
    bool skippable(std::size_t i, DumpDialect dialect) const;

    // The statement starting at line `index`: each line followed by `joiner`, up to and
    // including the first line that meets `rule` or to the end; `index` moves past it.
    std::string gather(std::size_t& index, char joiner, EndRule rule) const;

    // A statement that carries data: lines joined by line feeds (a line break inside a quoted
    // value stays one), ending at the first line with a ';' outside quoted texts, names and
    // comments of the dialect (MySQL texts take backslash escapes).
    std::string gather_quoted(std::size_t& index, DumpDialect dialect) const;

    // Passes over the lines from `index` to the first one holding ';', both included.
    void skip_statement(std::size_t& index) const;

  private:
    std::vector<std::string_view> lines_;
};

// The trimmed line with its ASCII letters upper-cased: what keyword tests look at.
std::string upper_line(std::string_view line);

// Walks the statements from `index`: skippable lines are passed over, and for every other line
// treat(U) is called with U its trimmed, ASCII upper-cased text; treat moves `index` past the
// lines it used.
template <typename Treat>
void for_each_statement(const DumpLines& lines, DumpDialect dialect, std::size_t& index,
                        Treat&& treat) {
    while (index < lines.size()) {
        if (lines.skippable(index, dialect)) {
            ++index;
            continue;
        }
        treat(upper_line(lines[index]));
    }
}

// Keyword tests on an upper-cased text.
bool starts_with_any(std::string_view upper, std::initializer_list<std::string_view> prefixes);
bool contains_word(std::string_view upper, std::string_view word);

// The text with every trailing ';' removed, after trimming (";;" goes too).
std::string_view without_trailing_semicolons(std::string_view text);

// Column definitions cut at commas outside single quotes and parentheses; pieces trimmed,
// empty ones kept except a last empty one.
std::vector<std::string> split_column_defs(std::string_view text);

// The words of one column definition: blanks and tabs at parenthesis depth 0 separate them
// (numeric(10, 2) is one word); a double-quoted or backquoted name is one word with its blanks,
// single quotes are not considered.
std::vector<std::string> split_definition_words(std::string_view definition);

// Trimmed, and one pair of enclosing '"' (or '`') removed.
std::string unquote_pg_identifier(std::string_view text);
std::string unquote_mysql_identifier(std::string_view text);

// What ends a name after its keyword.
enum class NameEnd {
    ParenOrSpace,      // '(' or white space
    SpaceOrSemicolon,  // white space or ';'
    Space,             // white space only
};

// The name at the start of `text`: leading white space skipped, up to what ends it outside
// double quotes and backquotes (public."Mixed Case" is one name), trimmed.
std::string_view scan_name(std::string_view text, NameEnd end);

// The text after the first occurrence of `keyword` (ASCII case-insensitive), or after its
// length in characters when it does not occur; trimmed at the start.
std::string_view text_after(std::string_view text, std::string_view keyword);
// The same, empty when the keyword does not occur.
std::string_view text_after_if(std::string_view text, std::string_view keyword);

// `text` with a leading "IF NOT EXISTS" (any case) and the white space after it removed.
std::string_view drop_if_not_exists(std::string_view text);

// A PostgreSQL object name: the part after the last '.', unquoted and lower-cased
// (public."Users" gives users).
std::string pg_object_name(std::string_view scanned);
// A MySQL object name: unquoted from backquotes and lower-cased; a dot is not special.
std::string mysql_object_name(std::string_view scanned);

// Comma-separated names, each trimmed, unquoted and lower-cased; empty items kept.
std::vector<std::string> parse_pg_name_list(std::string_view text);
std::vector<std::string> parse_mysql_name_list(std::string_view text);
// parse_pg_name_list without the empty items.
std::vector<std::string> parse_copy_column_list(std::string_view text);

// The text between the first '(' at or after `from` and the first ')' after it; npos-free:
// false when either is missing.
bool between_parens(std::string_view text, std::string_view& inside, std::size_t from = 0);

// Whether a PostgreSQL statement text holds no ';' outside its quoted texts, names and comments
// (a trailing one aside): a statement taken over as written then runs as one statement.
bool holds_one_statement(std::string_view text);

// `text` with the part `span` (a view into it) replaced by `replacement`.
std::string replace_span(std::string_view text, std::string_view span,
                         std::string_view replacement);

// Full Unicode lower-casing, as names are folded.
std::string lower_name(std::string_view text);

}  // namespace kivdb
