/*
 * Turns the plain SQL text written by pg_dump into a MigrationPlan of statements for this engine,
 * in one pass over its lines. Each statement start goes to treat(), which picks a handler by the
 * leading words; the handlers read on through the shared position index_ and put their results
 * into the shared plan_. What a CREATE TABLE declared is kept in tables_ and column_types_, so
 * that later COPY rows get literals that fit their columns, and a later serial default or primary
 * key is written back into the CREATE TABLE already in the plan. A table therefore has to be
 * defined before the statements that refine it, which are otherwise counted as ignored.
 */
#include "migration/pg_dump_translation.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backup/sql_dump.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "migration/dump_text.h"
#include "migration/foreign_types.h"
#include "migration/plan_builder.h"
#include "schema/relog_writers.h"

namespace kivdb {

namespace {

// The separator goes before each item but the first, so an empty list gives an empty string and a
// single item comes back unchanged.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(items[i]);
    }
    return out;
}

// Passes each name through dump_name, since the names kept by the reader are bare and must be made
// fit for SQL text again before they are written into a statement.
std::vector<std::string> quoted_names(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& name : names) out.push_back(dump_name(name));
    return out;
}

// The first item of a comma-separated name list, unquoted and lower-cased.
std::string first_name(std::string_view list) {
    return lower_name(unquote_pg_identifier(list.substr(0, list.find(','))));
}

// A column's type text and how many of its words it takes.
struct ColumnType {
    std::string text;
    // Counted from the column name, so it is also the index of the first word after the type: 2
    // for `id integer`, 3 for `x double precision`.
    std::size_t words;
};

// Whether words[at..] spell "WITH TIME ZONE" or "WITHOUT TIME ZONE" (array marks allowed on
// ZONE); with_zone tells which.
bool time_zone_words(const std::vector<std::string>& words, std::size_t at, bool& with_zone) {
    // All three words are read below, so a definition that ends sooner is turned away before any
    // of them is indexed.
    if (words.size() < at + 3) return false;
    const std::string first = to_upper_ascii(words[at]);
    if ((first != "WITH" && first != "WITHOUT") || to_upper_ascii(words[at + 1]) != "TIME" ||
        !to_upper_ascii(words[at + 2]).starts_with("ZONE")) {
        return false;
    }
    // Written on success alone; after a false return the caller's value is unchanged.
    with_zone = first == "WITH";
    return true;
}

// Needs at least two words, the name in words[0] and the type from words[1] on; column_shape()
// checks this first. Types of several words are tried before the one-word case at the end. For `at
// timestamp(3) with time zone NOT NULL` the base is TIMESTAMP, words 2 to 4 spell the zone, and
// the result is TIMESTAMPTZ with 5 words, so that NOT NULL starts at words[5].
ColumnType column_type(const std::vector<std::string>& words) {
    const std::string second = to_upper_ascii(words[1]);
    const std::string third = words.size() > 2 ? to_upper_ascii(trim(words[2])) : std::string();
    if (second == "DOUBLE" && third == "PRECISION") return {"DOUBLE PRECISION", 3};
    if (second == "CHARACTER" && third.starts_with("VARYING")) return {"VARCHAR", 3};
    // timestamp[(p)] with[out] time zone: the zone decides the type, the precision is dropped.
    const std::string base = second.substr(0, second.find('('));
    bool with_zone = false;
    if ((base == "TIMESTAMP" || base == "TIME") && time_zone_words(words, 2, with_zone)) {
        // TIME WITH TIME ZONE is TIMETZ, each value its time and its offset.
        if (base == "TIME") return {with_zone ? "TIMETZ" : "TIME", 5};
        return {with_zone ? "TIMESTAMPTZ" : "TIMESTAMP", 5};
    }
    return {std::string(trim(words[1])), 2};
}

// A column of a table being read, as the CREATE TABLE made for it will declare it.
struct ColumnShape {
    std::string name;
    std::string type;  // the engine type name
    bool not_null = false;
    bool primary = false;  // PRIMARY KEY written on the column itself
};

// A table the plan creates, kept so that later statements of the dump (a SET DEFAULT
// nextval, an added primary key) can refine its CREATE TABLE.
struct TableShape {
    // Position of the action in the plan, which lets rewrite_table() replace its SQL where it
    // stands rather than add a second statement.
    std::size_t action = 0;   // its create_table action
    std::size_t summary = 0;  // its entry in the plan's tables
    std::vector<ColumnShape> columns;
    std::vector<std::string> primary_key;  // a key of the whole table, by column names
};

// Builds the whole statement anew from the shape, both when the table is first read and again
// after each later refinement, so whatever has to appear in the SQL must be held in TableShape.
std::string create_table_sql(const std::string& name, const TableShape& shape) {
    std::vector<std::string> definitions;
    for (const ColumnShape& column : shape.columns) {
        std::string definition = dump_name(column.name) + " " + column.type;
        // A SERIAL column is written without NOT NULL even when the dump declared it, as in `id
        // SERIAL`.
        if (column.not_null && column.type != "SERIAL") definition += " NOT NULL";
        if (column.primary) definition += " PRIMARY KEY";
        definitions.push_back(std::move(definition));
    }
    // The table-wide key comes after the column definitions, e.g. `(a INTEGER, b INTEGER, PRIMARY
    // KEY (a, b))`.
    if (!shape.primary_key.empty()) {
        definitions.push_back("PRIMARY KEY (" + joined(quoted_names(shape.primary_key), ", ") +
                              ")");
    }
    return "CREATE TABLE IF NOT EXISTS " + dump_name(name) + " (" + joined(definitions, ", ") + ")";
}

// The start value of CREATE SEQUENCE: the word after START WITH (or START), 1 when absent or
// not an integer.
std::int64_t sequence_start(std::string_view statement) {
    std::string_view after = text_after_if(statement, "START WITH");
    // The longer spelling is tried first: searching for START alone in `START WITH 100` would
    // leave WITH as the word to be parsed.
    if (after.empty()) after = text_after_if(statement, "START");
    std::size_t end = 0;
    while (end < after.size() && whitespace_length_at(after, end) == 0) ++end;
    // The word can still carry the end of the statement: `START WITH 100;` gives `100;`, which
    // loses its semicolon and parses as 100.
    std::string_view word = after.substr(0, end);
    while (!word.empty() && word.back() == ';') word.remove_suffix(1);
    return parse_int64_literal(word).value_or(1);
}

// The argument text of setval(...): up to the ')' that closes its '(' outside single quotes.
bool setval_arguments(std::string_view statement, std::string_view& arguments) {
    const std::size_t at = ifind_ascii(statement, "SETVAL(");
    if (at == std::string_view::npos) return false;
    // "SETVAL(" is seven characters long, so its bracket stands six after the match; the scan
    // starts on that bracket and depth becomes 1 at once.
    const std::size_t open = at + 6;
    bool quoted = false;
    int depth = 0;
    for (std::size_t i = open; i < statement.size(); ++i) {
        const char c = statement[i];
        // A doubled quote inside a string flips the flag twice and leaves it as it was, so
        // brackets in the rest of that string are still passed over.
        if (c == '\'') quoted = !quoted;
        if (quoted) continue;
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) {
            arguments = statement.substr(open + 1, i - open - 1);
            return true;
        }
    }
    return false;
}

// Removes every leading and trailing `c`, not just one pair; text made of nothing else becomes
// empty.
std::string_view strip_all(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

// Returns the matching clause with its leading blank, ready to be appended after the referenced
// column, or an empty view when none of the three is found, so that the constraint is written
// without a delete rule. The result points into the static table and not into the argument, which
// lets foreign_key() pass a temporary string.
std::string_view delete_rule(std::string_view upper_tail) {
    static constexpr std::string_view kRules[] = {" ON DELETE CASCADE", " ON DELETE SET NULL",
                                                  " ON DELETE RESTRICT"};
    for (std::string_view rule : kRules) {
        // The blank at the front is there for writing the clause; the search leaves it out.
        if (contains_word(upper_tail, rule.substr(1))) return rule;
    }
    return {};
}

bool is_table_clause(std::string_view upper_piece) {
    return starts_with_any(
        upper_piece, {"PRIMARY KEY", "UNIQUE", "CHECK", "CONSTRAINT", "FOREIGN KEY", "EXCLUDE"});
}

class PgDumpReader {
  public:
    explicit PgDumpReader(std::string_view content) : lines_(content), plan_(content.size()) {}

    MigrationPlan run() {
        for_each_statement(lines_, DumpDialect::Postgres, index_,
                           [this](std::string_view u) { treat(u); });
        return plan_.finish();
    }

  private:
    // Chooses by the first match, with `u` compared in upper case. Every branch has to move index_
    // past what it handled, since the statement loop goes on from there. A CREATE TABLE with AS in
    // `u` and a COPY that is not FROM STDIN fail their second test and end in skip().
    void treat(std::string_view u) {
        if (u.starts_with('\\')) {
            // A psql meta-command (pg_dump's \restrict and \unrestrict) ends with its line.
            ++index_;
            plan_.count_ignored();
        } else if (starts_with_any(u, {"SET ", "RESET ", "SELECT PG_CATALOG.SET_CONFIG",
                                       "COMMENT ON", "REVOKE ", "GRANT "})) {
            skip();
        } else if (starts_with_any(u, {"SELECT PG_CATALOG.SETVAL", "SELECT SETVAL"})) {
            set_val();
        } else if (u.starts_with("CREATE TABLE") && !contains_word(u, " AS ")) {
            table_definition();
        } else if (u.starts_with("CREATE SEQUENCE")) {
            sequence();
        } else if (u.starts_with("COPY ") && contains_word(u, "FROM STDIN")) {
            copy_block();
        } else if (u.starts_with("ALTER TABLE")) {
            constraint();
        } else if (starts_with_any(u, {"CREATE INDEX", "CREATE UNIQUE INDEX"})) {
            index();
        } else if (u.starts_with("INSERT INTO")) {
            insert();
        } else if (starts_with_any(u, {"CREATE VIEW", "CREATE OR REPLACE VIEW"})) {
            view();
        } else {
            skip();
        }
    }

    // Moves past the whole statement before counting it, so its remaining lines are not taken for
    // statements of their own.
    void skip() {
        lines_.skip_statement(index_);
        plan_.count_ignored();
    }

    // Rebuilds the call from its parts instead of copying it: the sequence name without its
    // schema, and the number between the first and second comma. `setval('public.s', 42, true)`
    // becomes `SELECT SETVAL('s', 42)`. The views taken here all point into `statement`, which has
    // to stay in scope until the SQL is built.
    void set_val() {
        const std::string statement = lines_.gather(index_, ' ', EndRule::HoldsSemicolon);
        std::string_view arguments;
        if (!setval_arguments(statement, arguments)) return plan_.count_ignored();
        const std::size_t first_comma = arguments.find(',');
        // The name can be wrapped twice, as a string literal around a quoted identifier, so the
        // single quotes come off before the double ones: `'"s"'` becomes `s`.
        std::string_view name =
            strip_all(strip_all(trim(arguments.substr(0, first_comma)), '\''), '"');
        if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
            name = name.substr(dot + 1);
        }
        // Used when the call has no second argument.
        std::string_view value = "1";
        if (first_comma != std::string_view::npos) {
            const std::string_view rest = arguments.substr(first_comma + 1);
            value = trim(rest.substr(0, rest.find(',')));
        }
        // The value goes into the statement bare, so it has to be a number.
        if (!parse_int64_literal(value)) return plan_.count_ignored();
        plan_.add("set_val", std::string(name),
                  "SELECT SETVAL(" + quoted_literal(name) + ", " + std::string(value) + ")");
    }

    // Reads the columns into a TableShape, adds the CREATE TABLE made from it, and then records
    // the table in three places: column_types_ for COPY rows, the plan's table list, and tables_
    // for later ALTER TABLE statements.
    void table_definition() {
        const std::string gathered = lines_.gather(index_, '\n', EndRule::EndsWithSemicolon);
        const std::string_view statement = without_trailing_semicolons(gathered);
        const std::string name = pg_object_name(scan_name(
            drop_if_not_exists(text_after(statement, "CREATE TABLE")), NameEnd::ParenOrSpace));
        const std::size_t open = statement.find('(');
        // The last bracket is wanted, not the next one, because types and defaults have brackets
        // of their own, as in `price numeric(10,2)`.
        const std::size_t close = statement.rfind(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
            return;
        }
        TableShape shape;
        for (const std::string& piece :
             split_column_defs(statement.substr(open + 1, close - open - 1))) {
            if (piece.empty()) continue;
            const std::string upper = to_upper_ascii(piece);
            if (is_table_clause(upper)) {
                take_table_key(piece, upper, shape);
                continue;
            }
            if (std::optional<ColumnShape> column = column_shape(piece)) {
                shape.columns.push_back(std::move(*column));
            }
        }
        if (shape.columns.empty()) {
            plan_.warn("Table '" + name + "' had no parseable columns");
            return;
        }
        // Taken before the add, when the number of actions equals the index the new one will get;
        // the table count further down is used the same way for the summary.
        shape.action = plan_.size();
        // When the plan does not take the action, the table is not recorded either, so later
        // refinements of it find no shape and are counted as ignored.
        if (!plan_.add("create_table", name, create_table_sql(name, shape))) return;
        MigrationTable table{name, {}};
        std::map<std::string, std::string>& types = column_types_[name];
        for (const ColumnShape& column : shape.columns) {
            types[column.name] = column.type;
            table.columns.emplace_back(column.name, column.type);
        }
        shape.summary = plan_.table_count();
        plan_.add_table(std::move(table));
        // The shape is moved out here, so this has to stay the last use of it.
        tables_[name] = std::move(shape);
    }

    // One column definition of CREATE TABLE; nothing for a piece of fewer than two words.
    static std::optional<ColumnShape> column_shape(std::string_view piece) {
        const std::vector<std::string> words = split_definition_words(piece);
        if (words.size() < 2) return std::nullopt;
        const ColumnType type = column_type(words);
        // What follows the type, in upper case and with single blanks, so that the constraint
        // searches work however the dump wrote it. `id integer DEFAULT nextval('s') NOT NULL`
        // leaves `DEFAULT NEXTVAL('S') NOT NULL`, which makes the column SERIAL and sets not_null.
        std::string rest;
        for (std::size_t w = type.words; w < words.size(); ++w) {
            if (!rest.empty()) rest.push_back(' ');
            rest.append(to_upper_ascii(words[w]));
        }
        const std::string upper_type = to_upper_ascii(type.text);
        // A default drawn from a sequence counts as serial whatever the declared type; all three
        // serial sizes become the one engine type SERIAL.
        const bool serial = contains_word(rest, "NEXTVAL(") || upper_type == "SERIAL" ||
                            upper_type == "BIGSERIAL" || upper_type == "SMALLSERIAL";
        ColumnShape column;
        column.name = lower_name(unquote_pg_identifier(words[0]));
        column.type = serial ? "SERIAL" : std::string(map_pg_type(type.text));
        column.not_null = contains_word(rest, "NOT NULL");
        column.primary = contains_word(rest, "PRIMARY KEY");
        return column;
    }

    // A PRIMARY KEY clause of CREATE TABLE (also after CONSTRAINT name) keeps its columns; the
    // other table clauses come as ALTER TABLE in a dump, or not at all.
    static void take_table_key(std::string_view piece, std::string_view upper, TableShape& shape) {
        const std::size_t key = upper.find("PRIMARY KEY");
        if (key == std::string_view::npos) return;
        // The words PRIMARY KEY may also stand inside another clause, such as the text of a CHECK,
        // so the clause must itself begin as a key or a named constraint.
        if (!upper.starts_with("PRIMARY KEY") && !upper.starts_with("CONSTRAINT")) return;
        std::string_view list;
        // `key` was found in `upper` but is used on `piece`; this holds because ASCII upper-casing
        // keeps every character at its position.
        if (between_parens(piece.substr(key), list)) shape.primary_key = parse_pg_name_list(list);
    }
    void sequence() {
        const std::string statement = lines_.gather(index_, ' ', EndRule::HoldsSemicolon);
        const std::string name =
            pg_object_name(scan_name(drop_if_not_exists(text_after(statement, "CREATE SEQUENCE")),
                                     NameEnd::SpaceOrSemicolon));
        const std::int64_t start = sequence_start(statement);
        std::string sql = "CREATE SEQUENCE " + dump_name(name);
        // 1 is also what sequence_start() returns when no start is given, so in both cases the
        // clause is left out.
        if (start != 1) sql += " START WITH " + std::to_string(start);
        plan_.add("create_sequence", name, std::move(sql));
    }

    // Turns each data line up to the `\.` line into one INSERT. The lines have to be consumed even
    // when nothing is made of them, because the statement loop would otherwise read data as SQL.
    // Without a column list no INSERT is built and the rows are just passed over.
    void copy_block() {
        const std::string_view line = trim(lines_[index_++]);
        const std::string table =
            pg_object_name(scan_name(trim(line.substr(5)), NameEnd::ParenOrSpace));
        std::string_view list;
        const std::vector<std::string> columns =
            between_parens(line, list) ? parse_copy_column_list(list) : std::vector<std::string>();
        const std::map<std::string, std::string>& types = column_types_[table];
        // One flag per listed column, in the order of the COPY list, which is the order of the
        // fields in a row. A column that no CREATE TABLE declared gets false.
        std::vector<bool> quoted;
        for (const std::string& column : columns) {
            const auto known = types.find(column);
            quoted.push_back(known != types.end() && is_quoted_type(known->second));
        }
        // The part shared by all rows is built once; it ends with the bracket that opens the
        // tuple.
        const std::string head = "INSERT INTO " + dump_name(table) + " (" +
                                 joined(quoted_names(columns), ", ") + ") VALUES (";
        while (index_ < lines_.size()) {
            // Kept untrimmed, since blanks and tabs at either end are data: a trailing tab means
            // that the last field is empty.
            const std::string_view row = lines_[index_++];
            if (trim(row) == "\\.") break;
            if (columns.empty()) continue;
            // A full plan still reads on to the end marker, counting each remaining row as
            // ignored.
            if (plan_.full()) {
                plan_.count_ignored();
                continue;
            }
            std::string sql = head;
            std::size_t field = 0;
            std::size_t start = 0;
            while (true) {
                // COPY's text format writes a tab within a value as the escape \t, so a real tab
                // can only be a separator. `1<tab>Ann` gives `1`, then `Ann`; the last field has
                // no tab after it and runs to the end of the line. An empty line is a single empty
                // field.
                const std::size_t tab = row.find('\t', start);
                const std::string_view text = row.substr(
                    start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
                if (field > 0) sql += ", ";
                sql += field < quoted.size() && quoted[field] ? copy_text_field_literal(text)
                                                              : copy_field_literal(text);
                ++field;
                if (tab == std::string_view::npos) break;
                start = tab + 1;
            }
            sql += ")";
            // The offset passed is that of the tuple's opening bracket. `INSERT INTO t (a) VALUES
            // (` has 26 characters, so it is 25.
            plan_.add_row(table, std::move(sql), head.size() - 1);
        }
    }

    // Sorts out the forms of ALTER TABLE that are carried over: a nextval default, a primary key,
    // a unique key and a foreign key. Keywords are looked for in the upper-cased copy, while names
    // are cut from the statement as written. Anything else, such as OWNER TO or a CHECK
    // constraint, is counted as ignored.
    void constraint() {
        const std::string gathered = lines_.gather(index_, ' ', EndRule::HoldsSemicolon);
        const std::string_view statement = without_trailing_semicolons(gathered);
        const std::string upper = to_upper_ascii(statement);
        std::string_view after = text_after(statement, "ALTER TABLE");
        if (istarts_with_ascii(after, "ONLY")) after = trim(after.substr(4));
        const std::string table = pg_object_name(scan_name(after, NameEnd::Space));
        // Has to come before the ADD CONSTRAINT test, because a SET DEFAULT statement does not
        // hold those words and would be counted as ignored there.
        if (contains_word(upper, "ALTER COLUMN") && contains_word(upper, "SET DEFAULT") &&
            contains_word(upper, "NEXTVAL(")) {
            return serial_default(statement, table);
        }
        if (!contains_word(upper, "ADD CONSTRAINT")) return plan_.count_ignored();
        std::string_view list;
        if (contains_word(upper, "PRIMARY KEY")) {
            if (!between_parens(text_after(statement, "PRIMARY KEY"), list)) {
                return plan_.count_ignored();
            }
            return primary_key(table, parse_pg_name_list(list));
        }
        if (contains_word(upper, "UNIQUE") &&
            between_parens(text_after(statement, "UNIQUE"), list)) {
            plan_.add("alter_table", table,
                      "ALTER TABLE " + dump_name(table) + " ADD CONSTRAINT " +
                          dump_name("mig_uq_" + table) + " UNIQUE (" +
                          joined(quoted_names(parse_pg_name_list(list)), ", ") + ");");
            return;
        }
        if (contains_word(upper, "FOREIGN KEY")) return foreign_key(statement, table);
        plan_.count_ignored();
    }

    // The table an earlier CREATE TABLE of this dump made, or nothing.
    TableShape* known_table(const std::string& table) {
        const auto found = tables_.find(table);
        return found == tables_.end() ? nullptr : &found->second;
    }

    // Brings everything derived from a shape up to date after a change: the SQL of the
    // create_table action, the types in the plan's summary, and the types that later COPY blocks
    // look up. The action keeps its place in the plan, so it still runs before the table's rows.
    // INSERTs already built are left as they are.
    void rewrite_table(const std::string& table, const TableShape& shape) {
        plan_.rewrite(shape.action, create_table_sql(table, shape));
        MigrationTable& summary = plan_.table(shape.summary);
        // Both lists were filled in the same order by table_definition(), so a column has the same
        // index in each.
        for (std::size_t c = 0; c < shape.columns.size() && c < summary.columns.size(); ++c) {
            summary.columns[c].second = shape.columns[c].type;
            column_types_[table][shape.columns[c].name] = shape.columns[c].type;
        }
    }

    // ALTER TABLE t ALTER COLUMN c SET DEFAULT nextval(…), how pg_dump gives a serial column
    // its sequence: the column becomes SERIAL in the table's CREATE TABLE.
    void serial_default(std::string_view statement, const std::string& table) {
        const std::string column = lower_name(unquote_pg_identifier(
            scan_name(text_after(statement, "ALTER COLUMN"), NameEnd::Space)));
        TableShape* shape = known_table(table);
        if (shape == nullptr) return plan_.count_ignored();
        for (ColumnShape& shaped : shape->columns) {
            if (shaped.name != column) continue;
            shaped.type = "SERIAL";
            return rewrite_table(table, *shape);
        }
        plan_.count_ignored();
    }

    // ADD CONSTRAINT … PRIMARY KEY (…): the key goes into the table's CREATE TABLE, which runs
    // before the rows, so the rows are checked against it as they arrive.
    void primary_key(const std::string& table, std::vector<std::string> columns) {
        TableShape* shape = known_table(table);
        if (shape == nullptr || columns.empty()) return plan_.count_ignored();
        // Marks on single columns are cleared because create_table_sql() would otherwise write
        // them next to the table-wide key, giving the table two PRIMARY KEY clauses.
        for (ColumnShape& column : shape->columns) column.primary = false;
        shape->primary_key = std::move(columns);
        rewrite_table(table, *shape);
    }

    // Rebuilds a one-column foreign key with a generated constraint name. For orders, `(user_id)
    // REFERENCES public.users(id) ON DELETE CASCADE` becomes constraint mig_fk_orders_user_id,
    // referencing users(id) with the same delete rule. A statement whose brackets or REFERENCES
    // cannot be found is counted as ignored.
    void foreign_key(std::string_view statement, const std::string& table) {
        const std::string_view after = text_after(statement, "FOREIGN KEY");
        std::string_view local;
        std::string_view referenced;
        if (!between_parens(after, local)) return plan_.count_ignored();
        // `local` is a view into `after`, so pointer arithmetic gives the place just past its
        // closing bracket. In `(user_id) REFERENCES` it starts at 1 and has 7 characters, so the
        // tail starts at 9. Looking there keeps the column list out of the search for REFERENCES;
        // the delete rule is found the same way behind the referenced list.
        const std::string_view tail = after.substr(local.data() + local.size() + 1 - after.data());
        if (ifind_ascii(tail, "REFERENCES") == std::string_view::npos) {
            return plan_.count_ignored();
        }
        const std::string_view target = text_after(tail, "REFERENCES");
        if (!between_parens(target, referenced)) return plan_.count_ignored();
        const std::string parent = pg_object_name(scan_name(target, NameEnd::ParenOrSpace));
        // A key over several columns gets a warning as well as the count, since first_name() would
        // reduce it to its first column and so to a different constraint.
        if (local.find(',') != std::string_view::npos) {
            plan_.warn("Foreign key of several columns on '" + table + "' skipped");
            return plan_.count_ignored();
        }
        const std::string column = first_name(local);
        const std::string parent_column = first_name(referenced);
        const std::string_view rule = delete_rule(to_upper_ascii(
            target.substr(referenced.data() + referenced.size() + 1 - target.data())));
        plan_.add("alter_table", table,
                  "ALTER TABLE " + dump_name(table) + " ADD CONSTRAINT " +
                      dump_name("mig_fk_" + table + "_" + column) + " FOREIGN KEY (" +
                      dump_name(column) + ") REFERENCES " + dump_name(parent) + "(" +
                      dump_name(parent_column) + ")" + std::string(rule) + ";");
    }

    void index() {
        const std::string statement = lines_.gather(index_, ' ', EndRule::HoldsSemicolon);
        plan_.add("create_index", "", std::string(trim(statement)));
    }

    // Taken over as written but for its name, which is cleaned like every other; the run
    // refuses (and reports) one that is not a plain row of literals.
    void insert() {
        const std::string gathered = lines_.gather_quoted(index_, DumpDialect::Postgres);
        // The semicolon is taken off here and one is put back below, so the action ends with
        // exactly one however many the dump had.
        const std::string_view statement = without_trailing_semicolons(gathered);
        // `written` has to stay a view into `statement`, because replace_span() swaps exactly that
        // stretch; the column list and the values after it are not touched. If no name is found,
        // the statement is kept as it is.
        const std::string_view written =
            scan_name(text_after_if(statement, "INSERT INTO"), NameEnd::ParenOrSpace);
        const std::string table = pg_object_name(written);
        std::string sql = written.empty() ? std::string(statement)
                                          : replace_span(statement, written, dump_name(table));
        plan_.add("insert", table, sql + ";");
    }

    // Searching for VIEW alone finds the name after both CREATE VIEW and CREATE OR REPLACE VIEW.
    // Just that name is rewritten; the query behind it stays as the dump wrote it.
    void view() {
        const std::string gathered = lines_.gather_quoted(index_, DumpDialect::Postgres);
        const std::string_view statement = without_trailing_semicolons(gathered);
        const std::string_view written =
            scan_name(text_after(statement, "VIEW"), NameEnd::ParenOrSpace);
        std::string sql =
            written.empty() ? std::string(statement)
                            : replace_span(statement, written, dump_name(pg_object_name(written)));
        plan_.add("create_view", "", sql + ";");
    }

    DumpLines lines_;
    PlanBuilder plan_;
    // The next line to be read, shared by the statement loop and all handlers; one that left it
    // unchanged would make the loop meet the same line again.
    std::size_t index_ = 0;
    // The engine types of the columns of the tables defined so far, for reading COPY rows.
    std::map<std::string, std::map<std::string, std::string>> column_types_;
    // Holds the tables whose create_table action the plan accepted, by cleaned name. A second
    // definition of the same name replaces the first, so later refinements go to the newer action.
    std::map<std::string, TableShape> tables_;
};

}  // namespace

// Each call makes its own reader, so no table, column type or line position carries over from one
// dump to the next.
MigrationPlan translate_pg_dump(std::string_view content) { return PgDumpReader(content).run(); }

}  // namespace kivdb
