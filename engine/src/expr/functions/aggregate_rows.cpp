// The aggregate and window functions' rows: the query layer computes them over a group or a
// window, so their rows carry no implementation, only the types every reader of a call's type
// takes from the function table.
#include "expr/functions/function_table.h"

namespace kivdb {
namespace {

constexpr std::uint8_t kAggregate = kFnAggregate;

constexpr FunctionDef kRows[] = {
    {"COUNT", 0, 1, kAggregate, FunctionForm::Call, nullptr, returns("any", "bigint")},
    {"SUM", 1, 1, kAggregate, FunctionForm::Call, nullptr,
     follows("numeric", ResultRule::Sum, "numeric")},
    {"AVG", 1, 1, kAggregate, FunctionForm::Call, nullptr,
     follows("numeric", ResultRule::Avg, "numeric")},
    {"MIN", 1, 1, kAggregate, FunctionForm::Call, nullptr,
     follows("anyelement", ResultRule::FirstArg, "anyelement")},
    {"MAX", 1, 1, kAggregate, FunctionForm::Call, nullptr,
     follows("anyelement", ResultRule::FirstArg, "anyelement")},
    {"JSON_AGG", 1, 1, kAggregate, FunctionForm::Call, nullptr, returns("anyelement", "json")},
    {"JSONB_AGG", 1, 1, kAggregate, FunctionForm::Call, nullptr, returns("anyelement", "jsonb")},
    {"JSON_OBJECT_AGG", 2, 2, kAggregate, FunctionForm::Call, nullptr, returns("any,any", "json")},
    {"JSONB_OBJECT_AGG", 2, 2, kAggregate, FunctionForm::Call, nullptr,
     returns("any,any", "jsonb")},
    {"ROW_NUMBER", 0, 0, kAggregate, FunctionForm::Call, nullptr, returns("", "bigint")},
    {"RANK", 0, 0, kAggregate, FunctionForm::Call, nullptr, returns("", "bigint")},
    {"DENSE_RANK", 0, 0, kAggregate, FunctionForm::Call, nullptr, returns("", "bigint")},
    {"NTILE", 1, 1, kAggregate, FunctionForm::Call, nullptr, returns("integer", "integer")},
    {"PERCENT_RANK", 0, 0, kAggregate, FunctionForm::Call, nullptr,
     returns("", "double precision")},
    {"CUME_DIST", 0, 0, kAggregate, FunctionForm::Call, nullptr, returns("", "double precision")},
    {"LAG", 1, 3, kAggregate, FunctionForm::Call, nullptr,
     follows("anyelement", ResultRule::FirstArg, "anyelement")},
    {"LEAD", 1, 3, kAggregate, FunctionForm::Call, nullptr,
     follows("anyelement", ResultRule::FirstArg, "anyelement")},
    {"FIRST_VALUE", 1, 1, kAggregate, FunctionForm::Call, nullptr,
     follows("anyelement", ResultRule::FirstArg, "anyelement")},
    {"LAST_VALUE", 1, 1, kAggregate, FunctionForm::Call, nullptr,
     follows("anyelement", ResultRule::FirstArg, "anyelement")},
    {"NTH_VALUE", 2, 2, kAggregate, FunctionForm::Call, nullptr,
     follows("anyelement,integer", ResultRule::FirstArg, "anyelement")},
};

}  // namespace

std::span<const FunctionDef> aggregate_functions() { return kRows; }

}  // namespace kivdb
