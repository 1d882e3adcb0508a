// The aggregate and window functions' rows: the query layer computes them over a group or a
// window, so their rows carry no implementation, only the types every reader of a call's type
// takes from the function table.
#include "expr/functions/function_table.h"

namespace kivdb {
namespace {

constexpr FunctionDef aggregate(std::string_view name, std::uint8_t min_args, std::uint8_t max_args,
                                CallType type) {
    return {name, min_args, max_args, kFnAggregate, FunctionForm::Call, nullptr, type};
}

constexpr FunctionDef kRows[] = {
    aggregate("COUNT", 0, 1, returns("any", "bigint")),
    aggregate("SUM", 1, 1, follows("numeric", ResultRule::Sum, "numeric")),
    aggregate("AVG", 1, 1, follows("numeric", ResultRule::Avg, "numeric")),
    aggregate("MIN", 1, 1, follows("anyelement", ResultRule::FirstArg, "anyelement")),
    aggregate("MAX", 1, 1, follows("anyelement", ResultRule::FirstArg, "anyelement")),
    aggregate("JSON_AGG", 1, 1, returns("anyelement", "json")),
    aggregate("JSONB_AGG", 1, 1, returns("anyelement", "jsonb")),
    aggregate("JSON_OBJECT_AGG", 2, 2, returns("any,any", "json")),
    aggregate("JSONB_OBJECT_AGG", 2, 2, returns("any,any", "jsonb")),
    aggregate("ROW_NUMBER", 0, 0, returns("", "bigint")),
    aggregate("RANK", 0, 0, returns("", "bigint")),
    aggregate("DENSE_RANK", 0, 0, returns("", "bigint")),
    aggregate("NTILE", 1, 1, returns("integer", "integer")),
    aggregate("PERCENT_RANK", 0, 0, returns("", "double precision")),
    aggregate("CUME_DIST", 0, 0, returns("", "double precision")),
    aggregate("LAG", 1, 3, follows("anyelement", ResultRule::FirstArg, "anyelement")),
    aggregate("LEAD", 1, 3, follows("anyelement", ResultRule::FirstArg, "anyelement")),
    aggregate("FIRST_VALUE", 1, 1, follows("anyelement", ResultRule::FirstArg, "anyelement")),
    aggregate("LAST_VALUE", 1, 1, follows("anyelement", ResultRule::FirstArg, "anyelement")),
    aggregate("NTH_VALUE", 2, 2, follows("anyelement,integer", ResultRule::FirstArg, "anyelement")),
};

}  // namespace

std::span<const FunctionDef> aggregate_functions() { return kRows; }

}  // namespace kivdb
