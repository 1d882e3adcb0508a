// Model functions without a stored model: MODEL_METRICS and PREDICT_PROBA answer fixed
// values, PREDICT and INFER a linear score of the input (0.1 + 0.5 x in 32-bit floats). The
// model name is not looked up.
#include <cstdio>
#include <string>

#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/function_table.h"

namespace kivdb {
namespace {

std::string fn_metrics(const CallArgs&) { return R"({"accuracy": 0.0, "loss": 0.0})"; }
std::string fn_probability(const CallArgs&) { return "0.5"; }

// The input is the text after the first comma, evaluated against the row.
std::string fn_predict(const CallArgs& a) {
    const std::string_view args = a.source();
    const std::size_t comma = args.find(',');
    if (comma == std::string_view::npos) return "0.0000";
    float score = 0.1f;
    if (a.env().table != nullptr) {
        const std::string input = fn::eval_piece(a, trim(args.substr(comma + 1)));
        if (const auto v = parse_float_literal(trim(input))) {
            score = 0.1f + static_cast<float>(*v) * 0.5f;
        }
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(score));
    return buf;
}

constexpr FunctionDef kRows[] = {
    {"MODEL_METRICS", 0, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_metrics},
    {"PREDICT_PROBA", 0, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_probability},
    {"PREDICT", 0, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_predict},
    {"INFER", 0, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_predict},
};

}  // namespace

std::span<const FunctionDef> model_functions() { return kRows; }

}  // namespace kivdb
