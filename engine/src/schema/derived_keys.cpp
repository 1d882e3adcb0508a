// Derived unique keys: their derivations and identities.
#include "schema/derived_keys.h"

#include <optional>

#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/eval_expr.h"
#include "expr/value_text.h"
#include "schema/constraint_messages.h"
#include "schema/index_statement.h"
#include "schema/partial_keys.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// A key item: a column's own value, or an expression's.
struct KeyItem {
    // Set for an item that is a plain column: its position in the table, read straight from the
    // row. When it is empty the value comes from `expression`, which a column item leaves
    // default-built.
    std::optional<std::size_t> column;
    CompiledExpr expression;
};

// One index's derivation, with its own copies of the table definition, the items and the
// predicate, so it goes on working whatever later happens to the index record. It does not see
// later column changes either; derived_key_identity changes with the columns, which makes
// derived_keys build a new one.
class IndexDerivation final : public KeyDerivation {
  public:
    IndexDerivation(TableDef table, std::vector<KeyItem> items,
                    std::optional<CompiledExpr> predicate, bool nulls_distinct)
        : table_(std::move(table)),
          items_(std::move(items)),
          predicate_(std::move(predicate)),
          nulls_distinct_(nulls_distinct) {}

    // False means that the row holds no key: the predicate rejects it, or an item is NULL while
    // NULLs are distinct. `key` may then be untouched or partly filled. For the items (a,
    // lower(b)) and a row giving 1 and NULL, distinct NULLs end in false at the second item;
    // otherwise the key is (1, NULL) and the answer true.
    bool derive(std::span<const Value> row, std::vector<Value>& key) const override {
        if (predicate_ && !predicate_->holds(row, table_)) return false;
        key.clear();
        for (const KeyItem& item : items_) {
            key.push_back(item_value(item, row));
            if (key.back().is_null && nulls_distinct_) return false;
        }
        return true;
    }

  private:
    // A row with fewer values than the column's position gives NULL instead of a read past its
    // end. An expression's result arrives as text and stays a text value whatever its SQL type;
    // the text that stands for NULL is turned into a real NULL, or derive would take it for an
    // ordinary value.
    Value item_value(const KeyItem& item, std::span<const Value> row) const {
        if (item.column) return *item.column < row.size() ? row[*item.column] : Value::null();
        std::string text = item.expression.eval(row, table_);
        if (is_null_text(text)) return Value::null();
        return Value::text_value(std::move(text));
    }

    TableDef table_;
    std::vector<KeyItem> items_;
    std::optional<CompiledExpr> predicate_;
    bool nulls_distinct_;
};

// Lets index_derivation answer with an object even when an item does not compile. Its callers use
// the pointer unchecked, and derived_keys reads a null pointer as "not kept yet".
class NoKeys final : public KeyDerivation {
  public:
    bool derive(std::span<const Value>, std::vector<Value>&) const override { return false; }
};

// Empty for a constraint and for a definition without the plain index prefix, which
// index_key_items takes as the sign to use the column list. The result is a view of the record's
// own text and must not outlive it.
std::string_view definition_items(const IndexDef& index) {
    if (!index.definition || !index.definition->starts_with(kPlainIndexPrefix)) return {};
    return split_index_definition(
               std::string_view(*index.definition).substr(kPlainIndexPrefix.size()))
        .items;
}

// The table's columns as a text, so that an identity changes with them.
std::string column_signature(const TableDef& table) {
    // Both the name and the type number are closed by a separator. Without it, column "a1" of type
    // 2 and column "a" of type 12 would both read "a12" and share an identity.
    std::string signature;
    for (const ColumnDef& column : table.columns) {
        signature += column.name;
        signature.push_back('\x1e');
        signature += std::to_string(static_cast<int>(column.value_type));
        signature.push_back('\x1e');
    }
    return signature;
}

}  // namespace

std::vector<std::string> index_key_items(const IndexDef& index, const TableDef& table) {
    std::vector<std::string> items;
    if (definition_items(index).empty()) {
        // A constraint: its columns, by their present names.
        for (std::size_t c : index.columns) {
            // A position beyond the table's columns shows as "?", so the list still has one entry
            // for each key column.
            items.push_back(c < table.columns.size() ? to_lower_ascii(table.columns[c].name) : "?");
        }
        return items;
    }
    for (std::string_view item : split_top_level_commas(definition_items(index))) {
        std::string_view trimmed = trim(item);
        if (std::optional<std::string> column = index_item_column(trimmed)) {
            items.push_back(*column);
            continue;
        }
        // The sort words after an expression (stored lower-cased) say nothing of its key.
        for (bool cut = true; cut;) {
            cut = false;
            // One cut can bare another ending, so the passes go on until one cuts nothing:
            // "lower(a) desc nulls last" loses " nulls last" in the first pass and " desc" in the
            // second.
            for (std::string_view words : {" desc", " asc", " nulls first", " nulls last"}) {
                if (trimmed.ends_with(words)) {
                    trimmed = trim(trimmed.substr(0, trimmed.size() - words.size()));
                    cut = true;
                }
            }
        }
        items.push_back(std::string(trimmed));
    }
    return items;
}

// NULLs that collide make any key a derived one, even over plain columns. Otherwise it takes a
// plain index definition whose record has no column list or has a predicate; a unique index on (a,
// b) with neither is left to the plain column sets.
bool is_derived_key(const IndexDef& index) {
    if (!index.is_key()) return false;
    if (index.nulls_not_distinct) return true;
    return index.definition && index.definition->starts_with(kPlainIndexPrefix) &&
           (index.columns.empty() || !index_predicate(index).empty());
}

// Whatever changes what the key means (definition, NULL handling, column names, types or order)
// must change this text, since derived_keys reuses a kept derivation for as long as the identity
// is the same.
std::string derived_key_identity(const Engine& engine, const IndexDef& index) {
    return index.name + '\x1f' + index.definition.value_or("") + '\x1f' +
           (index.nulls_not_distinct ? "=" : "") + '\x1f' +
           column_signature(engine.store().tables[index.table]);
}

std::shared_ptr<const KeyDerivation> index_derivation(Engine& engine, const IndexDef& index) {
    const TableDef& def = engine.store().tables[index.table];
    std::vector<KeyItem> items;
    for (const std::string& item : index_key_items(index, def)) {
        // An item without a parenthesis is tried as a column name first. If no column has that
        // name, it is compiled as an expression like the others.
        if (item.find('(') == std::string::npos) {
            if (std::optional<std::size_t> at = find_column_index(def, item)) {
                items.push_back({*at, {}});
                continue;
            }
        }
        const CompiledExpr& expression = engine.expr_cache.get(def, item);
        // An item that no longer reads (its column renamed or dropped) holds no key, rather
        // than one error text that every row would share.
        if (!expression.compile_error().empty()) return std::make_shared<NoKeys>();
        // The expression is copied out of the cache, so the derivation does not depend on the
        // cache entry staying in place.
        items.push_back({std::nullopt, expression});
    }
    std::optional<CompiledExpr> predicate;
    if (const std::string_view where = index_predicate(index); !where.empty()) {
        predicate = engine.expr_cache.get(def, where);
    }
    return std::make_shared<IndexDerivation>(def, std::move(items), std::move(predicate),
                                             !index.nulls_not_distinct);
}

std::string derived_key_violation(Engine& engine, const IndexDef& index,
                                  const std::vector<Value>& values) {
    std::vector<Value> key;
    (void)index_derivation(engine, index)->derive(values, key);
    return unique_violation(index.name, index_key_items(index, engine.store().tables[index.table]),
                            key);
}

// Works on the rows as stored and keeps nothing in engine.key_indexes, so a refused index leaves
// no derivation behind.
std::optional<std::string> derived_key_duplicate(Engine& engine, const IndexDef& index) {
    const std::shared_ptr<const KeyDerivation> derivation = index_derivation(engine, index);
    std::optional<std::vector<Value>> key =
        first_repeated_key(engine.store().rows[index.table], *derivation);
    if (!key) return std::nullopt;
    return duplicate_rows(index.name, index_key_items(index, engine.store().tables[index.table]),
                          *key);
}

std::vector<DerivedKey> derived_keys(Engine& engine, std::size_t table) {
    std::vector<DerivedKey> keys;
    for (const IndexDef& index : engine.index_defs) {
        if (index.table != table || !is_derived_key(index)) continue;
        std::string identity = derived_key_identity(engine, index);
        std::shared_ptr<const KeyDerivation> derivation = engine.key_indexes.derivation(identity);
        if (!derivation) {
            derivation = index_derivation(engine, index);
            // The identity is used as the cache key here before it is moved into the result below;
            // the two steps cannot change places.
            engine.key_indexes.keep_derivation(identity, derivation);
        }
        keys.push_back({std::move(identity), std::move(derivation)});
    }
    return keys;
}

}  // namespace kivdb
