// pg_operator: the binary operators the evaluator has, with the types they take and give, so
// that tools which build queries from the catalog (psql's \do, query generators) see them.
// Arithmetic result types come from the same rule the evaluator types expressions by.
#include <array>
#include <string>
#include <vector>

#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "expr/functions/function_types.h"

namespace kivdb {

using namespace catalog;

namespace {

// Operators are numbered from here, below the OIDs of user objects and the functions'.
constexpr std::int64_t kFirstOperatorOid = 7000;
constexpr std::int64_t kBoolOid = 16;
constexpr std::int64_t kTextOid = 25;
constexpr std::int64_t kJsonbOid = 3802;
constexpr std::int64_t kAnyArrayOid = 2277;

using V = ValueType;

// The types the comparison operators compare, each with itself.
constexpr std::array<V, 13> kCompared = {V::SmallInt, V::Integer, V::BigInt,   V::Numeric,
                                         V::Real,     V::DoublePrecision, V::Text, V::Boolean,
                                         V::Date,     V::Timestamp, V::TimestampTz, V::Time,
                                         V::Interval};
constexpr std::array<std::string_view, 6> kComparisons = {"=", "<>", "<", ">", "<=", ">="};

// The operand pairs of the arithmetic operators: numbers of one type, and the date and time
// pairs the evaluator moves by.
constexpr std::array<std::pair<V, V>, 16> kArithmeticPairs = {{
    {V::SmallInt, V::SmallInt}, {V::Integer, V::Integer}, {V::BigInt, V::BigInt},
    {V::Numeric, V::Numeric}, {V::Real, V::Real}, {V::DoublePrecision, V::DoublePrecision},
    {V::Date, V::Integer}, {V::Date, V::Date}, {V::Date, V::Interval},
    {V::Timestamp, V::Interval}, {V::Timestamp, V::Timestamp}, {V::TimestampTz, V::Interval},
    {V::TimestampTz, V::TimestampTz}, {V::Interval, V::Interval}, {V::Time, V::Interval},
    {V::Interval, V::DoublePrecision},
}};
constexpr std::string_view kArithmetic = "+-*/%";

// The operators of texts, JSON and arrays, by their operand and result types.
struct FixedOperator {
    std::string_view name;
    std::int64_t left;
    std::int64_t right;
    std::int64_t result;
};
constexpr std::array<FixedOperator, 17> kFixedOperators = {{
    {"||", kTextOid, kTextOid, kTextOid},
    {"~~", kTextOid, kTextOid, kBoolOid},
    {"!~~", kTextOid, kTextOid, kBoolOid},
    {"~~*", kTextOid, kTextOid, kBoolOid},
    {"!~~*", kTextOid, kTextOid, kBoolOid},
    {"~", kTextOid, kTextOid, kBoolOid},
    {"!~", kTextOid, kTextOid, kBoolOid},
    {"~*", kTextOid, kTextOid, kBoolOid},
    {"!~*", kTextOid, kTextOid, kBoolOid},
    {"~<~", kTextOid, kTextOid, kBoolOid},
    {"~>~", kTextOid, kTextOid, kBoolOid},
    {"->>", kJsonbOid, kTextOid, kTextOid},
    {"->", kJsonbOid, kTextOid, kJsonbOid},
    {"@>", kJsonbOid, kJsonbOid, kBoolOid},
    {"<@", kJsonbOid, kJsonbOid, kBoolOid},
    {"@>", kAnyArrayOid, kAnyArrayOid, kBoolOid},
    {"&&", kAnyArrayOid, kAnyArrayOid, kBoolOid},
}};

ResultRow operator_row(std::int64_t oid, std::string_view name, std::int64_t left,
                       std::int64_t right, std::int64_t result) {
    return {num(oid), std::string(name), num(kCatalogNamespaceOid), num(kAdminRoleOid), "b",
            "f", "f", num(left), num(right), num(result), "0", "0", "0", "0", "0"};
}

}  // namespace

QueryResult pg_operator_rows(Engine&, const CatalogObjects&) {
    std::vector<ResultRow> rows;
    std::int64_t oid = kFirstOperatorOid;
    for (const V type : kCompared) {
        for (const std::string_view name : kComparisons) {
            rows.push_back(operator_row(oid++, name, type_oid(type), type_oid(type), kBoolOid));
        }
    }
    for (const auto& [left, right] : kArithmeticPairs) {
        for (const char op : kArithmetic) {
            const auto result = arithmetic_result_type(left, op, right);
            if (!result) continue;
            rows.push_back(operator_row(oid++, std::string_view(&op, 1), type_oid(left),
                                        type_oid(right), type_oid(*result)));
        }
    }
    for (const FixedOperator& op : kFixedOperators) {
        rows.push_back(operator_row(oid++, op.name, op.left, op.right, op.result));
    }
    return relation({oid_col("oid"), name_col("oprname"), oid_col("oprnamespace"),
                     oid_col("oprowner"), char_col("oprkind"), bool_col("oprcanmerge"),
                     bool_col("oprcanhash"), oid_col("oprleft"), oid_col("oprright"),
                     oid_col("oprresult"), oid_col("oprcom"), oid_col("oprnegate"),
                     oid_col("oprcode"), oid_col("oprrest"), oid_col("oprjoin")},
                    std::move(rows));
}

}  // namespace kivdb
