// Tags that carry a warning after their count.
#include "core/tag_warning.h"

namespace kivdb {

namespace {

constexpr std::string_view kSeparator = " — WARNING: ";

}  // namespace

std::string tag_with_warning(std::string_view tag, std::string_view warning) {
    std::string out(tag);
    out += kSeparator;
    out += warning;
    return out;
}

TagWarning split_tag_warning(std::string_view message) {
    const std::size_t at = message.find(kSeparator);
    if (at == std::string_view::npos) return {message, {}};
    return {message.substr(0, at), message.substr(at + kSeparator.size())};
}

}  // namespace kivdb
