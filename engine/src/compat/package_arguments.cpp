// Reading a package call's positional and named arguments.
#include "compat/package_arguments.h"

#include <algorithm>
#include <optional>

#include "compat/call_text.h"
#include "compat/named_arguments.h"
#include "core/scanners.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Where the piece's "=>" stands outside single-quoted text, if anywhere.
std::optional<std::size_t> arrow_of(std::string_view piece) {
    // A doubled quote flips the flag twice and leaves it as it was, so 'it''s => x' has no arrow.
    // The loop bound keeps piece[i + 1] in range, also for an empty piece.
    bool quoted = false;
    for (std::size_t i = 0; i + 1 < piece.size(); ++i) {
        if (piece[i] == '\'') quoted = !quoted;
        if (!quoted && piece[i] == '=' && piece[i + 1] == '>') return i;
    }
    return std::nullopt;
}

std::vector<std::string> positional_arguments(std::string_view inside) {
    std::vector<std::string> arguments;
    // Empty parentheses mean no arguments, not one empty argument.
    if (trim(inside).empty()) return arguments;
    for (std::string_view piece : split_plain(inside, ',')) {
        arguments.emplace_back(unquote_argument(piece));
    }
    return arguments;
}

// Puts the call's name before the reason, so the user sees which call was refused.
Error refusal(std::string_view call, std::string_view what) {
    return Error{std::string(call) + ": " + std::string(what)};
}

// Grows the list as needed and never shrinks it; skipped positions become empty strings. Filling
// position 2 of an empty list with 50 gives "", "", "50".
void fill(std::vector<std::string>& arguments, std::size_t position, std::string value) {
    if (arguments.size() <= position) arguments.resize(position + 1);
    arguments[position] = std::move(value);
}

}  // namespace

Result<std::vector<std::string>> package_arguments(std::string_view text, std::string_view call,
                                                   std::span<const NamedParameter> parameters) {
    const std::optional<std::string_view> inside = argument_text(text);
    if (!inside) return std::vector<std::string>{};
    const std::vector<std::string_view> pieces = split_top_level_commas(*inside);
    // One named piece is enough to send the whole call down the stricter path below, which checks
    // names and order.
    if (std::none_of(pieces.begin(), pieces.end(),
                     [](std::string_view piece) { return arrow_of(piece).has_value(); })) {
        return positional_arguments(*inside);
    }
    std::vector<std::string> arguments;
    // Names seen so far, including those of ignored parameters, so that a repeat of either kind is
    // caught.
    std::vector<std::string> named;
    std::size_t positional = 0;  // leading pieces without a name
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::optional<std::size_t> arrow = arrow_of(pieces[i]);
        if (!arrow) {
            if (!named.empty()) {
                return refusal(call, "a positional argument cannot follow named arguments");
            }
            // No named piece has come before, so i equals the count of positional pieces and
            // positions fill without a gap.
            fill(arguments, i, std::string(unquote_argument(pieces[i])));
            ++positional;
            continue;
        }
        // The table holds lower-case names, so the written name is lowered before the exact
        // comparison.
        const std::string name = to_lower_ascii(trim(pieces[i].substr(0, *arrow)));
        const auto parameter =
            std::find_if(parameters.begin(), parameters.end(),
                         [&](const NamedParameter& p) { return p.name == name; });
        if (parameter == parameters.end()) {
            return refusal(call, "unknown argument '" + name + "'");
        }
        if (std::find(named.begin(), named.end(), name) != named.end()) {
            return refusal(call, "argument '" + name + "' given twice");
        }
        named.push_back(name);
        // The reader is handed the piece with the arrow written one way.
        const std::optional<std::string> value =
            named_arg_value(name + " =>" + std::string(pieces[i].substr(*arrow + 2)), name);
        // The reader gives nothing for an unclosed quote and an empty string for a missing value,
        // hence the second test. An explicit '' passes both and counts as a value.
        if (!value || trim(pieces[i].substr(*arrow + 2)).empty()) {
            return refusal(call, "argument '" + name + "' has no value");
        }
        // Ignored parameters are dropped only here, after the checks, so a misspelt, repeated or
        // valueless one is still refused.
        if (parameter->position == NamedParameter::kNotRead) continue;
        // A position a leading positional piece filled is given twice.
        if (parameter->position < positional) {
            // With ('q', queue_name => 'r') one positional piece is counted and queue_name has
            // position 0, so 0 < 1 refuses the call.
            return refusal(call, "argument '" + name + "' given twice");
        }
        fill(arguments, parameter->position, *value);
    }
    return arguments;
}

}  // namespace kivdb
