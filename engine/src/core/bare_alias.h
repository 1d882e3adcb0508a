// A select item's alias written without AS.
#pragma once

#include <optional>
#include <string_view>

namespace kivdb {

struct BareAlias {
    std::string_view expression;  // the item before the alias, trimmed
    std::string_view alias;
};

// "expr alias": the item's last word is a plain identifier that continues no expression (no
// keyword such as END, DESC or NULL, no operator word, not inside a literal, not the window
// name after OVER); nothing when the item has no such alias.
std::optional<BareAlias> split_bare_alias(std::string_view item);

}  // namespace kivdb
