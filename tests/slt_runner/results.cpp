// Formatting, ordering, hashing and comparing query results the way the scripts record them.
#include "slt_runner/results.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/query_result.h"
#include "crypto/md5.h"

namespace kivdb::test {
namespace {

// Long results are cut in failure output; the full text would bury the difference.
constexpr std::size_t kShownLines = 40;

// The end check makes the whole text count: "12abc" and "3.0" stop early and give nothing, as does
// a value beyond 64 bits, so format_integer can then try the text as a double.
std::optional<std::int64_t> parse_int(std::string_view text) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_double(std::string_view text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

std::string format_integer(std::string_view raw) {
    if (const auto i = parse_int(raw)) return std::to_string(*i);
    // A real under an integer column prints truncated toward zero, as the corpus expects.
    const auto d = parse_double(raw);
    // As a double this literal rounds up to 2^63, so the strict comparison keeps the cast below in
    // range. "2.9" gives 2 and "-2.9" gives -2, while "1e30" is returned as it stands.
    constexpr double kLimit = 9223372036854775807.0;
    if (d && std::fabs(*d) < kLimit) return std::to_string(static_cast<std::int64_t>(*d));
    return std::string(raw);
}

// Rounds to three decimals and pads whole numbers, so "2" becomes "2.000"; a small negative keeps
// its sign, "-0.0001" becoming "-0.000".
std::string format_real(std::string_view raw) {
    const auto d = parse_double(raw);
    if (!d) return std::string(raw);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", *d);
    return buf;
}

std::string format_text(std::string_view raw) {
    std::string out(raw);
    for (char& c : out) {
        // Where plain char is signed, bytes from 0x80 up would be negative and pass the test below
        // 0x20; the cast keeps UTF-8 text intact. Tabs and line feeds do become '@', so a
        // formatted text stays on one line.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = '@';
    }
    return out;
}

// Keeps empty cells and returns at least one: "a", two tabs and "b" give three cells, and a
// trailing separator adds an empty last cell.
std::vector<std::string> split_on(std::string_view line, char separator) {
    std::vector<std::string> cells;
    std::size_t pos = 0;
    while (true) {
        const std::size_t end = line.find(separator, pos);
        // With no separator left, end is npos and the count is far too large, but substr cuts it
        // to the rest of the line.
        cells.emplace_back(line.substr(pos, end - pos));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return cells;
}

// Empty cells are refused so that only single spaces count as separators: with three columns "1 2
// 3" fits, while "1" and "3" two spaces apart give three cells, one of them empty, and do not.
bool splits_into(std::string_view line, std::size_t columns) {
    const auto cells = split_on(line, ' ');
    return cells.size() == columns &&
           std::none_of(cells.begin(), cells.end(), [](const auto& c) { return c.empty(); });
}

std::string join(const std::vector<std::string>& cells, char separator) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out.push_back(separator);
        out += cells[i];
    }
    return out;
}

void append_lines(std::string& out, const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size() && i < kShownLines; ++i)
        out += "    " + lines[i] + "\n";
    // With 45 lines, 40 are printed and this adds "... (5 more lines)".
    if (lines.size() > kShownLines) {
        out += "    ... (" + std::to_string(lines.size() - kShownLines) + " more lines)\n";
    }
}

// Writes the same five-word form that the script parser recognises as an expected hash.
std::string hash_line(const std::vector<std::string>& values) {
    return std::to_string(values.size()) + " values hashing to " + hash_values(values);
}

// The actual result in the layout a script would use for it.
std::vector<std::string> shown_actual(const Rows& formatted, SortMode mode) {
    std::vector<std::string> lines;
    // Sorting all values breaks up the rows, so the values are listed one a line.
    if (mode == SortMode::ValueSort) return ordered_values(formatted, mode);
    Rows rows = formatted;
    if (mode == SortMode::RowSort) std::sort(rows.begin(), rows.end());
    // A tab keeps cells that contain spaces apart, and expected_rows reads a line with a tab as a
    // row.
    for (const auto& row : rows) lines.push_back(join(row, '\t'));
    return lines;
}

}  // namespace

std::string format_cell(std::string_view raw, char type) {
    // NULL and empty cells are settled before the type is looked at, so they print the same under
    // I, R and T.
    if (is_null_cell(raw)) return "NULL";
    // A text that spells NULL is shown quoted, so that it never reads as SQL NULL.
    if (raw == "NULL") return "'NULL'";
    if (raw.empty()) return "(empty)";
    switch (type) {
        case 'I':
            return format_integer(raw);
        case 'R':
            return format_real(raw);
        default:
            return format_text(raw);
    }
}

Rows format_rows(const Rows& raw, std::string_view types) {
    Rows out;
    out.reserve(raw.size());
    for (const auto& row : raw) {
        std::vector<std::string> cells;
        cells.reserve(row.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            cells.push_back(format_cell(row[i], i < types.size() ? types[i] : 'T'));
        }
        out.push_back(std::move(cells));
    }
    return out;
}

Rows expected_rows(const std::vector<std::string>& lines, std::size_t columns) {
    Rows rows;
    const auto tabbed = [](const std::string& l) { return l.find('\t') != std::string::npos; };
    // With two columns, the lines "1 a" and "2 b" are two rows; the lines "1", "a", "2", "b" fail
    // the test and go to values_by_line. One line that does not fit moves the whole block to that
    // reading.
    const bool row_layout =
        columns > 1 && std::all_of(lines.begin(), lines.end(), [&](const auto& l) {
            return tabbed(l) || splits_into(l, columns);
        });
    if (row_layout) {
        // The separator is chosen line by line. A tabbed line's cell count is not checked here; a
        // surplus or missing cell shows up when the values are compared.
        for (const auto& line : lines) rows.push_back(split_on(line, tabbed(line) ? '\t' : ' '));
        return rows;
    }
    return values_by_line(lines, columns);
}

Rows values_by_line(const std::vector<std::string>& lines, std::size_t columns) {
    Rows rows;
    // A width of zero would leave the loop below standing still, so it is at least one. Five lines
    // at width two make rows of two, two and one.
    const std::size_t width = std::max<std::size_t>(columns, 1);
    for (std::size_t i = 0; i < lines.size(); i += width) {
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(i);
        rows.emplace_back(first,
                          first + static_cast<std::ptrdiff_t>(std::min(width, lines.size() - i)));
    }
    return rows;
}

// Takes its own copy of the rows, so it can sort them and move the cells out. Sorting compares
// formatted text, so "10" comes before "9". The result is flat: row boundaries matter only while
// rows are being sorted.
std::vector<std::string> ordered_values(Rows rows, SortMode mode) {
    if (mode == SortMode::RowSort) std::sort(rows.begin(), rows.end());
    std::vector<std::string> values;
    for (auto& row : rows) {
        for (auto& cell : row) values.push_back(std::move(cell));
    }
    if (mode == SortMode::ValueSort) std::sort(values.begin(), values.end());
    return values;
}

// The line feed after each value keeps "ab", "c" apart from "a", "bc". Order changes the digest,
// so callers pass values through ordered_values first.
std::string hash_values(const std::vector<std::string>& values) {
    std::string all;
    for (const auto& v : values) {
        all += v;
        all.push_back('\n');
    }
    return kivdb::md5_hex(all);
}

std::optional<std::string> compare_query(const QueryRecord& query, const Rows& formatted,
                                         std::size_t hash_threshold) {
    const auto actual = ordered_values(formatted, query.sort);
    std::vector<std::string> expected_shown;
    if (query.expected_hash) {
        if (actual.size() == query.expected_hash->value_count &&
            hash_values(actual) == query.expected_hash->md5) {
            return std::nullopt;
        }
        expected_shown = query.expected_lines;
    } else {
        // Both sides are sorted by the same mode, so under rowsort or valuesort the script may
        // list its output in a different order.
        const auto expected =
            ordered_values(expected_rows(query.expected_lines, query.types.size()), query.sort);
        if (expected == actual) return std::nullopt;
        // Texts of as many words as the query has columns, one a line, read as rows of words
        // too; the classic corpus's layout of one value a line is the other reading.
        const auto by_line =
            ordered_values(values_by_line(query.expected_lines, query.types.size()), query.sort);
        if (by_line == actual) return std::nullopt;
        expected_shown = query.expected_lines;
    }
    std::string out = "  expected:\n";
    append_lines(out, expected_shown);
    out += "  actual:\n";
    // The threshold changes only what a failure prints, not whether one is found. With a threshold
    // of 8, nine values add the hash line ahead of the plain output.
    if (query.expected_hash || (hash_threshold > 0 && actual.size() > hash_threshold)) {
        out += "    " + hash_line(actual) + "\n";
    }
    append_lines(out, shown_actual(formatted, query.sort));
    return out;
}

}  // namespace kivdb::test
