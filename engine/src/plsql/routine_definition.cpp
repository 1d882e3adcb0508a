// Reading routine definitions: headers, parameter lists and bodies.
#include "plsql/routine_definition.h"

#include <algorithm>
#include <string>

#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "plsql/pl_parser.h"
#include "plsql/pl_tokens.h"

namespace kivdb {
namespace {

// Reads a mode word at words[i] (IN, OUT, IN OUT, INOUT); advances i past it.
std::optional<ParamMode> read_mode(const std::vector<std::string>& upper, std::size_t& i) {
    // This test also covers the second call from parse_param, where the parameter name may have
    // been the last word.
    if (i >= upper.size()) return std::nullopt;
    // The two-word form must be tried before the single words. If IN were taken alone, the OUT of
    // "n IN OUT INT" would be left over and become part of the type.
    if (upper[i] == "IN" && i + 1 < upper.size() && upper[i + 1] == "OUT") {
        i += 2;
        return ParamMode::InOut;
    }
    if (upper[i] == "INOUT") {
        ++i;
        return ParamMode::InOut;
    }
    if (upper[i] == "IN" || upper[i] == "OUT") {
        const ParamMode mode = upper[i] == "IN" ? ParamMode::In : ParamMode::Out;
        ++i;
        return mode;
    }
    return std::nullopt;
}

// The words are read in a fixed order: mode, name, a second chance for the mode, then everything
// left as the type. With "n IN OUT INT := 3", the cut leaves "n IN OUT INT " as the head and "3"
// as the default; the name is n, the mode InOut and the type INT.
RoutineParam parse_param(std::string_view piece) {
    RoutineParam param;
    // The default is cut first: its expression may hold any word.
    std::string_view head = piece;
    // Upper-casing ASCII letters keeps every byte offset, so positions found in this copy can be
    // used to cut the original piece, whose default text keeps its case.
    const std::string upper_piece = to_upper_ascii(piece);
    std::size_t cut = upper_piece.find(" DEFAULT ");
    std::size_t skip = 9;
    // The earlier of the two markers wins. A marker that is not found is npos, the largest value,
    // so this one comparison also handles a piece with only one marker or none.
    if (const std::size_t assign = upper_piece.find(":="); assign < cut) {
        cut = assign;
        skip = 2;
    }
    if (cut != std::string::npos) {
        param.default_text = std::string(trim(piece.substr(cut + skip)));
        head = piece.substr(0, cut);
    }
    std::vector<std::string> words;
    std::vector<std::string> upper;
    for (std::string_view w : split_words(head)) {
        words.emplace_back(w);
        upper.push_back(to_upper_ascii(w));
    }
    std::size_t i = 0;
    std::optional<ParamMode> mode = read_mode(upper, i);
    if (i < words.size()) param.name = to_lower_ascii(words[i++]);
    // The mode is looked for after the name only when none stood before it, so a mode already read
    // is never overwritten.
    if (!mode) mode = read_mode(upper, i);
    param.mode = mode.value_or(ParamMode::In);
    std::string type;
    // The remaining words are joined by single blanks, so a type of several words gets one
    // spelling however it was spaced.
    for (; i < upper.size(); ++i) type += (type.empty() ? "" : " ") + upper[i];
    param.type = type.empty() ? "TEXT" : type;
    return param;
}

// The offset just past the last END token, or npos.
std::size_t end_of_last_end(const std::vector<PlToken>& tokens) {
    // The index is tested before it is decremented, so an empty token list ends the loop at once
    // instead of wrapping round.
    for (std::size_t i = tokens.size(); i-- > 0;) {
        if (tokens[i].kind != PlTokenKind::Word || tokens[i].upper != "END") continue;
        return tokens[i].end;
    }
    return std::string_view::npos;
}

// Both body readers end here, so a parse failure carries the same prefix whether the body was
// dollar-quoted, rewritten from SQL or written as a plain block.
Result<PlBlock> parse_body_text(std::string_view body) {
    Result<PlBlock> block = parse_plsql_block(body);
    if (!block) return Error{"KivPL parse error: " + block.error()};
    return block;
}

// `rest` is a view into the text given to parse_header, so that text must outlive the Header.
struct Header {
    std::string name;
    std::vector<RoutineParam> params;
    std::string_view rest;  // what follows the parameter list, trimmed
};

Result<Header> parse_header(std::string_view text) {
    Header header;
    const std::size_t name_end = routine_name_end(text);
    header.name = routine_key(text.substr(0, name_end));
    // The name is empty when the text is blank or starts straight with "(".
    if (header.name.empty()) return Error{"Missing procedure/function name"};
    std::string_view rest = trim(text.substr(name_end));
    if (rest.starts_with('(')) {
        const std::optional<std::size_t> close = find_matching_paren(rest);
        if (!close) return Error{"Unmatched parenthesis in parameter list"};
        // `close` is an offset within `rest`, which starts at the "(". For "(a INT)" it is 6, and
        // the 5 characters from offset 1 are "a INT".
        for (std::string_view piece : split_top_level(rest.substr(1, *close - 1))) {
            if (!piece.empty()) header.params.push_back(parse_param(piece));
        }
        rest = trim(rest.substr(*close + 1));
    }
    header.rest = rest;
    return header;
}

// The first word of text (up to white space), and what follows it, trimmed.
std::pair<std::string_view, std::string_view> first_word(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && whitespace_length_at(text, end) == 0) ++end;
    return {text.substr(0, end), trim(text.substr(end))};
}

// Drops a leading "LANGUAGE name" clause; notes whether the language is SQL.
std::string_view skip_language(std::string_view text, bool& is_sql) {
    // Without the clause `is_sql` is left untouched, so the caller has to initialise it.
    if (!istarts_with_ascii(text, "LANGUAGE ")) return text;
    const auto [language, after] = first_word(trim(text.substr(9)));
    is_sql = iequals_ascii(language, "sql");
    return after;
}

// A LANGUAGE SQL function body is one query whose value is the result.
std::string sql_function_body(std::string_view body) {
    std::string_view query = trim(body);
    while (query.ends_with(';')) query = trim(query.substr(0, query.size() - 1));
    return "BEGIN RETURN (" + std::string(query) + "); END";
}

// The word is searched for rather than expected at the start, because the text passed in begins
// with the closing dollar delimiter.
bool language_sql_after(std::string_view text) {
    const std::size_t at = ifind_ascii(text, "LANGUAGE");
    return at != std::string_view::npos && istarts_with_ascii(trim(text.substr(at + 8)), "SQL");
}

Result<PlBlock> parse_dollar_or_block(std::string_view body_area, bool language_sql,
                                      bool is_function) {
    if (body_area.starts_with('$')) {
        const std::optional<std::string_view> body = extract_dollar_body(body_area);
        if (!body) return Error{"Could not find $$ ... $$ body delimiters"};
        const std::size_t after = body_area.find(*body) + body->size();
        // The language may be named before the body or after it, and either place is enough.
        const bool sql = language_sql || language_sql_after(body_area.substr(after));
        // Only a function has a result to return, so the body of a SQL procedure is parsed as it
        // stands.
        if (sql && is_function) return parse_body_text(sql_function_body(*body));
        return parse_body_text(*body);
    }
    return parse_routine_body(body_area);
}

}  // namespace

std::vector<RoutineParam> parse_routine_params(std::string_view inside) {
    std::vector<RoutineParam> params;
    for (std::string_view piece : split_top_level(inside)) {
        if (!piece.empty()) params.push_back(parse_param(piece));
    }
    return params;
}

// An undelimited body is cut just after its last END, which drops a closing name or semicolon. "n
// INT; BEGIN n := 1; END add_one;" reaches the parser as "DECLARE n INT; BEGIN n := 1; END".
Result<PlBlock> parse_routine_body(std::string_view text) {
    const std::string_view body = trim(text);
    if (body.starts_with('$')) {
        const std::optional<std::string_view> inner = extract_dollar_body(body);
        if (!inner) return Error{"Could not find $$ ... $$ body delimiters"};
        return parse_body_text(*inner);
    }
    const std::vector<PlToken> tokens = tokenize_plsql(body);
    const std::size_t end = end_of_last_end(tokens);
    const bool has_begin = std::any_of(tokens.begin(), tokens.end(), [](const PlToken& t) {
        return t.kind == PlTokenKind::Word && t.upper == "BEGIN";
    });
    // Passing this test also means there is at least one token, which tokens.front() below relies
    // on.
    if (!has_begin || end == std::string_view::npos) {
        return Error{"Could not find $$ ... $$ body delimiters"};
    }
    const std::string_view block = body.substr(0, end);
    if (tokens.front().upper == "BEGIN") return parse_body_text(block);
    // The parser finds where the declarations (local subprograms included) end.
    return parse_body_text("DECLARE " + std::string(block));
}

// A quoted part is skipped as a whole, so blanks and "(" inside it do not end the name: for "my
// proc"(a INT), quotes included, the result is 9. A quote that is never closed takes the rest of
// the text.
std::size_t routine_name_end(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && text[end] != '(' && whitespace_length_at(text, end) == 0) {
        if (text[end] == '"') {
            end = quoted_token_end(text, end).value_or(text.size());
        } else {
            ++end;
        }
    }
    return end;
}

// Blank input gives an empty key, which parse_header reports as a missing name. Pkg."My Fn" gives
// pkg.My Fn.
std::string routine_key(std::string_view written) {
    const std::string_view name = trim(written);
    if (name.empty()) return {};
    std::string key;
    for (const std::string& part : read_sql_name_parts(name)) {
        key += (key.empty() ? "" : ".") + part;
    }
    return key;
}

// The text must already be known to start with CREATE and to hold the word for `is_function`: both
// are skipped by length without being compared. The rest is read strictly left to right, each step
// leaving `rest` trimmed at the next clause.
Result<StoredRoutine> parse_create_routine(std::string_view text, bool is_function,
                                           bool& or_replace) {
    const std::string_view kind = is_function ? "FUNCTION" : "PROCEDURE";
    std::string_view rest = trim(text.substr(6));  // after CREATE
    or_replace = istarts_with_ascii(rest, "OR REPLACE ");
    if (or_replace) rest = trim(rest.substr(11));
    rest = trim(rest.substr(kind.size()));
    Result<Header> header = parse_header(rest);
    if (!header) return Error{header.error()};
    StoredRoutine routine;
    routine.name = std::move(header->name);
    routine.params = std::move(header->params);
    routine.source = std::string(text);
    routine.is_function = is_function;
    rest = header->rest;
    if (is_function) {
        if (!istarts_with_ascii(rest, "RETURNS "))
            return Error{"FUNCTION must have RETURNS clause"};
        // The type runs to the first blank, so NUMERIC(10,2) stays whole.
        const auto [type, after] = first_word(trim(rest.substr(8)));
        routine.return_type = to_upper_ascii(type);
        rest = after;
    }
    bool language_sql = false;
    rest = skip_language(rest, language_sql);
    // This is only a starting value; each branch below either assigns the block or returns its own
    // error.
    Result<PlBlock> block = Error{""};
    if (istarts_with_ascii(rest, "AS ") || istarts_with_ascii(rest, "IS ") ||
        istarts_with_ascii(rest, "AS\n") || istarts_with_ascii(rest, "IS\n")) {
        block = parse_dollar_or_block(trim(rest.substr(3)), language_sql, is_function);
        // A body without dollar quotes after AS or IS is what selects Oracle's rules at run time.
        routine.oracle_body = !trim(rest.substr(3)).starts_with('$');
    } else if (rest.starts_with('$')) {
        block = parse_dollar_or_block(rest, language_sql, is_function);
    } else if (ifind_ascii(rest, "BEGIN") != std::string_view::npos) {
        // With neither AS, IS nor a dollar quote in front, the body is taken from the first BEGIN.
        block = parse_routine_body(rest.substr(ifind_ascii(rest, "BEGIN")));
        routine.oracle_body = true;
    } else {
        return Error{"Expected AS $$ ... $$ body or AS BEGIN...END"};
    }
    if (!block) return Error{block.error()};
    // The block becomes shared and constant here, so running calls can hold on to it after the
    // routine is replaced.
    routine.block = std::make_shared<const PlBlock>(std::move(*block));
    return routine;
}

// `source` stays empty here, since a member has no CREATE text of its own. Both RETURN and RETURNS
// are accepted before the type.
Result<StoredRoutine> parse_member_routine(std::string_view text, bool is_function) {
    Result<Header> header = parse_header(trim(text));
    if (!header) return Error{header.error()};
    StoredRoutine routine;
    routine.name = std::move(header->name);
    routine.params = std::move(header->params);
    routine.is_function = is_function;
    std::string_view rest = header->rest;
    if (is_function) {
        if (istarts_with_ascii(rest, "RETURNS ")) {
            rest = trim(rest.substr(8));
        } else if (istarts_with_ascii(rest, "RETURN ")) {
            rest = trim(rest.substr(7));
        }
        const auto [type, after] = first_word(rest);
        routine.return_type = to_upper_ascii(type);
        rest = after;
    }
    // No blank is required after the keyword, so a line break or a dollar quote may follow
    // directly; parse_routine_body trims what comes next.
    if (!istarts_with_ascii(rest, "AS") && !istarts_with_ascii(rest, "IS")) {
        return Error{"Expected AS $$ ... $$ body or AS BEGIN...END"};
    }
    Result<PlBlock> block = parse_routine_body(rest.substr(2));
    if (!block) return Error{block.error()};
    routine.block = std::make_shared<const PlBlock>(std::move(*block));
    routine.oracle_body = !trim(rest.substr(2)).starts_with('$');
    return routine;
}

}  // namespace kivdb
