// Exception names, codes and handler matching.
#include "plsql/pl_exceptions.h"

#include <charconv>

#include "core/text_util.h"

namespace kivdb {
namespace {

struct Predefined {
    std::string_view name;
    std::int32_t code;
    std::string_view sqlstate;
    std::string_view phrases[3];
};

// In matching order: the first row with a phrase in the message names it.
constexpr Predefined kPredefined[] = {
    {"NO_DATA_FOUND", -1403, "P0002", {"NO DATA", "NO_DATA_FOUND", {}}},
    {"TOO_MANY_ROWS", -1422, "P0003", {"MULTIPLE ROWS", "TOO_MANY_ROWS", {}}},
    {"ZERO_DIVIDE", -1476, "22012", {"DIVISION BY ZERO", "ZERO_DIVIDE", "DIV_BY_ZERO"}},
    {"DUP_VAL_ON_INDEX", -1, "23505", {"DUPLICATE", "DUP_VAL_ON_INDEX", {}}},
    {"VALUE_ERROR", -6502, "22000", {"VALUE_ERROR", "INVALID CONVERSION", {}}},
    {"INVALID_CURSOR", -1001, "34000", {"INVALID_CURSOR", "INVALID CURSOR", {}}},
    {"CURSOR_ALREADY_OPEN", -6511, "42P03", {"CURSOR_ALREADY_OPEN", "ALREADY OPEN", {}}},
    {"INVALID_NUMBER", -1722, "22P02", {"INVALID_NUMBER", "INVALID NUMBER", {}}},
    {"LOGIN_DENIED", -1017, "28000", {"LOGIN_DENIED", "LOGIN DENIED", {}}},
    {"STORAGE_ERROR", -6500, "53200", {"STORAGE_ERROR", "OUT OF MEMORY", {}}},
    {"TIMEOUT_ON_RESOURCE", -51, "57014", {"TIMEOUT", {}, {}}},
};
constexpr Predefined kProgramError = {"PROGRAM_ERROR", -6501, "P0001", {}};

const Predefined& predefined_for(std::string_view message) {
    const std::string upper = to_upper_ascii(message);
    for (const Predefined& row : kPredefined) {
        for (std::string_view phrase : row.phrases) {
            if (!phrase.empty() && upper.find(phrase) != std::string::npos) return row;
        }
    }
    return kProgramError;
}

const Predefined* predefined_named(std::string_view upper_name) {
    for (const Predefined& row : kPredefined) {
        if (row.name == upper_name) return &row;
    }
    return upper_name == kProgramError.name ? &kProgramError : nullptr;
}

// The number of a leading "ORA-nnnnn:", negated.
std::optional<std::int32_t> ora_code(std::string_view message) {
    if (!istarts_with_ascii(message, "ORA-")) return std::nullopt;
    const std::size_t colon = message.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view digits = message.substr(4, colon - 4);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return -value;
}

bool is_word_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool contains_word(std::string_view upper_text, std::string_view word) {
    for (std::size_t at = upper_text.find(word); at != std::string_view::npos;
         at = upper_text.find(word, at + 1)) {
        const bool before = at == 0 || !is_word_char(upper_text[at - 1]);
        const std::size_t after = at + word.size();
        if (before && (after == upper_text.size() || !is_word_char(upper_text[after]))) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string_view exception_name_for_message(std::string_view message) {
    return predefined_for(message).name;
}

std::int32_t sqlcode_for_message(std::string_view message) {
    if (const auto code = ora_code(message)) return *code;
    return predefined_for(message).code;
}

std::string sqlstate_for_message(std::string_view message) {
    return std::string(predefined_for(message).sqlstate);
}

bool handler_takes(const PlHandler& handler, std::string_view message,
                   const PlEnvironment& variables) {
    const std::string upper = to_upper_ascii(message);
    const std::string_view predefined = exception_name_for_message(message);
    for (const std::string& name : handler.names) {
        if (name == "OTHERS") return true;
        if (const auto code = variables.exception_code(name)) {
            // A plain declaration is raised by name only; EXCEPTION_INIT binds a code.
            if (upper == name) return true;
            if (*code != -20000 && *code == sqlcode_for_message(message)) return true;
            continue;
        }
        if (name == predefined) return true;
        if (predefined_named(name) != nullptr) continue;
        if (contains_word(upper, name)) return true;
    }
    return false;
}

}  // namespace kivdb
