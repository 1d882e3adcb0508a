// RowList: copies share chunks until one writes; every way of writing leaves the other copy as
// it was, across chunk edges.
#include "core/row_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kivdb::test {

namespace {

RowList numbered(std::size_t count) {
    RowList rows;
    for (std::size_t i = 0; i < count; ++i) {
        rows.emplace_back(std::vector<Value>{Value::integer(static_cast<std::int64_t>(i))}, true);
    }
    return rows;
}

std::vector<std::int64_t> numbers(const RowList& rows) {
    std::vector<std::int64_t> out;
    for (const RowSlot& row : rows) out.push_back(row.live ? row.view(0).int_val : -1);
    return out;
}

}  // namespace

TEST(RowList, AWriteThroughOneCopyLeavesTheOtherAsItWas) {
    const std::size_t count = RowList::kChunkRows * 2 + 5;
    const struct {
        const char* name;
        std::function<void(RowList&)> write;
    } writes[] = {
        {"set a cell", [](RowList& r) { r[70].set_value(0, Value::integer(-5)); }},
        {"kill a row", [](RowList& r) { r[3].live = false; }},
        {"append", [](RowList& r) { r.emplace_back(std::vector<Value>{Value::integer(9)}, true); }},
        {"cut", [](RowList& r) { r.resize(RowList::kChunkRows + 1); }},
        {"clear", [](RowList& r) { r.clear(); }},
        {"erase dead",
         [](RowList& r) {
             r[1].live = false;
             r[100].live = false;
             r.erase(std::remove_if(r.begin(), r.end(), [](const RowSlot& s) { return !s.live; }),
                     r.end());
         }},
        {"assign through an iterator",
         [](RowList& r) {
             for (RowSlot& slot : r) slot.assign({Value::integer(1)});
         }},
    };
    for (const auto& w : writes) {
        const RowList original = numbered(count);
        const std::vector<std::int64_t> before = numbers(original);
        RowList copy = original;
        w.write(copy);
        EXPECT_EQ(numbers(original), before) << w.name;
        // And the other way round: the original written, the copy kept.
        RowList source = numbered(count);
        const RowList kept = source;
        w.write(source);
        EXPECT_EQ(numbers(kept), before) << w.name;
    }
}

TEST(RowList, EditsAcrossChunkEdgesKeepOrderAndSize) {
    RowList rows = numbered(RowList::kChunkRows * 3);
    rows.erase(rows.begin() + 10,
               rows.begin() + 10 + static_cast<std::ptrdiff_t>(RowList::kChunkRows));
    ASSERT_EQ(rows.size(), RowList::kChunkRows * 2);
    EXPECT_EQ(rows[9].view(0).int_val, 9);
    EXPECT_EQ(rows[10].view(0).int_val, static_cast<std::int64_t>(10 + RowList::kChunkRows));
    EXPECT_EQ(rows.back().view(0).int_val, static_cast<std::int64_t>(RowList::kChunkRows * 3 - 1));
    rows.resize(RowList::kChunkRows * 2 + 3);
    EXPECT_EQ(rows.size(), RowList::kChunkRows * 2 + 3);
    EXPECT_EQ(rows.back().width(), 0U);

    std::vector<RowSlot> built;
    for (int i = 0; i < 200; ++i) built.emplace_back(std::vector<Value>{Value::integer(i)}, true);
    const RowList adopted(std::move(built));
    ASSERT_EQ(adopted.size(), 200U);
    EXPECT_EQ(adopted[199].view(0).int_val, 199);
    EXPECT_EQ(adopted.end() - adopted.begin(), 200);
}

}  // namespace kivdb::test
