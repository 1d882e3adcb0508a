// Stored rows hand back exactly what was written, at every type's edges, through each accessor.
#include "core/row_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/null_cell.h"

namespace kivdb::test {
namespace {

// Writes a table of edge-case values into RowSlot by each way of filling a row and checks that
// each way of reading gives the same fields back. edge_cases supplies the values and expect_same
// compares them. Later tests read only chosen cells through a CellSet, build rows from borrowed
// CellViews, and cover positions past the width, erased cells and rows whose values are taken out.
// Some tests pick cases by position, so a new case belongs at the end of the table.
struct Case {
    const char* what;
    Value value;
};

std::vector<Case> edge_cases() {
    using L = std::numeric_limits<std::int64_t>;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Value tagged_null = Value::null();
    tagged_null.value_type = ValueType::Boolean;  // a NULL keeps the tag it was stored with
    // Fields no constructor sets together still read back as written.
    Value mixed = Value::text_value("12");
    mixed.int_val = 12;
    mixed.float_val = 12.0;
    Value null_with_payload = Value::null();
    // The payload of a NULL is compared too, so a row that stored only the NULL mark and dropped
    // the -3 would fail.
    null_with_payload.int_val = -3;
    // The order matters: the tests below rely on position 15 being the text 'NULL' and 16 the real
    // NULL. The integers 40,000 and 1 << 40 are just too large for signed 16-bit and 32-bit
    // storage respectively, or well beyond it, so a cell kept too narrow would come back changed.
    return {
        {"integer minimum", Value::integer(L::min())},
        {"integer maximum", Value::bigint(L::max())},
        {"integer zero", Value::integer(0)},
        {"integer -1", Value::integer(-1)},
        {"serial number", Value::typed_int(1, ValueType::Serial)},
        {"boolean true", Value::boolean(true)},
        {"numeric hundredths at the minimum", Value::numeric_scaled(L::min(), 2)},
        {"numeric -0.50", Value::numeric_scaled(-50, 2)},
        {"double NaN", Value::float_value(nan)},
        {"double infinity", Value::float_value(inf)},
        {"double minus infinity", Value::float_value(-inf)},
        {"double minus zero", Value::float_value(-0.0)},
        {"smallest subnormal", Value::float_value(std::numeric_limits<double>::denorm_min())},
        {"real 0.1", Value::float_value(0.1, ValueType::Real)},
        {"empty text", Value::text_value("")},
        {"text 'NULL'", Value::text_value("NULL")},
        {"NULL", Value::null()},
        {"NULL with a tag", tagged_null},
        {"text of 15 bytes", Value::text_value(std::string(15, 'x'))},
        {"text of 16 bytes", Value::text_value(std::string(16, 'y'))},
        {"long text", Value::text_value(std::string(70'000, 'z'))},
        {"multi-byte text", Value::typed_text("naïve 日本 🙂", ValueType::Varchar)},
        {"text with a NUL byte", Value::typed_text(std::string("a\0b", 3), ValueType::Bytea)},
        {"date 2000-01-01", Value::typed_int(0, ValueType::Date)},
        {"date before 2000", Value::typed_int(-36'524, ValueType::Date)},
        {"timestamp before 2000", Value::typed_int(-1, ValueType::Timestamp)},
        {"negative interval", Value::typed_int(-90'061, ValueType::Interval)},
        {"json", Value::typed_text("{\"a\": [1, 2]}", ValueType::Json)},
        {"integer past 16 bits", Value::integer(40'000)},
        {"integer past 32 bits", Value::bigint(std::int64_t{1} << 40)},
        {"integer beside a text", mixed},
        {"NULL keeping a payload", null_with_payload},
    };
}

// Field by field, with floats compared by their bits (NaN, -0.0).
void expect_same(const Value& got, const Value& want) {
    EXPECT_EQ(got.value_type, want.value_type);
    EXPECT_EQ(got.is_null, want.is_null);
    EXPECT_EQ(got.int_val, want.int_val);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.float_val),
              std::bit_cast<std::uint64_t>(want.float_val));
    EXPECT_EQ(got.text, want.text);
}

TEST(RowSlot, EveryAccessorReturnsWhatWasWritten) {
    const std::vector<Case> cases = edge_cases();
    std::vector<Value> written;
    for (const Case& c : cases) written.push_back(c.value);
    RowSlot built(written, true);
    // Each cell starts as the integer 7, so set_value has to replace it with values of other types
    // and sizes, up to a text of 70,000 bytes, without disturbing the cells already set.
    RowSlot set(std::vector<Value>(cases.size(), Value::integer(7)), true);
    RowSlot appended;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        set.set_value(i, cases[i].value);
        appended.append_value(cases[i].value);
    }
    RowSlot assigned;
    assigned.assign(written);
    std::vector<CellView> views;
    for (const Value& v : written) views.push_back(CellView::of(v));
    const RowSlot from_views = RowSlot::from_cells(views, true);
    const RowSlot copied = built;
    // The move takes from a separate copy, so built stays whole for the comparisons below.
    RowSlot moved_from = built;
    const RowSlot moved = std::move(moved_from);
    // A scratch row that held longer texts and more cells is reused as it is.
    std::vector<Value> scratch(cases.size() + 3, Value::text_value(std::string(100, 'q')));
    // The element type is spelled out because the list mixes pointers to const and non-const rows,
    // from which it could not be deduced.
    for (const RowSlot* row : std::initializer_list<const RowSlot*>{
             &built, &set, &appended, &assigned, &from_views, &copied, &moved}) {
        // A wrong width ends the test here, before the loop indexes cells that are not there.
        ASSERT_EQ(row->width(), cases.size());
        // The scratch starts three cells wider than the row, so the returned span must have the
        // row's width and not the scratch's. The same scratch serves all the rows in turn.
        const std::span<const Value> cells = row->cells(scratch);
        const std::vector<Value> copy = row->copy_values();
        ASSERT_EQ(cells.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            expect_same(row->value(i), cases[i].value);
            expect_same(row->view(i).to_value(), cases[i].value);
            expect_same(cells[i], cases[i].value);
            expect_same(copy[i], cases[i].value);
        }
    }
    // The text 'NULL' is no SQL NULL.
    EXPECT_EQ(value_to_text(built.value(15)), "NULL");
    // Position 16 is the real NULL and prints as kNullCell, which keeps it apart from the
    // four-letter text at position 15.
    EXPECT_EQ(value_to_text(built.value(16)), kNullCell);
    EXPECT_FALSE(built.view(15).is_null);
}

// A reader of a few cells gets them exactly as a whole-row decode does, every other cell reads
// as NULL (whatever the scratch held before), and the row keeps its width.
TEST(RowSlot, ChosenCellsDecodeAsTheWholeRowDoes) {
    const std::vector<Case> cases = edge_cases();
    std::vector<Value> written;
    for (const Case& c : cases) written.push_back(c.value);
    const RowSlot row(written, true);
    const std::size_t last = cases.size() - 1;
    // The choices are no cell, the first, the last, three neighbours starting at the 70,000-byte
    // text, a scattered set, and one with a position past the width, which must be ignored and not
    // widen the row.
    const std::vector<std::vector<std::size_t>> selections = {
        {}, {0}, {last}, {20, 21, 22}, {3, 8, 14, 16, 21, last}, {2, last + 5},
    };
    std::vector<Value> whole;
    // The whole-row decode fills this vector and serves as the reference, so the returned span is
    // not needed.
    row.cells(whole);
    for (const auto& positions : selections) {
        CellSet needed = CellSet::none();
        // Positions are added from last to first, so the set has to put them in order itself
        // before the row is read.
        for (auto it = positions.rbegin(); it != positions.rend(); ++it) needed.add(*it);
        // A scratch full of another row's cells, longer texts and one cell too many.
        std::vector<Value> scratch(cases.size() + 1, Value::text_value(std::string(90, 'q')));
        const std::span<const Value> cells = row.cells(scratch, needed);
        ASSERT_EQ(cells.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            const bool chosen = std::find(positions.begin(), positions.end(), i) != positions.end();
            // Cells that were not chosen are compared with a plain NULL in every field, so even
            // the NULL stored with a Boolean tag must lose its tag when it is skipped.
            expect_same(cells[i], chosen ? whole[i] : Value::null());
        }
    }
    std::vector<Value> scratch;
    // A default CellSet asks for every cell, unlike CellSet::none(), and here the scratch starts
    // empty and has to grow.
    const std::span<const Value> every = row.cells(scratch, CellSet{});
    ASSERT_EQ(every.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) expect_same(every[i], whole[i]);
}

// A row built from cells seen elsewhere owns its bytes: the buffer the views pointed into may
// change or go, and the row still reads back, copies and rewrites as one built from Values.
TEST(RowSlot, RowsFromViewedCellsOwnTheirBytes) {
    // The views below count bytes: "é" takes two, so "héllo" fills bytes 0 to 5, "NULL" starts at
    // 7 and the run of 'w' at 12.
    std::string buffer = "héllo NULL " + std::string(300, 'w');
    const std::vector<CellView> views = {
        CellView::of(Value::integer(-40'000)),
        CellView{ValueType::Varchar, false, 0, 0.0, std::string_view(buffer).substr(0, 6)},
        CellView{ValueType::Text, false, 0, 0.0, std::string_view(buffer).substr(7, 4)},
        CellView{ValueType::Text, false, 0, 0.0, std::string_view(buffer).substr(12)},
        CellView{},
    };
    const std::vector<Value> want = {
        Value::integer(-40'000), Value::typed_text("héllo", ValueType::Varchar),
        Value::text_value("NULL"), Value::text_value(std::string(300, 'w')), Value::null()};
    RowSlot row = RowSlot::from_cells(views, false);
    // Overwriting the bytes in place comes first, because the assignment after it need not touch
    // them all; a row still pointing into the buffer would then read '#'.
    std::fill(buffer.begin(), buffer.end(), '#');
    buffer = "gone";
    EXPECT_FALSE(row.live);
    ASSERT_EQ(row.width(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) expect_same(row.value(i), want[i]);
    const RowSlot copy = row;
    // Rewriting one cell must leave its neighbours alone, and the copy taken just before must
    // still hold -40,000 at position 0.
    row.set_value(0, Value::integer(1));
    for (std::size_t i = 1; i < want.size(); ++i) expect_same(row.value(i), want[i]);
    EXPECT_EQ(copy.copy_values(), want);

    // No cells at all gives a row of width 0, where even position 0 is past the end and reads as
    // NULL.
    const RowSlot empty = RowSlot::from_cells({}, true);
    EXPECT_EQ(empty.width(), 0u);
    EXPECT_TRUE(empty.view(0).is_null);
}

TEST(RowSlot, CellSetsKeepPositionsInOrderOnce) {
    CellSet set = CellSet::none();
    // Repeated and unordered positions must collapse into one ascending list: 5, 1, 5, 3, 1
    // becomes 1, 3, 5.
    for (const std::size_t p : {5, 1, 5, 3, 1}) set.add(p);
    EXPECT_EQ(set.positions, (std::vector<std::size_t>{1, 3, 5}));
    CellSet more = CellSet::none();
    more.add(2);
    set.merge(more);
    EXPECT_EQ(set.positions, (std::vector<std::size_t>{1, 2, 3, 5}));
    // Merging with a set that means every cell turns this one into such a set, and adding a
    // position afterwards must not narrow it again.
    set.merge(CellSet{});
    EXPECT_TRUE(set.every);
    set.add(9);
    EXPECT_TRUE(set.every);
}

TEST(RowSlot, CellsPastTheWidthReadAsNull) {
    RowSlot row({Value::integer(1)}, true);
    EXPECT_EQ(row.value(1), Value::null());
    EXPECT_TRUE(row.view(1).is_null);
    // A cell past the width carries the Text tag, the same as a plain Value::null().
    EXPECT_EQ(row.view(1).value_type, ValueType::Text);
}

TEST(RowSlot, ColumnsComeAndGoAndRowsMoveOut) {
    RowSlot row({Value::integer(1), Value::text_value("b"), Value::integer(3)}, true);
    // Erasing the middle cell closes the gap, so the integer 3 moves from position 2 to position
    // 1.
    row.erase_value(1);
    EXPECT_EQ(row.copy_values(), (std::vector<Value>{Value::integer(1), Value::integer(3)}));
    row.erase_value(5);  // past the width: nothing to drop
    EXPECT_EQ(row.width(), 2u);

    // Taking the values leaves the row with width 0 but still usable: the assign below fills it
    // again.
    std::vector<Value> taken = row.take_values();
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_EQ(row.width(), 0u);
    row.assign({Value::text_value("x")});
    EXPECT_EQ(row.value(0), Value::text_value("x"));
}

}  // namespace
}  // namespace kivdb::test
