// Which expressions answer by a session setting as well as by their operands.
#include "expr/setting_dependence.h"

#include <optional>

#include "expr/compiler.h"
#include "expr/expr_node.h"
#include "expr/functions/function_table.h"

namespace kivdb {

namespace {

bool is_text_like(ValueType t) {
    return t == ValueType::Text || t == ValueType::Varchar || t == ValueType::Char;
}

// Dates, stamps and intervals are read and written in the session's styles.
bool is_styled_datetime(ValueType t) {
    return t == ValueType::Date || t == ValueType::Timestamp || t == ValueType::TimestampTz ||
           t == ValueType::Interval;
}

bool cast_reads_settings(ValueType from, ValueType to) {
    // A TIMETZ written without a zone, or made from a TIME or TIMESTAMPTZ, takes the session's.
    if (to == ValueType::TimeTz) {
        return is_text_like(from) || from == ValueType::Time || from == ValueType::TimestampTz;
    }
    if (is_text_like(from)) return is_styled_datetime(to) || to == ValueType::Time;
    if (is_text_like(to)) return is_styled_datetime(from);
    if (from == ValueType::TimestampTz) {
        return to == ValueType::Date || to == ValueType::Timestamp || to == ValueType::Time;
    }
    return to == ValueType::TimestampTz &&
           (from == ValueType::Date || from == ValueType::Timestamp);
}

bool node_reads_settings(const expr::Node& node) {
    using expr::NodeKind;
    const auto kid_type = [&](std::size_t i) {
        return i < node.kids.size() && node.kids[i] ? node.kids[i]->type : std::nullopt;
    };
    if (node.kind == NodeKind::CastAs || node.kind == NodeKind::CastColon) {
        const std::optional<ValueType> from = kid_type(0);
        const ValueType to = node.type.value_or(parse_type_name(node.text));
        return from && cast_reads_settings(*from, to);
    }
    if (node.kind == NodeKind::Call && node.fn != nullptr) {
        const std::string_view name = node.fn->name;
        return name == "TO_CHAR" || name == "TO_DATE" ||
               (name == "TO_TIMESTAMP" && node.texts.size() == 2);
    }
    if (node.kind == NodeKind::Arith) {
        bool zoned = false;
        bool interval = false;
        for (std::size_t i = 0; i < node.kids.size(); ++i) {
            zoned = zoned || kid_type(i) == ValueType::TimestampTz;
            interval = interval || kid_type(i) == ValueType::Interval;
        }
        return zoned && interval;
    }
    return false;
}

bool reads_settings(const expr::Node& node, int depth) {
    // Compiled trees are shallow; the bound keeps a pathological one from exhausting the stack.
    constexpr int kDeepest = 512;
    if (depth > kDeepest || node_reads_settings(node)) return depth <= kDeepest;
    for (const auto& kid : node.kids) {
        if (kid && reads_settings(*kid, depth + 1)) return true;
    }
    return false;
}

}  // namespace

bool expression_reads_settings(std::string_view text, const TableDef& table) {
    expr::Compiler compiler(table);
    const expr::NodePtr root = compiler.compile(text);
    return root && reads_settings(*root, 0);
}

}  // namespace kivdb
