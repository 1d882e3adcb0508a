// CREATE [UNIQUE | BITMAP] INDEX, DROP INDEX and ALTER INDEX ... REBUILD.
//
// Indexes are catalog records: no statement builds a search structure from them. A unique
// index is enforced through the table's key structures (schema/key_index.h), as a UNIQUE
// constraint is; one over expressions (recorded without columns) or with a predicate is a
// derived key there (schema/derived_keys.h).
#include <algorithm>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "dml/expression_bridge.h"
#include "expr/declared_literals.h"
#include "query/volatile_calls.h"
#include "schema/constraint_validation.h"
#include "schema/derived_keys.h"
#include "schema/index_statement.h"
#include "schema/schema_handlers.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Turns the index statements into changes to two catalog lists, engine.index_defs and
// engine.bitmap_indexes. create_index resolves the table, the item positions and the name, checks
// the predicate and, for a unique index, the existing rows; it appends the record last, so a
// failure on the way leaves the lists as they were. Creating a unique index or dropping a key one
// also invalidates the table's key structures, which depend on the set of keys. A rebuild only
// answers with a message.
QueryResult created() { return QueryResult::command("CREATE INDEX", 0); }

// Bitmap records have a list of their own and keep table and column as names, where an IndexDef
// holds positions.
QueryResult create_bitmap_index(Engine& engine, std::string_view text) {
    Result<BitmapIndexStatement> statement = parse_bitmap_index(text);
    if (!statement) return QueryResult::error(statement.error());
    engine.bitmap_indexes.push_back(
        {std::move(statement->name), std::move(statement->table), std::move(statement->column)});
    return created();
}

// The comparison is exact, so it relies on names being lower-cased beforehand, as
// parse_create_index does for a written name.
bool index_name_taken(const Engine& engine, const std::string& name) {
    return std::any_of(engine.index_defs.begin(), engine.index_defs.end(),
                       [&](const IndexDef& index) { return index.name == name; });
}

// The column position of each item; an expression item stands at position 0.
Result<std::vector<std::size_t>> item_positions(const TableDef& table,
                                                const CreateIndexStatement& statement) {
    std::vector<std::size_t> positions;
    for (const std::string& item : statement.items) {
        std::optional<std::string> column = index_item_column(item);
        if (!column) {
            // The placeholder keeps positions in step with items: over a table (a, b), the items
            // "b" and "lower(a)" give {1, 0}. Since 0 is also the first column's real position,
            // the list alone cannot tell an expression from that column.
            positions.push_back(0);
            continue;
        }
        std::optional<std::size_t> at = find_column_index(table, *column);
        if (!at) {
            return Error{"Column '" + *column + "' does not exist in '" + statement.table + "'"};
        }
        positions.push_back(*at);
    }
    return positions;
}

// The predicate and expression items keep the date and time literals they were written with as
// the creating session read them.
void bind_index_literals(const TableDef& table, CreateIndexStatement& statement) {
    statement.predicate = expr::bind_datetime_literals(statement.predicate, table);
    for (std::string& item : statement.items) item = expr::bind_datetime_literals(item, table);
}

// The items "a" and "lower(b)" with the predicate "c > 0" give the prefix followed by "a,lower(b)
// WHERE c > 0". Unique indexes get the same prefix; their uniqueness is held in the record's kind.
std::string index_definition(const CreateIndexStatement& statement) {
    return std::string(kPlainIndexPrefix) +
           index_definition_items(statement.items, statement.predicate);
}

// A partial index's predicate must read as a condition over the table, as a WHERE does.
Status check_predicate(const Engine& engine, const TableDef& table, std::string_view predicate) {
    if (predicate.empty()) return ok_status();
    // The filter is compiled only to find out whether the predicate is valid, and is then
    // discarded.
    Result<RowFilter> filter = RowFilter::compile(engine, table, predicate);
    if (!filter) return Error{filter.error()};
    if (calls_volatile(engine, predicate)) {
        return Error{"functions in index predicate must be marked IMMUTABLE"};
    }
    return ok_status();
}

// PostgreSQL's name for an unnamed index: the table, each item's name (a column's, a function
// call's function, else "expr") and "idx", joined by "_", with a number added while taken.
std::string chosen_index_name(const Engine& engine, std::string_view table,
                              const CreateIndexStatement& statement) {
    // For table "orders" with the items "customer_id", "lower(name)" and "(a + b)" the result is
    // "orders_customer_id_lower_expr_idx". If that is taken, the loop at the end tries the same
    // name with 1 appended, then 2, until one is free.
    std::string base = to_lower_ascii(read_qualified_name(table).name);
    for (const std::string& item : statement.items) {
        if (std::optional<std::string> column = index_item_column(item)) {
            base += "_" + *column;
            continue;
        }
        std::size_t end = 0;
        while (end < item.size() && is_word_byte(item[end])) ++end;
        // An item counts as a call only when a word runs straight into "(". An item that opens
        // with "(" leaves `end` at 0 and so becomes "expr".
        const bool call = end > 0 && end < item.size() && item[end] == '(';
        base += "_" + (call ? item.substr(0, end) : std::string("expr"));
    }
    base += "_idx";
    std::string name = base;
    for (int n = 1; index_name_taken(engine, name); ++n) name = base + std::to_string(n);
    return name;
}

bool has_expression_item(const CreateIndexStatement& statement) {
    return std::any_of(statement.items.begin(), statement.items.end(),
                       [](const std::string& item) { return !index_item_column(item); });
}

}  // namespace

QueryResult create_index(Engine& engine, std::string_view text) {
    if (mask_upper(text).find("BITMAP INDEX") != std::string::npos) {
        return create_bitmap_index(engine, text);
    }
    Result<CreateIndexStatement> statement = parse_create_index(text);
    if (!statement) return QueryResult::error(statement.error());
    TableStore& store = engine.store();
    std::optional<std::size_t> table = find_table_named(store, statement->table);
    if (!table) return QueryResult::error("Table '" + statement->table + "' does not exist");
    // Binding comes before the name, the predicate check and the definition text, so all of them
    // work from the bound literals and the stored definition carries them.
    bind_index_literals(store.tables[*table], *statement);
    Result<std::vector<std::size_t>> positions = item_positions(store.tables[*table], *statement);
    if (!positions) return QueryResult::error(positions.error());
    if (statement->name.empty()) {
        statement->name = chosen_index_name(engine, store.tables[*table].name, *statement);
    }
    if (index_name_taken(engine, statement->name)) {
        // IF NOT EXISTS succeeds on the name alone, without comparing definitions. The table and
        // columns were resolved earlier, so a missing one is still an error. A chosen name cannot
        // end up here, because chosen_index_name returns a free one.
        if (statement->if_not_exists) return created();
        return QueryResult::error("Index '" + statement->name + "' already exists");
    }
    if (Status predicate = check_predicate(engine, store.tables[*table], statement->predicate);
        !predicate) {
        return QueryResult::error(predicate.error());
    }
    // NULLS NOT DISTINCT is recorded only together with UNIQUE; on a plain index the flag stays
    // false.
    IndexDef index{statement->name,
                   std::move(*positions),
                   index_definition(*statement),
                   *table,
                   statement->unique ? IndexKind::Unique : IndexKind::Plain,
                   statement->unique && statement->nulls_not_distinct};
    if (statement->unique) {
        // One expression item clears the whole list, even for a mix such as (a, lower(b));
        // otherwise the placeholder 0 would be read as the first column.
        if (has_expression_item(*statement)) index.columns.clear();
        // Rows already in the table must satisfy the new key before it is recorded. A value here
        // is the error text; nothing means no duplicate was found.
        const std::optional<std::string> duplicate =
            is_derived_key(index)
                ? derived_key_duplicate(engine, index)
                : validate_unique_on_rows(store, *table, index.columns, index.name, nullptr);
        if (duplicate) return QueryResult::error(*duplicate);
        // Only a unique index takes part in the key structures, so a plain one leaves them alone.
        engine.key_indexes.invalidate(*table);
    }
    engine.index_defs.push_back(std::move(index));
    return created();
}

QueryResult drop_index(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    std::string_view rest;
    // The longer prefix is tested first because such a statement also starts with "DROP INDEX ".
    // The cuts at 21 and 11 are the prefix lengths, and they fit the original text because ASCII
    // upper-casing keeps every position.
    if (upper.starts_with("DROP INDEX IF EXISTS ")) {
        rest = text.substr(21);
    } else if (upper.starts_with("DROP INDEX ")) {
        rest = text.substr(11);
    } else {
        return QueryResult::error("Bad DROP INDEX syntax");
    }
    const bool if_exists = upper.find("IF EXISTS") != std::string::npos;
    rest = trim(rest);
    while (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
    const std::vector<std::string_view> words = split_words(rest);
    const std::string name = words.empty() ? "" : to_lower_ascii(unquote_name(words[0]));

    bool removed = false;
    // The predicate also does work: for each matching key index it invalidates the key structures
    // of that index's table, so that they do not go on reflecting the dropped key.
    std::erase_if(engine.index_defs, [&](const IndexDef& index) {
        if (index.name != name) return false;
        if (index.is_key()) engine.key_indexes.invalidate(index.table);
        removed = true;
        return true;
    });
    // Bitmap indexes are searched only when no ordinary index matched, so with a shared name the
    // ordinary one goes and the bitmap one stays.
    if (!removed) {
        removed = std::erase_if(engine.bitmap_indexes,
                                [&](const BitmapIndexDef& b) { return b.name == name; }) > 0;
    }
    if (!removed && !if_exists) return QueryResult::error("Index '" + name + "' does not exist");
    return QueryResult::command("DROP INDEX", 0);
}

QueryResult alter_index_rebuild(Engine& /*engine*/, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::vector<std::string_view> words = split_words(upper);
    // The shortest accepted form has four words, with the name third: "ALTER INDEX Idx_A REBUILD"
    // answers "Index 'idx_a' rebuilt (offline)".
    if (words.size() < 4) return QueryResult::error("ALTER INDEX index_name REBUILD [ONLINE]");
    const std::string mode = upper.find("ONLINE") != std::string::npos ? "online" : "offline";
    return QueryResult::command("Index '" + to_lower_ascii(words[2]) + "' rebuilt (" + mode + ")",
                                0);
}

}  // namespace kivdb
