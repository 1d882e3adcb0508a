// Parsing COPY statements: a small cursor over the text reads names, string literals and the
// option lists of both the parenthesised and the older keyword syntax.
#include "dml/copy_statement.h"

#include <cctype>
#include <optional>

#include "core/text_util.h"

namespace kivdb {

namespace {

// Turns the text of a COPY statement into a CopyStatement in one left-to-right pass, stopping at
// the first error. parse_copy_statement reads the target, then the direction and endpoint, then
// the options, and the helpers share one CopyCursor, so their calls must follow the order of the
// grammar. Both option syntaxes fill the same OptionValues. finish_options settles these last,
// because the defaults and the permitted combinations depend on a format that may be named after
// the options it affects.
bool is_word_char(char c) {
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold.
    // Bytes from 0x80 up count as word characters, so a UTF-8 name is not cut inside a multi-byte
    // character.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Holds a view, so the text must outlive the cursor. A failed take, take_keyword, take_string or
// take_parenthesised skips leading space but consumes nothing else, which lets callers try
// alternatives in turn and lets syntax_error name the token that did not fit.
class CopyCursor {
  public:
    explicit CopyCursor(std::string_view text) : text_(text) {}

    void skip_space() {
        while (pos_ < text_.size()) {
            const std::size_t n = whitespace_length_at(text_, pos_);
            if (n == 0) break;
            pos_ += n;
        }
    }

    bool at_end() {
        skip_space();
        return pos_ >= text_.size();
    }

    char peek() {
        skip_space();
        // The zero character marks the end of the text, so callers can compare the result with
        // punctuation without a separate end test.
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }

    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    // The next bare word, not consumed (empty when none).
    std::string_view next_word() {
        skip_space();
        std::size_t end = pos_;
        while (end < text_.size() && is_word_char(text_[end])) ++end;
        return text_.substr(pos_, end - pos_);
    }

    std::string take_word() {
        const std::string_view word = next_word();
        pos_ += word.size();
        return std::string(word);
    }

    bool take_keyword(std::string_view keyword) {
        const std::string_view word = next_word();
        // The whole word is compared, not a prefix: FROMAGE does not match FROM. At punctuation
        // the word is empty and matches no keyword.
        if (!iequals_ascii(word, keyword)) return false;
        pos_ += word.size();
        return true;
    }

    // An identifier: a bare word or a double-quoted name ("" inside stands for ").
    std::optional<std::string> take_identifier() {
        // A bare word keeps the case it was written in; no folding happens here.
        if (peek() != '"') {
            std::string word = take_word();
            if (word.empty()) return std::nullopt;
            return word;
        }
        std::string name;
        // Scans with its own index and moves pos_ only at the closing quote, so an unclosed name
        // leaves the cursor on its opening quote. Written as "a""b", the name comes out as a"b.
        for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
            if (text_[i] != '"') {
                name.push_back(text_[i]);
            } else if (i + 1 < text_.size() && text_[i + 1] == '"') {
                name.push_back('"');
                ++i;
            } else {
                pos_ = i + 1;
                return name;
            }
        }
        return std::nullopt;
    }

    // A possibly qualified name (schema.table); the parts are joined by '.'.
    std::optional<std::string> take_qualified_name() {
        std::optional<std::string> name = take_identifier();
        // Looks at the raw character rather than peek(), so the dot must directly follow the
        // previous part. Space after the dot is accepted, since take_identifier skips it.
        while (name && pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            std::optional<std::string> part = take_identifier();
            if (!part) return std::nullopt;
            *name += "." + *part;
        }
        return name;
    }

    bool at_string() {
        const char c = peek();
        if (c == '\'') return true;
        // An E counts as a string prefix only when the quote follows at once; otherwise it begins
        // an ordinary word. peek() has already skipped space, so pos_ is on the E itself.
        return (c == 'E' || c == 'e') && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'';
    }

    // A string literal: '...' with '' for a quote, or E'...' with backslash escapes.
    std::optional<std::string> take_string() {
        if (!at_string()) return std::nullopt;
        // at_string() left pos_ on the first character of the literal, so anything but a quote
        // there is the E prefix, and the content starts two characters in instead of one.
        const bool escapes = text_[pos_] != '\'';
        std::size_t i = pos_ + (escapes ? 2 : 1);
        std::string value;
        for (; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '\'') {
                if (i + 1 < text_.size() && text_[i + 1] == '\'') {
                    value.push_back('\'');
                    ++i;
                    continue;
                }
                pos_ = i + 1;
                return value;
            }
            // Taking the next character here keeps an escaped quote from ending the literal. E'\t'
            // yields one tab, while plain '\t' yields a backslash and a t, which single_byte would
            // refuse as a delimiter.
            if (escapes && c == '\\' && i + 1 < text_.size()) {
                value.push_back(escaped_char(text_[++i]));
                continue;
            }
            value.push_back(c);
        }
        return std::nullopt;
    }

    // Everything between the '(' at the cursor and its matching ')', quotes respected.
    std::optional<std::string> take_parenthesised() {
        if (peek() != '(') return std::nullopt;
        int depth = 0;
        char quote = 0;
        for (std::size_t i = pos_; i < text_.size(); ++i) {
            const char c = text_[i];
            // Parentheses inside quotes do not count towards the depth. A doubled quote needs no
            // case of its own: the first closes the quoted run and the second opens it again.
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                // The outer parentheses are dropped and nested ones kept. For (a(b)) at position 0
                // the match is at i = 5, so 4 characters from position 1 are copied: a(b).
                std::string inner(text_.substr(pos_ + 1, i - pos_ - 1));
                pos_ = i + 1;
                return inner;
            }
        }
        return std::nullopt;
    }

    std::string_view rest() {
        skip_space();
        return text_.substr(pos_);
    }

  private:
    static char escaped_char(char c) {
        switch (c) {
            case 't':
                return '\t';
            case 'n':
                return '\n';
            case 'r':
                return '\r';
            case 'b':
                return '\b';
            case 'f':
                return '\f';
            default:
                // Other characters stand for themselves, which covers the escaped backslash and
                // the escaped quote.
                return c;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

Error syntax_error(CopyCursor& cursor) {
    const std::string_view rest = cursor.rest();
    if (rest.empty()) return Error{"syntax error at end of input"};
    // Quotes the offending text up to the next space; without one, find gives npos and substr
    // keeps the whole remainder.
    return Error{"syntax error at or near \"" + std::string(rest.substr(0, rest.find(' '))) + "\""};
}

// Options as read, before the format's defaults are applied.
struct OptionValues {
    // An empty optional means the option was not given, which differs from one given as an empty
    // string: NULL '' must override the text default, and a given QUOTE must be noticed in text
    // mode.
    std::optional<CopyFormat> format;
    std::optional<std::string> delimiter;
    std::optional<std::string> null_text;
    std::optional<std::string> quote;
    std::optional<std::string> escape;
    bool header = false;
};

std::optional<bool> read_flag(std::string_view word) {
    const std::string w = to_lower_ascii(word);
    // An empty word counts as true because an option may be written without a value, as in (FORMAT
    // csv, HEADER).
    if (w.empty() || w == "true" || w == "on" || w == "1" || w == "match") return true;
    if (w == "false" || w == "off" || w == "0") return false;
    return std::nullopt;
}

Status set_format(OptionValues& values, std::string_view name) {
    const std::string lower = to_lower_ascii(name);
    if (lower == "text") {
        values.format = CopyFormat::Text;
    } else if (lower == "csv") {
        values.format = CopyFormat::Csv;
    } else if (lower == "binary") {
        return Error{"COPY format \"binary\" is not supported"};
    } else {
        return Error{"COPY format \"" + std::string(name) + "\" not recognized"};
    }
    return ok_status();
}

Status check_encoding(std::string_view name) {
    const std::string upper = to_upper_ascii(name);
    if (upper == "UTF8" || upper == "UTF-8" || upper == "UNICODE") return ok_status();
    return Error{"COPY encoding \"" + std::string(name) + "\" is not supported: data is UTF8"};
}

// One option of the parenthesised list: its name and its value (a word, a string or nothing).
Status apply_option(OptionValues& values, std::string_view name, std::string_view value) {
    // A name without a branch below falls through to success, so this relies on read_option_list
    // having checked it with is_known_option. A name added to that list needs a branch here too,
    // or it is accepted without effect. A repeated option overwrites the earlier value.
    const std::string option = to_lower_ascii(name);
    if (option == "format") return set_format(values, value);
    if (option == "delimiter") {
        values.delimiter = std::string(value);
    } else if (option == "null") {
        values.null_text = std::string(value);
    } else if (option == "quote") {
        values.quote = std::string(value);
    } else if (option == "escape") {
        values.escape = std::string(value);
    } else if (option == "header" || option == "freeze") {
        std::optional<bool> flag = read_flag(value);
        if (!flag) return Error{option + " requires a Boolean value"};
        // FREEZE has its value checked like HEADER, but the flag is not stored.
        if (option == "header") values.header = *flag;
    } else if (option == "encoding") {
        return check_encoding(value);
    }
    return ok_status();
}

bool is_known_option(std::string_view name) {
    constexpr std::string_view kOptions[] = {"format", "delimiter", "null",   "quote",
                                             "escape", "header",    "freeze", "encoding"};
    for (std::string_view option : kOptions) {
        if (iequals_ascii(name, option)) return true;
    }
    return false;
}

Status read_option_list(CopyCursor& cursor, OptionValues& values) {
    // The caller has already peeked at the parenthesis, so the result needs no test.
    cursor.take('(');
    do {
        const std::string name = cursor.take_word();
        if (name.empty()) return syntax_error(cursor);
        // Refused before the value is read, so the message names the option even when its value
        // has a form this parser does not read.
        if (!is_known_option(name)) {
            return Error{"COPY option \"" + to_lower_ascii(name) + "\" is not supported"};
        }
        std::string value;
        if (cursor.at_string()) {
            value = *cursor.take_string();
        } else if (cursor.peek() != ',' && cursor.peek() != ')') {
            value = cursor.take_word();
            // A value was expected but the next character cannot start a word, or the text ended.
            // An option directly followed by a comma or the closing parenthesis never gets here
            // and keeps an empty value.
            if (value.empty()) return syntax_error(cursor);
        }
        if (Status applied = apply_option(values, name, value); !applied) return applied;
    } while (cursor.take(','));
    if (!cursor.take(')')) return syntax_error(cursor);
    return ok_status();
}

// DELIMITER [AS] 'x' and the like of the older syntax.
Result<std::string> keyword_string(CopyCursor& cursor) {
    cursor.take_keyword("AS");
    std::optional<std::string> value = cursor.take_string();
    if (!value) return syntax_error(cursor);
    return *value;
}

Status read_keyword_options(CopyCursor& cursor, OptionValues& values) {
    while (!cursor.at_end() && cursor.peek() != ';') {
        if (cursor.take_keyword("CSV")) {
            values.format = CopyFormat::Csv;
        } else if (cursor.take_keyword("HEADER")) {
            values.header = true;
        } else if (cursor.take_keyword("FREEZE")) {
            continue;
        } else if (cursor.take_keyword("BINARY")) {
            return Error{"COPY format \"binary\" is not supported"};
        } else {
            // Only looked at, not consumed, so that syntax_error below can still point at the
            // text.
            const std::string word = to_lower_ascii(cursor.next_word());
            std::optional<std::string>* slot = word == "delimiter" ? &values.delimiter
                                               : word == "null"    ? &values.null_text
                                               : word == "quote"   ? &values.quote
                                               : word == "escape"  ? &values.escape
                                                                   : nullptr;
            if (slot == nullptr) {
                if (word == "encoding") {
                    cursor.take_word();
                    Result<std::string> name = keyword_string(cursor);
                    if (!name) return Error{name.error()};
                    if (Status ok = check_encoding(*name); !ok) return ok;
                    continue;
                }
                // An empty word means punctuation or a string where an option name belongs.
                if (word.empty()) return syntax_error(cursor);
                return Error{"COPY option \"" + word + "\" is not supported"};
            }
            // Now that the name is known to have a slot, step over it to reach the optional AS and
            // the string.
            cursor.take_word();
            Result<std::string> value = keyword_string(cursor);
            if (!value) return Error{value.error()};
            *slot = *value;
        }
    }
    return ok_status();
}

Result<char> single_byte(const std::optional<std::string>& given, char fallback,
                         std::string_view what) {
    if (!given) return fallback;
    // Counts bytes, not characters: an empty string is refused, and so is é, which takes two bytes
    // in UTF-8.
    if (given->size() != 1) {
        return Error{"COPY " + std::string(what) + " must be a single one-byte character"};
    }
    return (*given)[0];
}

Result<CopyOptions> finish_options(const OptionValues& values) {
    CopyOptions options;
    options.format = values.format.value_or(CopyFormat::Text);
    const bool csv = options.format == CopyFormat::Csv;
    if (!csv && (values.quote || values.escape)) {
        return Error{"COPY quote and escape are available only in CSV mode"};
    }
    Result<char> delimiter = single_byte(values.delimiter, csv ? ',' : '\t', "delimiter");
    if (!delimiter) return Error{delimiter.error()};
    Result<char> quote = single_byte(values.quote, '"', "quote");
    if (!quote) return Error{quote.error()};
    // Falls back to the quote in effect, not to a fixed character: QUOTE '~' without ESCAPE makes
    // ~ the escape as well.
    Result<char> escape = single_byte(values.escape, *quote, "escape");
    if (!escape) return Error{escape.error()};
    options.delimiter = *delimiter;
    options.quote = *quote;
    options.escape = *escape;
    // The text default is two characters, a backslash and N; in CSV an empty string stands for
    // null.
    options.null_text = values.null_text.value_or(csv ? "" : "\\N");
    options.header = values.header;
    if (options.delimiter == '\n' || options.delimiter == '\r') {
        return Error{"COPY delimiter cannot be newline or carriage return"};
    }
    if (!csv && options.delimiter == '\\') return Error{"COPY delimiter cannot be \"\\\""};
    if (csv && options.delimiter == options.quote) {
        return Error{"COPY delimiter and quote must be different"};
    }
    if (options.null_text.find_first_of("\r\n") != std::string::npos) {
        return Error{"COPY null representation cannot use newline or carriage return"};
    }
    // Run on the final values, so defaults are checked too: DELIMITER 'N' in text format clashes
    // with the default NULL string \N and is refused.
    if (options.null_text.find(options.delimiter) != std::string::npos) {
        return Error{"COPY delimiter must not appear in the NULL string"};
    }
    return options;
}

Status read_source(CopyCursor& cursor, CopyStatement& statement) {
    if (cursor.take_keyword("FROM")) {
        statement.direction = CopyDirection::From;
    } else if (cursor.take_keyword("TO")) {
        statement.direction = CopyDirection::To;
    } else {
        return syntax_error(cursor);
    }
    const bool from = statement.direction == CopyDirection::From;
    // The client keyword must suit the direction: FROM STDOUT matches no branch and ends as a
    // syntax error.
    if (cursor.take_keyword(from ? "STDIN" : "STDOUT")) {
        statement.endpoint = CopyEndpoint::Client;
    } else if (std::optional<std::string> path = cursor.take_string()) {
        statement.endpoint = CopyEndpoint::File;
        statement.path = *path;
    } else if (cursor.take_keyword("PROGRAM")) {
        return Error{"COPY ... PROGRAM is not supported"};
    } else {
        return syntax_error(cursor);
    }
    return ok_status();
}

Status read_target(CopyCursor& cursor, CopyStatement& statement) {
    if (cursor.peek() == '(') {
        std::optional<std::string> query = cursor.take_parenthesised();
        if (!query) return Error{"COPY query has no closing parenthesis"};
        statement.query = std::string(trim(*query));
        return ok_status();
    }
    std::optional<std::string> table = cursor.take_qualified_name();
    if (!table) return syntax_error(cursor);
    statement.table = *table;
    // Options come after the direction and endpoint, so a parenthesis here can only open a column
    // list. Without one, columns stays empty, which stands for every column.
    if (!cursor.take('(')) return ok_status();
    do {
        std::optional<std::string> column = cursor.take_identifier();
        if (!column) return syntax_error(cursor);
        statement.columns.push_back(*column);
    } while (cursor.take(','));
    if (!cursor.take(')')) return syntax_error(cursor);
    return ok_status();
}

}  // namespace

Result<CopyStatement> parse_copy_statement(std::string_view text) {
    CopyCursor cursor(text);
    if (!cursor.take_keyword("COPY")) return Error{"not a COPY statement"};
    CopyStatement statement;
    if (Status target = read_target(cursor, statement); !target) return Error{target.error()};
    if (Status source = read_source(cursor, statement); !source) return Error{source.error()};
    // Can be tested only now, as the direction is read after the target.
    if (!statement.query.empty() && statement.direction == CopyDirection::From) {
        return Error{"COPY FROM needs a table, not a query"};
    }
    OptionValues values;
    cursor.take_keyword("WITH");
    if (cursor.peek() == '(') {
        if (Status list = read_option_list(cursor, values); !list) return Error{list.error()};
    } else if (cursor.next_word().size() > 0 && iequals_ascii(cursor.next_word(), "WHERE")) {
        return Error{"COPY ... WHERE is not supported"};
    } else if (Status words = read_keyword_options(cursor, values); !words) {
        return Error{words.error()};
    }
    // Accepts a run of closing semicolons; text after them is refused below.
    while (cursor.take(';')) {
    }
    if (!cursor.at_end()) {
        if (iequals_ascii(cursor.next_word(), "WHERE"))
            return Error{"COPY ... WHERE is not supported"};
        return syntax_error(cursor);
    }
    Result<CopyOptions> options = finish_options(values);
    if (!options) return Error{options.error()};
    statement.options = std::move(*options);
    return statement;
}

}  // namespace kivdb
