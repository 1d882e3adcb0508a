// What an intermediate result holds in memory, estimated for the statement's working-memory
// budget: the records themselves plus the text each one keeps outside them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/query_result.h"
#include "core/value.h"

namespace kivdb {

inline std::size_t values_bytes(std::span<const Value> values) {
    std::size_t bytes = sizeof(std::vector<Value>) + values.size() * sizeof(Value);
    for (const Value& v : values) bytes += v.text.size();
    return bytes;
}

inline std::size_t cells_bytes(const ResultRow& row) {
    std::size_t bytes = sizeof(ResultRow) + row.size() * sizeof(std::string);
    for (const std::string& cell : row) bytes += cell.size();
    return bytes;
}

inline std::size_t rows_bytes(const std::vector<ResultRow>& rows) {
    std::size_t bytes = 0;
    for (const ResultRow& row : rows) bytes += cells_bytes(row);
    return bytes;
}

}  // namespace kivdb
