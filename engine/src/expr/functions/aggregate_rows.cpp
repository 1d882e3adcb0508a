// The aggregate and window functions' rows: the query layer computes them over a group or a
// window, so their rows carry no implementation, only the types every reader of a call's type
// takes from the function table.
#include "expr/functions/function_table.h"

namespace kivdb {
namespace {

constexpr std::uint8_t kAggregate = kFnAggregate;

constexpr FunctionDef kRows[] = {
    {"COUNT", 0, 1, kAggregate, FunctionForm::Call, nullptr, {"any", ResultRule::Fixed, "bigint"}},
    {"SUM", 1, 1, kAggregate, FunctionForm::Call, nullptr, {"numeric", ResultRule::Sum, "numeric"}},
    {"AVG", 1, 1, kAggregate, FunctionForm::Call, nullptr, {"numeric", ResultRule::Avg, "numeric"}},
    {"MIN", 1, 1, kAggregate, FunctionForm::Call, nullptr,
     {"anyelement", ResultRule::FirstArg, "anyelement"}},
    {"MAX", 1, 1, kAggregate, FunctionForm::Call, nullptr,
     {"anyelement", ResultRule::FirstArg, "anyelement"}},
    {"JSON_AGG", 1, 1, kAggregate, FunctionForm::Call, nullptr,
     {"anyelement", ResultRule::Fixed, "json"}},
    {"JSONB_AGG", 1, 1, kAggregate, FunctionForm::Call, nullptr,
     {"anyelement", ResultRule::Fixed, "jsonb"}},
    {"JSON_OBJECT_AGG", 2, 2, kAggregate, FunctionForm::Call, nullptr,
     {"any,any", ResultRule::Fixed, "json"}},
    {"JSONB_OBJECT_AGG", 2, 2, kAggregate, FunctionForm::Call, nullptr,
     {"any,any", ResultRule::Fixed, "jsonb"}},
    {"ROW_NUMBER", 0, 0, kAggregate, FunctionForm::Call, nullptr, {"", ResultRule::Fixed, "bigint"}},
    {"RANK", 0, 0, kAggregate, FunctionForm::Call, nullptr, {"", ResultRule::Fixed, "bigint"}},
    {"DENSE_RANK", 0, 0, kAggregate, FunctionForm::Call, nullptr, {"", ResultRule::Fixed, "bigint"}},
    {"NTILE", 1, 1, kAggregate, FunctionForm::Call, nullptr,
     {"integer", ResultRule::Fixed, "integer"}},
    {"PERCENT_RANK", 0, 0, kAggregate, FunctionForm::Call, nullptr,
     {"", ResultRule::Fixed, "double precision"}},
    {"CUME_DIST", 0, 0, kAggregate, FunctionForm::Call, nullptr,
     {"", ResultRule::Fixed, "double precision"}},
    {"LAG", 1, 3, kAggregate, FunctionForm::Call, nullptr,
     {"anyelement", ResultRule::FirstArg, "anyelement"}},
    {"LEAD", 1, 3, kAggregate, FunctionForm::Call, nullptr,
     {"anyelement", ResultRule::FirstArg, "anyelement"}},
    {"FIRST_VALUE", 1, 1, kAggregate, FunctionForm::Call, nullptr,
     {"anyelement", ResultRule::FirstArg, "anyelement"}},
    {"LAST_VALUE", 1, 1, kAggregate, FunctionForm::Call, nullptr,
     {"anyelement", ResultRule::FirstArg, "anyelement"}},
    {"NTH_VALUE", 2, 2, kAggregate, FunctionForm::Call, nullptr,
     {"anyelement,integer", ResultRule::FirstArg, "anyelement"}},
};

}  // namespace

std::span<const FunctionDef> aggregate_functions() { return kRows; }

}  // namespace kivdb
