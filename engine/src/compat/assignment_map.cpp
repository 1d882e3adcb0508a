// The reader of key=value lists.
#include "compat/assignment_map.h"

#include "compat/call_text.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

struct ValueRead {
    std::string value;
    std::string_view rest;
};

ValueRead quoted_value(std::string_view rest, DoubledQuote doubled) {
    std::string value;
    std::size_t i = 1;
    while (i < rest.size()) {
        if (rest[i] != '\'') {
            value.push_back(rest[i++]);
            continue;
        }
        if (doubled == DoubledQuote::Escape && i + 1 < rest.size() && rest[i + 1] == '\'') {
            value.push_back('\'');
            i += 2;
            continue;
        }
        return {std::move(value), rest.substr(i + 1)};
    }
    return {std::move(value), {}};
}

}  // namespace

std::map<std::string, std::string> parse_assignment_map(std::string_view text,
                                                        DoubledQuote doubled) {
    std::map<std::string, std::string> pairs;
    std::string_view remaining = trim(text);
    while (!remaining.empty()) {
        const std::size_t equals = remaining.find('=');
        if (equals == std::string_view::npos) break;
        std::string key = to_lower_ascii(trim(remaining.substr(0, equals)));
        const std::string_view rest = trim(remaining.substr(equals + 1));
        if (rest.empty()) {
            pairs[std::move(key)] = "";
            break;
        }
        ValueRead read = rest.front() == '\'' ? quoted_value(rest, doubled)
                                              : ValueRead{std::string(first_word(rest)),
                                                          rest.substr(first_word(rest).size())};
        pairs[std::move(key)] = std::move(read.value);
        remaining = trim(read.rest);
    }
    return pairs;
}

}  // namespace kivdb
