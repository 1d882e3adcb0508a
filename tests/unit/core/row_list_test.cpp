// RowList: copies share chunks until one writes; every way of writing leaves the other copy as
// it was, across chunk edges; frozen copies read by many threads while the original is written
// (the read views' use) see their rows unchanged.
#include "core/row_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// The writer publishes a frozen copy after each round of writes, as the engine publishes a read
// view after a commit; readers take the latest, read it whole and let it go on their own
// threads, so the writer's next write to a chunk races their last use of it.
TEST(RowList, FrozenCopiesStayWholeWhileTheOriginalIsWritten) {
    const std::size_t count = RowList::kChunkRows * 4;
    RowList rows = numbered(count);
    std::mutex published_mutex;
    std::shared_ptr<const RowList> published;
    const auto publish = [&] {
        auto copy = std::make_shared<RowList>(rows);
        copy->freeze();
        std::lock_guard<std::mutex> lock(published_mutex);
        published = std::move(copy);
    };
    publish();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                std::shared_ptr<const RowList> view;
                {
                    std::lock_guard<std::mutex> lock(published_mutex);
                    view = published;
                }
                // Every round adds the same amount to every row: a view holds one round whole.
                const std::int64_t offset = (*view)[0].view(0).int_val;
                for (std::size_t i = 0; i < view->size(); ++i) {
                    if ((*view)[i].view(0).int_val != offset + static_cast<std::int64_t>(i)) ++torn;
                }
            }
        });
    }
    for (std::int64_t round = 1; round <= 200; ++round) {
        for (std::size_t i = 0; i < count; ++i) {
            rows[i].set_value(0, Value::integer(round * 1000 + static_cast<std::int64_t>(i)));
        }
        publish();
    }
    done.store(true);
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace kivdb::test
