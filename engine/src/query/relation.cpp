// Relation: column resolution and the rewriting of qualified names for joined rows.
#include "query/relation.h"

#include "core/text_util.h"

namespace kivdb {

// Binds names in statement text to the columns of a relation, and reads row cells whatever form
// the row is held in. For a joined relation, rewrite_names walks the identifiers, drops those
// is_non_column_use rules out, and swaps each one resolve finds for the name `def` gives it.
// RowRef's readers branch on the row's kind, going through view() where cells are not held side by
// side. Those refs own nothing, so hold_rows_of must keep a joined source's storage alive.
std::string_view unquote(std::string_view name) {
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        return name.substr(1, name.size() - 2);
    }
    return name;
}

bool is_non_column_use(std::string_view text, std::size_t start, std::size_t end) {
    std::size_t after = end;
    while (after < text.size() && whitespace_length_at(text, after) > 0) ++after;
    // Whitespace is skipped first, so `count (x)` is a call just as `count(x)` is.
    if (after < text.size() && (text[after] == '(' || text[after] == '\'')) return true;
    std::size_t before = start;
    while (before > 0 && whitespace_length_at(text, before - 1) > 0) --before;
    if (before >= 2 && text.substr(before - 2, 2) == "::") return true;
    // `before < start` demands whitespace between the keyword and the name. The byte ahead of the
    // keyword must not be a word byte, and `before == 7` covers a keyword that opens the text,
    // where there is no such byte.
    if (before >= 7 && before < start && iequals_ascii(text.substr(before - 7, 7), "COLLATE") &&
        (before == 7 || !is_word_byte(text[before - 8]))) {
        return true;
    }
    // The same boundary test keeps the end of a longer word from counting: in `alias x` the bytes
    // before x end in "as", but the "i" ahead of them rules it out.
    if (before >= 2 && before < start && iequals_ascii(text.substr(before - 2, 2), "AS") &&
        (before == 2 || !is_word_byte(text[before - 3]))) {
        return true;
    }
    return false;
}

std::optional<std::size_t> Relation::resolve(std::string_view qualifier,
                                             std::string_view name) const {
    name = unquote(name);
    qualifier = unquote(qualifier);
    // Only the last part of a qualifier is compared: `public.t` matches a source called `t`.
    if (const std::size_t dot = qualifier.rfind('.'); dot != std::string_view::npos) {
        qualifier = qualifier.substr(dot + 1);
    }
    // `merged_away` is not consulted, so a bare name reaches a USING join's merged column only if
    // that column stands before the sides' own. The index returned serves `def.columns` too, as
    // the two lists run parallel.
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (!qualifier.empty() && !iequals_ascii(columns[k].source, qualifier)) continue;
        if (iequals_ascii(columns[k].name, name)) return k;
    }
    return std::nullopt;
}

// Sources are known only through their columns, so one that contributes no column is not found.
// Unlike in resolve, a schema prefix is not cut off.
bool Relation::has_source(std::string_view qualifier) const {
    qualifier = unquote(qualifier);
    for (const auto& column : columns) {
        if (iequals_ascii(column.source, qualifier)) return true;
    }
    return false;
}

std::string Relation::rewrite_names(std::string_view text) const {
    if (!joined) return std::string(text);
    std::string out;
    // End of the input already carried over. Skipped names leave it alone, so they are copied
    // verbatim with the next stretch: if a.id and b.id are columns 0 and 3, named __j0 and __j3,
    // `a.id = b.id` becomes `__j0 = __j3`.
    std::size_t copied = 0;
    for_each_identifier(text, [&](std::size_t start, std::size_t length, std::string_view token) {
        if (is_non_column_use(text, start, start + length)) return;
        const std::size_t dot = token.rfind('.');
        const std::string_view qualifier =
            dot == std::string_view::npos ? std::string_view{} : token.substr(0, dot);
        const std::string_view name =
            dot == std::string_view::npos ? token : token.substr(dot + 1);
        const auto k = resolve(qualifier, name);
        if (!k) return;
        out.append(text.substr(copied, start - copied));
        out.append(def.columns[*k].name);
        copied = start + length;
    });
    out.append(text.substr(copied));
    return out;
}

std::size_t RowRef::width() const {
    switch (kind_) {
        case Kind::Stored:
            return slot().width();
        case Kind::Built:
            return built().size();
        case Kind::Cells:
            return count_;
        case Kind::Joined:
            // Uses the recorded widths, not the sides' own: an empty right side has width 0, yet a
            // 3 + 2 join must still report 5. Widening first keeps the sum from wrapping at 32
            // bits.
            return std::size_t{joined().left_width} + joined().right_width;
        case Kind::Indexed:
            return source().width();
        case Kind::None:
            break;
    }
    return 0;
}

Value RowRef::value(std::size_t column) const {
    if (kind_ == Kind::Built) return column < built().size() ? built()[column] : Value::null();
    if (kind_ == Kind::Cells) return column < count_ ? held_cells()[column] : Value::null();
    return view(column).to_value();
}

std::span<const Value> RowRef::cells(RowValues& scratch) const {
    switch (kind_) {
        case Kind::Stored:
            return slot().cells(scratch);
        case Kind::Built:
            return built();
        case Kind::Cells:
            return held_cells();
        case Kind::Joined:
        case Kind::Indexed:
            return decoded_cells(scratch);
        case Kind::None:
            break;
    }
    return {};
}

std::span<const Value> RowRef::decoded_cells(RowValues& scratch) const {
    scratch.resize(width());
    for (std::size_t c = 0; c < scratch.size(); ++c) scratch[c] = view(c).to_value();
    return scratch;
}

std::span<const Value> RowRef::cells(RowValues& scratch, const CellSet& needed) const {
    // Built and held cells already lie side by side, so they come back whole and cells outside
    // `needed` may be non-NULL.
    if (needed.every || (kind_ != Kind::Joined && kind_ != Kind::Indexed)) {
        return kind_ == Kind::Stored ? slot().cells(scratch, needed) : cells(scratch);
    }
    // Only the needed cells are read, each through its side; the others read as NULL.
    scratch.resize(width());
    std::size_t c = 0;
    // Positions must be strictly ascending, since `c` never moves back. With width 5 and positions
    // {1, 3}, cells 1 and 3 are read and 0, 2 and 4 set to NULL.
    for (const std::size_t wanted : needed.positions) {
        if (wanted >= scratch.size()) break;
        for (; c < wanted; ++c) scratch[c] = Value::null();
        scratch[c] = view(c).to_value();
        ++c;
    }
    // The tail is cleared explicitly because `scratch` may still hold an earlier row's values.
    for (; c < scratch.size(); ++c) scratch[c] = Value::null();
    return scratch;
}

RowValues RowRef::copy_values() const {
    switch (kind_) {
        case Kind::Stored:
            return slot().copy_values();
        case Kind::Built:
            return built();
        case Kind::Cells:
            return RowValues(held_cells().begin(), held_cells().end());
        case Kind::Joined:
        case Kind::Indexed: {
            RowValues values;
            values.reserve(width());
            for (std::size_t c = 0; c < width(); ++c) values.push_back(view(c).to_value());
            return values;
        }
        case Kind::None:
            break;
    }
    return {};
}

void Relation::hold_rows_of(Relation& source) {
    if (!source.owned.empty()) held_owned.push_back(std::move(source.owned));
    if (!source.joined_rows.empty()) held_joined.push_back(std::move(source.joined_rows));
    // `cells` is a single run of values, so it is wrapped as the one row of a new block; its
    // buffer does not move, and spans into it stay valid.
    if (!source.cells.empty()) {
        held_owned.emplace_back();
        held_owned.back().push_back(std::move(source.cells));
    }
    for (auto& built : source.held_owned) held_owned.push_back(std::move(built));
    for (auto& pairs : source.held_joined) held_joined.push_back(std::move(pairs));
    for (auto& held : source.indexed) indexed.push_back(std::move(held));
    // The moves leave empty vectors and null pointers behind; clearing drops them so a later call
    // cannot pass them on.
    source.held_owned.clear();
    source.held_joined.clear();
    source.indexed.clear();
}

// `table` must be a valid position in `store.tables`. `joined` stays false, so rewrite_names
// returns texts unchanged.
Relation relation_of_table(const TableStore& store, std::size_t table, std::string_view alias) {
    Relation rel;
    rel.def = store.tables[table];
    for (std::size_t c = 0; c < rel.def.columns.size(); ++c) {
        rel.columns.push_back({std::string(alias), rel.def.columns[c].name, false, 0, table, c});
    }
    return rel;
}

}  // namespace kivdb
