// The groups of joined rows remembered by the side row that holds their keys.
#include "query/group_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/engine.h"

namespace kivdb::test {
namespace {

// A joined relation of one left column and two right ones.
Relation joined_columns() {
    Relation rel;
    rel.joined = true;
    for (const char* name : {"__j0", "__j1", "__j2"}) {
        ColumnDef def;
        def.name = name;
        def.defined = true;
        rel.def.columns.push_back(def);
        rel.columns.push_back({"t", name});
    }
    return rel;
}

std::vector<RowExpression> keys_of(Engine& engine, const Relation& rel,
                                   std::vector<std::string> texts) {
    std::vector<RowExpression> keys;
    for (const std::string& text : texts) {
        keys.push_back(*RowExpression::compile(engine, text, rel));
    }
    return keys;
}

TEST(SideGroupMemo, KeysOfOneSideOnly) {
    Engine engine;
    const Relation rel = joined_columns();
    const RowValues left{Value::integer(1)};
    const RowValues right{Value::integer(2), Value::integer(3)};
    const JoinedRow joined{RowRef(left), RowRef(right), 1, 2};

    const auto on_right = SideGroupMemo::of(keys_of(engine, rel, {"__j2", "__j1"}));
    ASSERT_TRUE(on_right);
    EXPECT_EQ(on_right->side_of(RowRef(joined)), &joined.right);
    EXPECT_EQ(on_right->side_of(RowRef(right)), nullptr);  // not a joined row

    const auto on_left = SideGroupMemo::of(keys_of(engine, rel, {"__j0"}));
    EXPECT_EQ(on_left->side_of(RowRef(joined)), &joined.left);

    const auto spanning = SideGroupMemo::of(keys_of(engine, rel, {"__j0", "__j2"}));
    EXPECT_EQ(spanning->side_of(RowRef(joined)), nullptr);

    EXPECT_FALSE(SideGroupMemo::of(keys_of(engine, rel, {"__j1 + 1"})));
    EXPECT_FALSE(SideGroupMemo::of({}));
}

TEST(SideGroupMemo, RemembersRowsByIdentityUpToItsLimit) {
    Engine engine;
    const Relation rel = joined_columns();
    auto memo = SideGroupMemo::of(keys_of(engine, rel, {"__j1"}));
    ASSERT_TRUE(memo);
    // Rows of equal cells are still rows of their own; the padded side is one row.
    std::vector<RowValues> rows(SideGroupMemo::kMaxRows + 10, RowValues{Value::integer(7)});
    memo->remember(RowRef(), 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(memo->find(RowRef(rows[r])), SideGroupMemo::kNone);
        memo->remember(RowRef(rows[r]), r + 1);
    }
    EXPECT_EQ(memo->find(RowRef()), 0U);
    for (std::size_t r = 0; r + 1 < SideGroupMemo::kMaxRows; ++r) {
        ASSERT_EQ(memo->find(RowRef(rows[r])), r + 1);
    }
    // Past the limit a row is not remembered: its keys find its group instead.
    EXPECT_EQ(memo->find(RowRef(rows.back())), SideGroupMemo::kNone);
}

}  // namespace
}  // namespace kivdb::test
