// The DBMS_LOB text functions INSTR, APPEND, GETLENGTH and SUBSTR, answered from the literal
// text of their arguments (byte positions of the UTF-8 text); they keep no state.
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "core/calendar.h"

namespace kivdb {

namespace {

struct TwoPieces {
    std::string_view first;
    std::string_view rest;  // empty when there is no comma
};

// The argument text split at its first comma only; both pieces unquoted.
TwoPieces split_first_comma(std::string_view text) {
    const std::string_view arguments = argument_text(text).value_or(std::string_view());
    const std::size_t comma = arguments.find(',');
    if (comma == std::string_view::npos) return {unquote_argument(arguments), {}};
    return {unquote_argument(arguments.substr(0, comma)),
            unquote_argument(arguments.substr(comma + 1))};
}

// A SUBSTR piece that is an unsigned decimal (blanks around it, an optional '+').
std::optional<std::uint64_t> substr_number(const std::vector<std::string_view>& pieces,
                                           std::size_t at) {
    if (at >= pieces.size()) return std::nullopt;
    return is_integer_literal(pieces[at]);
}

}  // namespace

QueryResult dbms_lob_instr(Engine& /*engine*/, std::string_view text) {
    const TwoPieces pieces = split_first_comma(text);
    const std::size_t at = pieces.first.find(pieces.rest);
    const std::int64_t position =
        at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
    return QueryResult::single_int("DBMS_LOB.INSTR", position);
}

QueryResult dbms_lob_append(Engine& /*engine*/, std::string_view text) {
    const TwoPieces pieces = split_first_comma(text);
    return QueryResult::single_text("DBMS_LOB.APPEND",
                                    std::string(pieces.first) + std::string(pieces.rest));
}

QueryResult dbms_lob_getlength(Engine& /*engine*/, std::string_view text) {
    const std::string_view argument = unquote_argument(argument_text(text).value_or(""));
    return QueryResult::single_int("DBMS_LOB.GETLENGTH",
                                   static_cast<std::int64_t>(argument.size()));
}

QueryResult dbms_lob_substr(Engine& /*engine*/, std::string_view text) {
    const std::vector<std::string_view> pieces =
        split_plain(argument_text(text).value_or(std::string_view()), ',');
    const std::string_view source = unquote_argument(pieces[0]);
    const std::uint64_t amount = substr_number(pieces, 1).value_or(source.size());
    const std::uint64_t start_number = substr_number(pieces, 2).value_or(0);
    const std::uint64_t start = start_number >= 1 ? start_number - 1 : 0;
    if (start >= source.size()) return QueryResult::single_text("DBMS_LOB.SUBSTR", "");
    const std::uint64_t length = std::min<std::uint64_t>(amount, source.size() - start);
    return QueryResult::single_text("DBMS_LOB.SUBSTR", std::string(source.substr(start, length)));
}

}  // namespace kivdb
