// The statement texts standing in a data directory's log, segment by segment.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "persistence/wal_segment.h"

namespace kivdb::test {

inline std::vector<std::string> log_texts(const std::filesystem::path& data) {
    std::vector<std::string> texts;
    auto segments = list_segments(wal_directory(data));
    EXPECT_TRUE(segments.ok());
    for (const auto& s : *segments) {
        auto read = read_wal_segment(wal_directory(data) / s.name, 0, std::nullopt);
        EXPECT_TRUE(read.ok());
        for (auto& r : read->records) texts.push_back(r.sql);
    }
    return texts;
}

}  // namespace kivdb::test
