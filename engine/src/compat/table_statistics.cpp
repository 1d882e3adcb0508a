// The statistics ANALYZE gathers.
#include "compat/table_statistics.h"

#include <algorithm>
#include <set>
#include <string>

namespace kivdb {

namespace {

struct ColumnTally {
    std::set<std::string> texts;
    // Both stay unset until the first non-null value, so an empty text can still be told apart
    // from no value at all.
    std::optional<std::string> smallest;
    std::optional<std::string> largest;
    std::uint64_t nulls = 0;
    std::uint64_t bytes = 0;

    // The text is moved into the set last, because the size and both comparisons still have to
    // read it. Texts compare by bytes, so "10" is smaller than "9".
    void add(std::string text) {
        bytes += text.size();
        if (!smallest || text < *smallest) smallest = text;
        if (!largest || text > *largest) largest = text;
        texts.insert(std::move(text));
    }
};

}  // namespace

TableStats compute_table_stats(const TableDef& table, const RowList& rows, std::uint64_t now) {
    const std::size_t width = table.columns.size();
    std::vector<ColumnTally> tallies(width);
    TableStats stats;
    std::uint64_t row_bytes = 0;
    for (const RowSlot& row : rows) {
        if (!row.live) continue;
        stats.row_count += 1;
        // The lower of the two widths keeps both indexes in range; a shorter row adds nothing to
        // the columns past its end.
        for (std::size_t c = 0; c < std::min(width, row.width()); ++c) {
            const Value value = row.value(c);
            if (value.is_null) {
                tallies[c].nulls += 1;
                continue;
            }
            std::string text = value_to_text(value);
            row_bytes += text.size() + 8;
            tallies[c].add(std::move(text));
        }
    }
    // NULLs count in the divisor. For one column holding "a", "bcd" and NULL, the average length
    // is 4 / 3 = 1 and the average row length is (9 + 11) / 3 = 6.
    const std::uint64_t divisor = std::max<std::uint64_t>(stats.row_count, 1);
    for (std::size_t c = 0; c < width; ++c) {
        const ColumnTally& tally = tallies[c];
        stats.column_stats.push_back({tally.smallest.value_or(""), tally.largest.value_or(""), c,
                                      tally.texts.size(), tally.nulls, tally.bytes / divisor});
    }
    stats.avg_row_len = row_bytes / divisor;
    stats.analyzed_at = now;
    return stats;
}

}  // namespace kivdb
