// A failure's message and its detail line.
#include "core/error_fields.h"

namespace kivdb {

namespace {

constexpr std::string_view kDetailMarker = "\nDETAIL:  ";

}  // namespace

std::string with_detail(std::string message, std::string_view detail) {
    message += kDetailMarker;
    message += detail;
    return message;
}

ErrorFields error_fields(std::string_view text) {
    const std::size_t at = text.find(kDetailMarker);
    if (at == std::string_view::npos) return {text, {}};
    return {text.substr(0, at), text.substr(at + kDetailMarker.size())};
}

}  // namespace kivdb
