// Sqllogictest scripts: the record model and the parser that builds it from file text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace kivdb::test {

enum class SortMode : std::uint8_t { NoSort, RowSort, ValueSort };

// "N values hashing to <md5>": the count and digest of the formatted, ordered values.
struct ExpectedHash {
    std::size_t value_count = 0;
    std::string md5;
};

// A line "-- tag: <TAG>" among a record's SQL lines names the command tag the statement must
// end with (as CommandComplete carries it to a client); the line is no part of the SQL.
inline constexpr std::string_view kTagLinePrefix = "-- tag:";

// `statement ok` / `statement error [fragment]`.
struct StatementRecord {
    bool expect_error = false;
    std::string error_fragment;  // empty: any error will do
    std::string sql;
    std::string tag;  // empty: not checked
};

// `query <types> [sort mode] [label]`, the SQL, `----` and the expected output.
struct QueryRecord {
    std::string types;  // one letter per column: I, R or T
    SortMode sort = SortMode::NoSort;
    std::string label;
    std::string sql;
    std::string tag;  // empty: not checked
    std::vector<std::string> expected_lines;
    std::optional<ExpectedHash> expected_hash;
};

struct HashThresholdRecord {
    std::size_t threshold = 0;
};
struct HaltRecord {};
struct RestartRecord {};

// `skipif <engine>` / `onlyif <engine>` lines in front of a record.
struct Condition {
    bool only_if = false;
    std::string engine;
};

struct Record {
    std::size_t line = 0;  // line of the directive, 1-based
    std::vector<Condition> conditions;
    std::variant<StatementRecord, QueryRecord, HashThresholdRecord, HaltRecord, RestartRecord> body;
};

struct Script {
    std::string file;
    std::vector<Record> records;
};

// Parses a whole script. Fails on the first malformed record with "<file>:<line>: <reason>".
Result<Script> parse_script(std::string_view text, std::string file);

// Reads and parses a script file; fails when it cannot be read or parsed.
Result<Script> load_script(const std::string& path);

// Whether the record's skipif/onlyif lines let it run on the named engine.
bool applies_to(const Record& record, std::string_view engine);

}  // namespace kivdb::test
