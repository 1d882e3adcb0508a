// A failure's message and its detail line.
#include "core/error_fields.h"

namespace kivdb {

namespace {

constexpr std::string_view kDetailMarker = "\nDETAIL:  ";
constexpr std::string_view kHintMarker = "\nHINT:  ";

}  // namespace

std::string with_detail(std::string message, std::string_view detail) {
    message += kDetailMarker;
    message += detail;
    return message;
}

std::string with_hint(std::string message, std::string_view hint) {
    message += kHintMarker;
    message += hint;
    return message;
}

ErrorFields error_fields(std::string_view text) {
    ErrorFields fields{text, {}, {}};
    // The hint comes last: a detail may hold several lines, never a hint marker.
    if (const std::size_t at = text.rfind(kHintMarker); at != std::string_view::npos) {
        fields.hint = text.substr(at + kHintMarker.size());
        text = text.substr(0, at);
        fields.message = text;
    }
    if (const std::size_t at = text.find(kDetailMarker); at != std::string_view::npos) {
        fields.message = text.substr(0, at);
        fields.detail = text.substr(at + kDetailMarker.size());
    }
    return fields;
}

}  // namespace kivdb
