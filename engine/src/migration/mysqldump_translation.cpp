/*
 * Translates a mysqldump text into a plan of engine statements. The reader walks the dump
 * statement by statement and chooses a handler from the upper-cased first line; the handler
 * gathers or skips the whole statement and thereby moves the shared line index forward, without
 * which the walk would never end. Table definitions are rebuilt column by column with mapped
 * types. Inserts are cut into single rows, each becoming its own action, with a tuple reader
 * rewriting every value as an engine literal. What is passed over is counted in the plan builder
 * that collects the results.
 */
#include "migration/mysqldump_translation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/sql_dump.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "migration/dump_text.h"
#include "migration/foreign_types.h"
#include "migration/plan_builder.h"
#include "schema/relog_writers.h"

namespace kivdb {

namespace {

// Tells key and constraint clauses from columns. The blank after KEY and INDEX keeps unquoted
// column names such as key_id out, and a backquoted column name matches nothing here because it
// begins with the backquote.
bool is_key_clause(std::string_view upper_piece) {
    return starts_with_any(
        upper_piece, {"PRIMARY KEY", "UNIQUE KEY", "UNIQUE INDEX", "KEY ", "INDEX ", "CONSTRAINT",
                      "FOREIGN KEY", "CHECK", "FULLTEXT", "SPATIAL"});
}

// The character a MySQL backslash escape stands for.
char mysql_escape(char c) {
    static constexpr struct {
        char letter;
        char byte;
    } kEscapes[] = {{'0', '\0'}, {'b', '\b'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'Z', '\x1A'}};
    for (const auto& row : kEscapes) {
        if (row.letter == c) return row.byte;
    }
    // A character without a row stands for itself, which covers escaped quotes and the doubled
    // backslash.
    return c;
}

// Reads the row values of a VALUES list one tuple at a time.
class TupleReader {
  public:
    // Keeps only a view, so the text has to outlive the reader.
    explicit TupleReader(std::string_view text) : text_(text) {}

    // The next complete tuple's literals joined by ","; nullopt when none is left.
    std::optional<std::string> next() {
        while (pos_ < text_.size()) {
            // Whatever stands between tuples, such as the commas, is passed over here. As each '('
            // is consumed before the tuple is read, the scan moves on even when read_tuple gives
            // up.
            if (text_[pos_++] != '(') continue;
            if (std::optional<std::string> tuple = read_tuple()) return tuple;
        }
        return std::nullopt;
    }

  private:
    // Starts just after the '(' and returns the literals without parentheses: (1, NULL) gives
    // 1,NULL. The result is nullopt when the text ends inside the tuple or a value is followed by
    // something other than ',' or ')'.
    std::optional<std::string> read_tuple() {
        std::string tuple;
        while (true) {
            skip_space();
            if (pos_ >= text_.size()) return std::nullopt;
            // An empty string means no value has been read yet, so this ')' closes "()", a row of
            // no values, which is returned as an empty tuple rather than as nullopt.
            if (text_[pos_] == ')' && tuple.empty()) {
                ++pos_;
                return tuple;
            }
            if (!tuple.empty()) tuple.push_back(',');
            tuple += read_value();
            skip_space();
            if (pos_ >= text_.size()) return std::nullopt;
            const char c = text_[pos_++];
            if (c == ')') return tuple;
            if (c != ',') return std::nullopt;
        }
    }

    // Needs pos_ inside the text, which read_tuple checks just before the call.
    std::string read_value() {
        const char c = text_[pos_];
        if (c == '\'' || c == '"') return quoted_literal(read_string());
        // A character set introducer (_utf8mb4'...', _binary '...') names no value of its own.
        if (c == '_') {
            std::size_t i = pos_ + 1;
            while (i < text_.size() && is_word_byte(text_[i])) ++i;
            std::size_t quote = i;
            while (quote < text_.size() && text_[quote] == ' ') ++quote;
            // Only a quote after the word makes it an introducer. Otherwise pos_ has not moved,
            // and the word is read from its underscore as a bare value.
            if (quote < text_.size() && (text_[quote] == '\'' || text_[quote] == '"')) {
                pos_ = quote;
                return quoted_literal(read_string());
            }
        }
        if ((c == 'b' || c == 'B') && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            // Steps over the b so that read_string starts on the quote.
            ++pos_;
            return bit_literal(read_string());
        }
        return bare_literal(read_bare());
    }

    // A quoted MySQL string from its opening quote: backslash escapes and doubled quotes read.
    std::string read_string() {
        const char quote = text_[pos_++];
        std::string value;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '\\' && pos_ < text_.size()) {
                value.push_back(mysql_escape(text_[pos_++]));
            } else if (c == quote) {
                // A doubled quote is one quote of the value: 'it''s' reads as it's. A single one
                // closes the string and is already consumed.
                if (pos_ < text_.size() && text_[pos_] == quote) {
                    value.push_back(quote);
                    ++pos_;
                } else {
                    break;
                }
            } else {
                value.push_back(c);
            }
        }
        return value;
    }

    // An unquoted value: up to the ',' or ')' that ends it, parentheses inside kept together.
    std::string_view read_bare() {
        const std::size_t start = pos_;
        int depth = 0;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (depth == 0 && (c == ',' || c == ')')) break;
            if (c == '(') ++depth;
            if (c == ')') --depth;
            ++pos_;
        }
        return trim(text_.substr(start, pos_ - start));
    }

    // NULL, TRUE, FALSE and numbers stay bare; anything else is kept as a quoted text.
    static std::string bare_literal(std::string_view token) {
        if (iequals_ascii(token, "NULL")) return "NULL";
        if (iequals_ascii(token, "TRUE")) return "TRUE";
        if (iequals_ascii(token, "FALSE")) return "FALSE";
        return reads_as_bare_number(token) ? std::string(token) : quoted_literal(token);
    }

    // b'0101': the bits as an integer when they fit, else the digits as a text.
    static std::string bit_literal(std::string_view bits) {
        // With at most 63 digits the value stays within a signed 64-bit integer.
        if (bits.empty() || bits.size() > 63 ||
            bits.find_first_not_of("01") != std::string_view::npos) {
            return quoted_literal(bits);
        }
        std::uint64_t value = 0;
        // For 0101 the value runs through 0, 1, 2 and 5.
        for (const char b : bits) value = value * 2 + static_cast<std::uint64_t>(b - '0');
        return std::to_string(value);
    }

    void skip_space() {
        while (pos_ < text_.size()) {
            const std::size_t n = whitespace_length_at(text_, pos_);
            if (n == 0) return;
            pos_ += n;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// "PRIMARY KEY (`a`,`b`)" as the clause the engine's CREATE TABLE takes; empty without a
// column list.
std::string key_clause(std::string_view piece) {
    // One empty name drops the whole clause, since a key over the remaining columns would be a
    // different key.
    std::string_view list;
    if (!between_parens(piece, list)) return {};
    std::string columns;
    for (const std::string& column : parse_mysql_name_list(list)) {
        if (column.empty()) return {};
        if (!columns.empty()) columns += ", ";
        columns += dump_name(column);
    }
    return columns.empty() ? std::string() : "PRIMARY KEY (" + columns + ")";
}

class MysqlDumpReader {
  public:
    // The lines are views into the content, which has to stay alive while the reader runs. Its
    // size goes to the builder because a plan's growth is limited in proportion to its input.
    explicit MysqlDumpReader(std::string_view content) : lines_(content), plan_(content.size()) {}

    MigrationPlan run() {
        // The text passed to treat is a temporary that lasts only for that call, so the handlers
        // read the statement again from the lines.
        for_each_statement(lines_, DumpDialect::Mysql, index_,
                           [this](std::string_view u) { treat(u); });
        return plan_.finish();
    }

  private:
    void treat(std::string_view u) {
        if (starts_with_any(u, {"LOCK TABLES", "UNLOCK TABLES", "SET ", "DROP TABLE", "USE ",
                                "START TRANSACTION", "COMMIT"})) {
            skip();
        } else if (u.starts_with("CREATE TABLE")) {
            table_definition();
        } else if (u.starts_with("INSERT INTO")) {
            insert();
        } else if (starts_with_any(u, {"CREATE INDEX", "CREATE UNIQUE INDEX"})) {
            lines_.skip_statement(index_);
            // The index is recorded without its text: execution counts this kind as succeeded and
            // never runs it.
            plan_.add("create_index", "", "");
        } else {
            skip();
        }
    }

    void skip() {
        lines_.skip_statement(index_);
        plan_.count_ignored();
    }

    void table_definition() {
        // Ends only at a line whose last character is ';', so a semicolon in the middle of a line,
        // as in a column comment, does not cut the definition short.
        const std::string gathered = lines_.gather(index_, '\n', EndRule::EndsWithSemicolon);
        const std::string_view statement = trim(gathered);
        const std::string name = mysql_object_name(scan_name(
            drop_if_not_exists(text_after(statement, "CREATE TABLE")), NameEnd::ParenOrSpace));
        const std::size_t open = statement.find('(');
        if (open == std::string_view::npos) return;
        // The matching parenthesis leaves table options such as ENGINE=InnoDB outside. If none
        // matches, the last character of the statement serves as the end.
        const std::size_t end =
            find_matching_paren_from(statement, open).value_or(statement.size() - 1);
        if (end <= open) return;
        MigrationTable table{name, {}};
        std::vector<std::string> definitions;
        std::string primary_key;
        for (const std::string& piece :
             split_column_defs(statement.substr(open + 1, end - open - 1))) {
            if (piece.empty()) continue;
            if (const std::string upper = to_upper_ascii(piece); is_key_clause(upper)) {
                // Of the key clauses only the primary key is carried over; the others are dropped
                // without a count or a warning.
                if (upper.starts_with("PRIMARY KEY")) primary_key = key_clause(piece);
                continue;
            }
            const std::vector<std::string> words = split_definition_words(piece);
            // A name and a type are the least a column needs; a shorter piece is left out.
            if (words.size() < 2) continue;
            const std::string column = mysql_object_name(words[0]);
            std::string rest;
            // Words are joined by one blank, so that NOT NULL and PRIMARY KEY are found however
            // many blanks separated them in the dump.
            for (std::size_t w = 2; w < words.size(); ++w) {
                if (!rest.empty()) rest.push_back(' ');
                rest.append(to_upper_ascii(words[w]));
            }
            const bool serial = contains_word(rest, "AUTO_INCREMENT");
            // AUTO_INCREMENT overrides the written type: int(11) NOT NULL AUTO_INCREMENT becomes
            // plain SERIAL, and decimal(10,2) NOT NULL becomes NUMERIC NOT NULL.
            const std::string type = serial ? "SERIAL" : std::string(map_mysql_type(words[1]));
            std::string definition = dump_name(column) + " " + type;
            if (!serial && contains_word(rest, "NOT NULL")) definition += " NOT NULL";
            if (contains_word(rest, "PRIMARY KEY")) definition += " PRIMARY KEY";
            definitions.push_back(std::move(definition));
            table.columns.emplace_back(column, type);
        }
        // Checked before the key clause is appended, so a table holding only keys counts as having
        // no columns.
        if (definitions.empty()) {
            plan_.warn("MySQL table '" + name + "' had no parseable columns");
            return;
        }
        if (!primary_key.empty()) definitions.push_back(std::move(primary_key));
        std::string sql = "CREATE TABLE IF NOT EXISTS " + dump_name(name) + " (";
        for (std::size_t i = 0; i < definitions.size(); ++i) {
            if (i > 0) sql += ", ";
            sql += definitions[i];
        }
        // The table is recorded only if its statement was taken, which keeps the plan's tables in
        // step with its "create_table" actions.
        if (plan_.add("create_table", name, sql + ")")) plan_.add_table(std::move(table));
    }

    void insert() {
        // Row data may hold semicolons and line breaks inside quotes, so the end is sought outside
        // quoted texts.
        const std::string gathered = lines_.gather_quoted(index_, DumpDialect::Mysql);
        const std::string_view statement = without_trailing_semicolons(gathered);
        const std::string table = mysql_object_name(
            scan_name(text_after_if(statement, "INSERT INTO"), NameEnd::ParenOrSpace));
        const std::size_t values = ifind_ascii(statement, "VALUES");
        // INSERT ... SELECT or SET: nothing of it can be rewritten value by value; kept as
        // written, the run refuses and reports it.
        if (values == std::string_view::npos) {
            plan_.add("insert", table, std::string(statement));
            return;
        }
        std::string head = "INSERT INTO " + dump_name(table);
        std::string_view list;
        // Only the part before VALUES is searched; in the whole statement, an insert without a
        // column list would have its first row taken for one.
        if (between_parens(statement.substr(0, values), list)) {
            head += " (";
            bool first = true;
            for (const std::string& column : parse_mysql_name_list(list)) {
                if (!first) head += ", ";
                head += dump_name(column);
                first = false;
            }
            head += ")";
        }
        head += " VALUES (";
        // The 6 is the length of VALUES.
        TupleReader tuples(statement.substr(values + 6));
        while (std::optional<std::string> tuple = tuples.next()) {
            // Each row repeats the head, so many short rows under a long column list can far
            // outgrow the dump. Once the plan is full the remaining tuples are still read, so that
            // each is counted, but no statement is built for them.
            if (plan_.full()) {
                plan_.count_ignored();
            } else {
                plan_.add("insert", table, head + *tuple + ")");
            }
        }
    }

    DumpLines lines_;
    PlanBuilder plan_;
    // Line at which the next statement starts; every branch of treat has to move it forward.
    std::size_t index_ = 0;
};

}  // namespace

MigrationPlan translate_mysqldump(std::string_view content) {
    return MysqlDumpReader(content).run();
}

// Gives each complete tuple without its parentheses: "(1,NULL),(2,TRUE)" yields "1,NULL" and
// "2,TRUE".
std::vector<std::string> mysql_value_tuples(std::string_view values) {
    std::vector<std::string> tuples;
    TupleReader reader(values);
    while (std::optional<std::string> tuple = reader.next()) tuples.push_back(std::move(*tuple));
    return tuples;
}

}  // namespace kivdb
