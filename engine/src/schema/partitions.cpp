// Partition catalogs, row routing and VECTOR / TENSOR shape checks.
#include "schema/partitions.h"

#include <algorithm>
#include <charconv>

#include "core/keywords.h"
#include "core/number_text.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "schema/databases.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// A list item or bound as written: blanks, quotes and parentheses removed at both ends.
std::string_view clean_item(std::string_view text) {
    // Only the ends are cleaned: " ('a b')" becomes "a b", with the inner blank kept.
    const auto strip = [](char c) { return c == ' ' || c == '\'' || c == '(' || c == ')'; };
    while (!text.empty() && strip(text.front())) text.remove_prefix(1);
    while (!text.empty() && strip(text.back())) text.remove_suffix(1);
    return text;
}

// Orders a key against a bound: as numbers when both read as numbers (10 sorts after 9), else
// byte by byte.
int compare_key(std::string_view key, std::string_view bound) {
    // Both sides must read as numbers for a numeric comparison; if one does not, "10" sorts before
    // "9" as bytes do. The result is exactly -1, 0 or 1, and 9 equals 9.0 although the texts
    // differ.
    const auto a = parse_float_literal(key);
    const auto b = parse_float_literal(bound);
    if (a && b) return *a < *b ? -1 : (*a > *b ? 1 : 0);
    const int c = key.compare(bound);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Reads the unsigned digits at the start and ignores what follows, so " 4, REMAINDER 1" gives 4. A
// sign, a missing digit or a number too large for 64 bits gives nothing.
std::optional<std::uint64_t> leading_number(std::string_view text) {
    text = trim(text);
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + n, value);
    if (n == 0 || ec != std::errc()) return std::nullopt;
    return value;
}

// The lower bound is included and the upper one is not, so neighbouring ranges can share a limit
// without both taking the key. Keywords are located in the masked copy and the limits read from
// the original at the same offsets.
bool range_accepts(std::string_view bound, std::string_view masked, std::string_view key) {
    const std::size_t from = masked.find("FROM");
    const std::size_t to = masked.find(" TO ");
    if (from == std::string_view::npos || to == std::string_view::npos || to < from) return false;
    // In "FOR VALUES FROM (10) TO (20)", FROM is at 11 and " TO " at 20, so this cuts " (10)" and
    // cleans it to "10". Key 10 is accepted and key 20 is not.
    const std::string_view low = clean_item(bound.substr(from + 4, to - from - 4));
    const std::string_view high = clean_item(bound.substr(to + 4));
    // MINVALUE and MAXVALUE are tested first, because compare_key would treat them as ordinary
    // text.
    const bool above_low = iequals_ascii(low, "MINVALUE") || compare_key(key, low) >= 0;
    const bool below_high = iequals_ascii(high, "MAXVALUE") || compare_key(key, high) < 0;
    return above_low && below_high;
}

bool list_accepts(std::string_view bound, std::string_view masked, std::string_view key) {
    const std::optional<std::size_t> in = find_word(masked, "IN");
    if (!in) return false;
    std::string_view list = trim(bound.substr(*in + 2));
    // Removes the one outer pair of parentheses so that the commas between the items are at top
    // level for split_top_level.
    if (list.size() >= 2 && list.front() == '(' && list.back() == ')') {
        list = list.substr(1, list.size() - 2);
    }
    for (std::string_view item : split_top_level(list)) {
        item = clean_item(item);
        if (item == key || (iequals_ascii(item, "NULL") && is_null_cell(key))) return true;
        // Catches numbers written differently, such as key 1.0 against item 1, which the byte
        // comparison above misses. Text keys get no second chance here.
        if (!is_null_cell(key) && compare_key(key, item) == 0 && parse_float_literal(key)) return true;
    }
    return false;
}

// The remainder is taken non-negative, so every integer key has exactly one partition.
bool hash_accepts(std::string_view masked, std::string_view key) {
    std::int64_t k = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), k);
    // The whole key must be an integer: "12a" stops early and "abc" does not start, and both
    // belong to no hash partition.
    if (ec != std::errc() || end != key.data() + key.size()) return false;
    const std::size_t modulus = masked.find("MODULUS");
    const std::size_t remainder = masked.find("REMAINDER");
    if (modulus == std::string_view::npos || remainder == std::string_view::npos) return false;
    // The offsets 7 and 9 are the lengths of MODULUS and REMAINDER; leading_number skips the
    // blanks behind them.
    const auto m = leading_number(masked.substr(modulus + 7));
    const auto r = leading_number(masked.substr(remainder + 9));
    // A zero modulus has to be turned away before the division below.
    if (!m || !r || *m == 0) return false;
    // Capped so that the cast to a signed type cannot turn negative.
    const auto mod = static_cast<std::int64_t>(std::min<std::uint64_t>(*m, INT64_MAX));
    // C++ remainders take the sign of the dividend. For key -3 and modulus 4, -3 % 4 is -3, adding
    // 4 gives 1, and the last step keeps 1. No hash function is applied to the key, so 7 goes to
    // remainder 3.
    const std::int64_t rest = ((k % mod) + mod) % mod;
    return static_cast<std::uint64_t>(rest) == *r;
}

// The wording of the bound picks the test, not the parent's method. The method matters only for a
// HASH parent whose bound lacks the FOR VALUES WITH wording. DEFAULT is not handled here:
// route_partition takes it out first, and a bound of no known form accepts nothing.
bool bound_accepts(const PartitionedTable& parent, std::string_view bound, std::string_view key) {
    const std::string masked = mask_upper(bound);
    if (masked.find("FOR VALUES FROM") != std::string::npos) {
        return range_accepts(bound, masked, key);
    }
    if (masked.find("FOR VALUES IN") != std::string::npos) return list_accepts(bound, masked, key);
    if (masked.find("FOR VALUES WITH") != std::string::npos || parent.method == "HASH") {
        return hash_accepts(masked, key);
    }
    return false;
}

// The value text of a VECTOR / TENSOR cell: trimmed, quotes removed at both ends.
std::string_view shape_value(std::string_view text) {
    text = trim(text);
    while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
    return text;
}

bool reads_as_number(std::string_view piece) { return parse_float_literal(piece).has_value(); }

// Empty pieces are kept, and even an empty text gives one piece, so the count is one more than the
// separators found. The pieces are views into the text. The separator must not be empty, or the
// loop would never move forward.
std::vector<std::string_view> split_all(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        out.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + separator.size();
    }
}

// Returns the message for the first violation, or nothing when the value fits. Outer form is
// tested first, then the element count, then each element, so "[1,x,3]" for two dimensions reports
// the count and not the x.
std::optional<std::string> check_vector(std::string_view c, std::uint64_t n, std::string_view v) {
    const std::string prefix = "VECTOR validation: column '" + std::string(c) + "' — ";
    if (v.empty()) return prefix + "empty VECTOR value";
    if (v.front() != '[' || v.back() != ']' || v.size() < 2)
        return prefix + "must be enclosed in [ ]";
    const std::string_view inside = v.substr(1, v.size() - 2);
    if (inside.find_first_of("[]") != std::string_view::npos) {
        return prefix + "must be 1-dimensional (no nested brackets)";
    }
    // "[]" leaves an empty text, which split_all returns as one empty piece: a one-dimensional
    // column reports element 0 as empty, a longer one reports a mismatch with 1.
    const auto pieces = split_all(inside, ",");
    if (pieces.size() != n) {
        return "VECTOR dimension mismatch: column '" + std::string(c) + "' expects " +
               std::to_string(n) + ", got " + std::to_string(pieces.size());
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Blanks around an element are allowed, as in "[1, 2]".
        const std::string_view piece = trim(pieces[i]);
        if (piece.empty()) return prefix + "element " + std::to_string(i) + " is empty";
        if (!reads_as_number(piece)) {
            return prefix + "element '" + std::string(piece) + "' is not a number";
        }
    }
    return std::nullopt;
}

// Follows the order of check_vector with one more level: enclosure, number of rows, then for each
// row its number of columns and its elements.
std::optional<std::string> check_tensor(std::string_view c, std::uint64_t rows, std::uint64_t cols,
                                        std::string_view v) {
    const std::string name(c);
    const std::string enclosed =
        "TENSOR validation: column '" + name + "' — must be enclosed in [[ ]]";
    if (v.size() == 1) return enclosed;
    if (v.empty()) return "TENSOR validation: column '" + name + "' — empty TENSOR value";
    // The opening and closing pairs share no character, so a value that passes has at least four,
    // which the cut below relies on.
    if (!v.starts_with("[[") || !v.ends_with("]]")) return enclosed;
    // Dropping one bracket at each end of "[[1,2],[3,4]]" and splitting on "],[" gives "[1,2" and
    // "3,4]". The separator is matched exactly, with no blanks inside it.
    const auto row_texts = split_all(v.substr(1, v.size() - 2), "],[");
    if (row_texts.size() != rows) {
        return "TENSOR shape mismatch: column '" + name + "' expects " + std::to_string(rows) +
               " rows, got " + std::to_string(row_texts.size());
    }
    for (std::size_t j = 0; j < row_texts.size(); ++j) {
        // The first and last rows still carry an outer bracket, which has to go before the columns
        // are counted.
        std::string_view row = row_texts[j];
        while (!row.empty() && (row.front() == '[' || row.front() == ']')) row.remove_prefix(1);
        while (!row.empty() && (row.back() == '[' || row.back() == ']')) row.remove_suffix(1);
        const auto pieces = split_all(row, ",");
        if (pieces.size() != cols) {
            return "TENSOR shape mismatch: column '" + name + "' row " + std::to_string(j) +
                   " has " + std::to_string(pieces.size()) + " columns, expected " +
                   std::to_string(cols);
        }
        for (const std::string_view piece : pieces) {
            if (!reads_as_number(trim(piece))) {
                return "TENSOR validation: column '" + name + "' — element '" +
                       std::string(trim(piece)) + "' is not a number";
            }
        }
    }
    return std::nullopt;
}

// Decodes the shape text that shape_of_type wrote and hands the value to the matching check. A
// shape that does not decode puts no restriction on the value.
std::optional<std::string> check_shape(std::string_view column, std::string_view shape,
                                       std::string_view value) {
    if (shape.starts_with("V:")) {
        const auto n = leading_number(shape.substr(2));
        // Comparing lengths makes sure the number is the whole text: "3x" reads as 3, but two
        // characters against one reject it.
        if (!n || *n == 0 || trim(shape.substr(2)).size() != std::to_string(*n).size()) {
            return std::nullopt;
        }
        return check_vector(column, *n, value);
    }
    std::vector<std::uint64_t> dims;
    for (const std::string_view piece : split_all(shape, ",")) {
        const auto d = leading_number(piece);
        // Pieces that are not plain numbers are left out, so such a shape ends up without two
        // dimensions and is not enforced.
        if (d && trim(piece).size() == std::to_string(*d).size()) dims.push_back(*d);
    }
    if (dims.size() != 2) return std::nullopt;
    return check_tensor(column, dims[0], dims[1], value);
}

// VECTOR(n) -> "V:n"; TENSOR(r,k) -> "r,k"; other types have no shape.
std::optional<std::string> shape_of_type(std::string_view type_text) {
    const std::string upper = to_upper_ascii(trim(type_text));
    // VECTOR( and TENSOR( are both seven characters long, so the offset 7 below fits either.
    const bool vector = upper.starts_with("VECTOR(");
    if (!vector && !upper.starts_with("TENSOR(")) return std::nullopt;
    const std::size_t close = upper.find(')');
    if (close == std::string::npos) return std::nullopt;
    std::string dims;
    // Blanks are dropped so that the stored form is uniform: "TENSOR(2, 3)" becomes "2,3".
    for (const char ch : upper.substr(7, close - 7)) {
        if (ch != ' ') dims.push_back(ch);
    }
    return vector ? "V:" + dims : dims;
}

}  // namespace

// A second call for the same table replaces its method and key; partitions already recorded under
// it stay.
void record_partitioned_table(Engine& engine, std::string_view table, std::string method,
                              std::string key) {
    engine.partitions.parents[to_lower_ascii(table)] = {std::move(method), std::move(key)};
}

void record_partition(Engine& engine, std::string name, std::string_view parent,
                      std::string bound) {
    // A partition has one entry, so recording it again moves it to the new parent and bound. This
    // must run before name is moved from below. The new entry goes to the end, which matters
    // because route_partition takes the first match.
    std::erase_if(engine.partitions.partitions,
                  [&](const PartitionBound& p) { return names_match(p.name, name); });
    // The partition keeps its name as given, while the parent is lowered because lookups compare
    // it with plain equality.
    engine.partitions.partitions.push_back(
        {std::move(name), to_lower_ascii(parent), std::move(bound)});
}

void record_column_shape(Engine& engine, std::string_view table, std::string_view column,
                         std::string_view type_text) {
    const std::string t = to_lower_ascii(table);
    const std::string c = to_lower_ascii(column);
    // The old shape goes even when the new type has none, so a column changed from VECTOR(3) to an
    // integer type is no longer checked.
    std::erase_if(engine.vector_tensor_columns,
                  [&](const ColumnShape& s) { return s.table == t && s.column == c; });
    if (auto shape = shape_of_type(type_text)) {
        engine.vector_tensor_columns.push_back({t, c, std::move(*shape)});
    }
}

// Clears the table in each of its roles: as a parent, as a partition of another table, and as the
// holder of shaped columns. Only catalog entries go; the tables that were its partitions are not
// touched.
void forget_partitioning(Engine& engine, std::string_view table) {
    const std::string t = to_lower_ascii(table);
    engine.partitions.parents.erase(t);
    std::erase_if(engine.partitions.partitions, [&](const PartitionBound& p) {
        return p.parent == t || to_lower_ascii(p.name) == t;
    });
    std::erase_if(engine.vector_tensor_columns, [&](const ColumnShape& s) { return s.table == t; });
}

// Names the partition directly below the table that takes the row, one level at a time, so a
// partition that is itself partitioned needs another call. No result means either that the table
// is not partitioned or that no partition takes the row.
std::optional<std::string> route_partition(const Engine& engine, const TableDef& table,
                                           const std::vector<Value>& row) {
    const std::string name = to_lower_ascii(table.name);
    const auto parent = engine.partitions.parents.find(name);
    if (parent == engine.partitions.parents.end()) return std::nullopt;
    const auto key_column = find_column_index(table, parent->second.key);
    const std::string key =
        key_column && *key_column < row.size() ? value_to_text(row[*key_column]) : std::string();
    const PartitionBound* fallback = nullptr;
    for (const PartitionBound& p : engine.partitions.partitions) {
        // Entries whose table is not in the store are passed over, so a row is not routed to a
        // missing table.
        if (p.parent != name || !find_table_index(engine.store(), p.name)) continue;
        // DEFAULT is only remembered, since a partition later in the list may still accept the
        // key.
        if (iequals_ascii(trim(p.bound), "DEFAULT")) {
            if (fallback == nullptr) fallback = &p;
            continue;
        }
        // The first accepting bound wins, in the order the partitions were recorded.
        if (!is_null_cell(key) && bound_accepts(parent->second, p.bound, key)) return p.name;
    }
    // The DEFAULT partition takes the rows no other partition accepts.
    if (fallback != nullptr) return fallback->name;
    return std::nullopt;
}

// Collects the store indexes of the partitions at every level below the table, which is itself
// left out. The table argument must be a valid index into the store.
std::vector<std::size_t> partition_tables(const Engine& engine, std::size_t table) {
    std::vector<std::size_t> out;
    std::vector<std::string> pending = {to_lower_ascii(engine.store().tables[table].name)};
    // A partition met twice (a catalog cycle) is taken once.
    while (!pending.empty() && out.size() < engine.store().tables.size()) {
        const std::string parent = std::move(pending.back());
        pending.pop_back();
        // A partition that is not itself partitioned has no parent entry, so the walk ends there.
        if (!engine.partitions.parents.contains(parent)) continue;
        for (const PartitionBound& p : engine.partitions.partitions) {
            if (p.parent != parent) continue;
            const std::optional<std::size_t> at = find_table_index(engine.store(), p.name);
            // Only tables met for the first time are queued. With a holding b and b holding a,
            // starting from a takes b once, then finds only the start again and stops.
            if (!at || *at == table || std::find(out.begin(), out.end(), *at) != out.end()) {
                continue;
            }
            out.push_back(*at);
            pending.push_back(to_lower_ascii(p.name));
        }
    }
    return out;
}

// Returns the message for a malformed range or hash bound. List bounds, DEFAULT and other wordings
// pass without a message.
std::optional<std::string> invalid_partition_bound(std::string_view bound) {
    const std::string masked = mask_upper(bound);
    if (masked.find("FOR VALUES FROM") != std::string::npos) {
        if (masked.find(" TO ") == std::string::npos) {
            return "RANGE partition bound needs FROM (...) TO (...)";
        }
        return std::nullopt;
    }
    if (masked.find("FOR VALUES WITH") == std::string::npos) return std::nullopt;
    const std::size_t modulus = masked.find("MODULUS");
    const std::size_t remainder = masked.find("REMAINDER");
    const auto m =
        modulus == std::string::npos ? std::nullopt : leading_number(masked.substr(modulus + 7));
    const auto r = remainder == std::string::npos ? std::nullopt
                                                  : leading_number(masked.substr(remainder + 9));
    // A missing, unreadable or oversized modulus gets the same answer as zero.
    if (!m || *m == 0) {
        return "modulus for hash partition must be an integer value greater than zero";
    }
    // Remainders run from 0 to modulus minus one, so with MODULUS 4 a REMAINDER of 4 could never
    // match a key.
    if (!r || *r >= *m) return "remainder for hash partition must be less than modulus";
    return std::nullopt;
}

std::optional<std::string> check_shapes(const Engine& engine, const TableDef& table,
                                        const std::vector<Value>& row) {
    // Spares rows the name lowering and lookups below when no column has a shape.
    if (engine.vector_tensor_columns.empty()) return std::nullopt;
    const std::string name = to_lower_ascii(table.name);
    for (std::size_t c = 0; c < table.columns.size() && c < row.size(); ++c) {
        // NULL fits any shape.
        if (row[c].is_null) continue;
        const std::string column = to_lower_ascii(table.columns[c].name);
        for (const ColumnShape& s : engine.vector_tensor_columns) {
            if (s.table != name || s.column != column) continue;
            const std::string text = value_to_text(row[c]);
            if (auto violation = check_shape(column, s.shape, shape_value(text))) return violation;
            // record_column_shape keeps one shape per column, so there is nothing more to find.
            break;
        }
    }
    return std::nullopt;
}

// The clause starts at the method: "LIST (region)" records LIST with the key "region". Text that
// begins with neither LIST nor HASH is taken as RANGE. Only the catalog changes; rows already in
// the table stay where they are.
QueryResult alter_partition_by(Engine& engine, std::size_t table, std::string_view clause) {
    const std::string masked = mask_upper(clause);
    const std::string method = starts_with_keyword(masked, "LIST")   ? "LIST"
                               : starts_with_keyword(masked, "HASH") ? "HASH"
                                                                     : "RANGE";
    const std::size_t open = clause.find('(');
    const auto close = open == std::string_view::npos ? std::nullopt : find_matching_paren_from(clause, open);
    if (!close) return QueryResult::error("PARTITION BY: missing key column");
    record_partitioned_table(engine, engine.store().tables[table].name, method,
                             std::string(trim(clause.substr(open + 1, *close - open - 1))));
    return QueryResult::command("ALTER TABLE");
}

QueryResult alter_attach_partition(Engine& engine, std::size_t table, std::string_view clause) {
    const std::vector<std::string_view> words = split_words(clause);
    if (words.empty()) return QueryResult::error("ATTACH PARTITION: missing partition name");
    const std::string name(unquote_name(words[0]));
    if (!find_table_index(engine.store(), name)) {
        return QueryResult::error("Table '" + name + "' not found");
    }
    // Skips the name by its written length, quotes included, so the clause must begin with the
    // name and have no blanks before it.
    std::string_view bound = trim(clause.substr(words[0].size()));
    // A partition attached without a bound becomes the DEFAULT one.
    if (bound.empty()) bound = "DEFAULT";
    record_partition(engine, name, engine.store().tables[table].name, std::string(bound));
    return QueryResult::command("ALTER TABLE");
}

// Appends the statements that rebuild the partition catalog, in the form alter_partition_by and
// alter_attach_partition read. Parents are written before the partitions attached to them.
void relog_partitions(const Engine& engine, std::vector<std::string>& texts) {
    for (const auto& [table, p] : engine.partitions.parents) {
        if (!find_table_index(engine.store(), table) || !relogged_here(engine, table)) continue;
        texts.push_back("ALTER TABLE " + table + " PARTITION BY " + p.method + " (" + p.key + ")");
    }
    // Written in recorded order, so replaying them restores the order in which route_partition
    // tries the bounds.
    for (const PartitionBound& p : engine.partitions.partitions) {
        // Both tables must still exist, since attaching a partition that is not in the store is an
        // error.
        if (!find_table_index(engine.store(), p.parent) ||
            !find_table_index(engine.store(), p.name) || !relogged_here(engine, p.parent)) {
            continue;
        }
        texts.push_back("ALTER TABLE " + p.parent + " ATTACH PARTITION " + p.name + " " + p.bound);
    }
}

void relog_column_shapes(const Engine& engine, std::vector<std::string>& texts) {
    for (const ColumnShape& s : engine.vector_tensor_columns) {
        if (!find_table_index(engine.store(), s.table) || !relogged_here(engine, s.table)) continue;
        // Reverses shape_of_type: "V:3" becomes VECTOR(3) and "2,3" becomes TENSOR(2,3).
        const bool vector = s.shape.starts_with("V:");
        texts.push_back("ALTER TABLE " + s.table + " ALTER COLUMN " + s.column + " TYPE " +
                        (vector ? "VECTOR(" + s.shape.substr(2) + ")" : "TENSOR(" + s.shape + ")"));
    }
}

}  // namespace kivdb
