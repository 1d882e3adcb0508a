// COPY data in text and CSV format: a reader that cuts rows out of the client's or file's bytes
// and a writer that renders rows back the same way.
#include "dml/copy_format.h"

#include <cctype>

#include "core/text_encoding.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// A line holding just these two characters ends the data in both formats, even when more bytes
// follow.
constexpr std::string_view kEndMarker = "\\.";

CopyDataError nul_byte(std::size_t line) {
    return {line, "invalid byte sequence for encoding \"UTF8\": 0x00"};
}

// A backslash escape may spell bytes that are not UTF-8; such a field is refused like any
// other text in a foreign encoding, so no stored text can hold a byte UTF-8 never uses.
std::optional<CopyDataError> invalid_utf8(std::size_t line, std::string_view field) {
    std::optional<std::string> message = invalid_utf8_message(field);
    if (!message) return std::nullopt;
    return CopyDataError{line, std::move(*message)};
}

// Gives -1 for a character that is no digit in the base: '8' is refused in base 8, and 'F' is 15
// in base 16. The cast matters because tolower is undefined for negative char values.
int digit_value(char c, int base) {
    if (c >= '0' && c <= '7') return c - '0';
    if (base == 8) return -1;
    if (c >= '8' && c <= '9') return c - '0';
    const int lower = std::tolower(static_cast<unsigned char>(c));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// The number of up to `max_digits` digits in `base` starting at i, and their value.
std::size_t read_digits(std::string_view raw, std::size_t i, int base, std::size_t max_digits,
                        int& value) {
    std::size_t n = 0;
    // Set even when no digit follows, so the caller's value is defined in that case too.
    value = 0;
    while (n < max_digits && i + n < raw.size()) {
        const int d = digit_value(raw[i + n], base);
        if (d < 0) break;
        value = value * base + d;
        ++n;
    }
    return n;
}

// A character without a special meaning stands for itself, which is how an escaped backslash or
// delimiter turns back into plain data.
char simple_escape(char c) {
    switch (c) {
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        default:
            return c;
    }
}

// A text-format field with its backslash sequences replaced; false when one makes a NUL byte.
bool unescape_text_field(std::string_view raw, std::string& out) {
    // Most of the work is skipped for a field without a backslash: it is copied as it is after a
    // search for NUL bytes.
    if (raw.find('\\') == std::string_view::npos) {
        if (raw.find('\0') != std::string_view::npos) return false;
        out.assign(raw);
        return true;
    }
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // A backslash at the very end has nothing to escape and stays as a literal character.
        if (c == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            int value = 0;
            if (next >= '0' && next <= '7') {
                // Here i is on the first digit, and the loop adds one itself, hence the - 1. For
                // \101 three digits give 65, i moves to the last digit and c is 'A'.
                i += read_digits(raw, i, 8, 3, value) - 1;
                // Three octal digits reach 511, so only the low byte is kept: \777 gives 255.
                c = static_cast<char>(value & 0xFF);
            } else if (next == 'x' && read_digits(raw, i + 1, 16, 2, value) > 0) {
                i += read_digits(raw, i + 1, 16, 2, value);
                c = static_cast<char>(value);
            } else {
                c = simple_escape(next);
            }
        }
        // Tested after decoding, so it catches a raw NUL as well as \0, \x00 and \400, whose low
        // byte is zero.
        if (c == '\0') return false;
        out.push_back(c);
    }
    return true;
}

// The inverse of unescape_text_field. Doubling the backslash also keeps data apart from markers:
// the string \N is written as \\N, which does not match a null text of \N.
void append_text_field(std::string& out, std::string_view value, char delimiter) {
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\v':
                out += "\\v";
                break;
            default:
                // Reached only for characters without a named escape; a tab delimiter is covered
                // by its own case above.
                if (c == delimiter) out.push_back('\\');
                out.push_back(c);
        }
    }
}

// Besides the characters that would break the record, two whole values need quotes: one equal to
// the null text, which would be read back as NULL, and one equal to the end marker, which could
// end the data.
bool csv_needs_quotes(std::string_view value, const CopyOptions& options) {
    if (value == options.null_text || value == kEndMarker) return true;
    for (char c : value) {
        if (c == options.delimiter || c == options.quote || c == '\n' || c == '\r') return true;
    }
    return false;
}

void append_csv_field(std::string& out, std::string_view value, const CopyOptions& options) {
    if (!csv_needs_quotes(value, options)) {
        out += value;
        return;
    }
    out.push_back(options.quote);
    for (char c : value) {
        // With the double quote as both quote and escape, a"b is written as "a""b".
        if (c == options.quote || c == options.escape) out.push_back(options.escape);
        out.push_back(c);
    }
    out.push_back(options.quote);
}

}  // namespace

CopyReader::CopyReader(std::string_view data, const CopyOptions& options)
    : data_(data), options_(options), header_pending_(options.header) {}

// Cuts the next line without its \n or \r\n and moves past it. A last line without a newline is
// returned as well. Callers check first that data is left.
std::string_view CopyReader::take_line() {
    const std::size_t end = data_.find('\n', pos_);
    const std::size_t stop = end == std::string_view::npos ? data_.size() : end;
    std::string_view line = data_.substr(pos_, stop - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end == std::string_view::npos ? data_.size() : end + 1;
    ++line_;
    return line;
}

std::optional<CopyRow> CopyReader::next(std::optional<CopyDataError>& error) {
    CopyRow row;
    if (!next(row, error)) return std::nullopt;
    return row;
}

// False means either the end of the data or a failure, and only `error` tells them apart. At the
// end of the data it is not touched, so the caller must pass it in empty.
bool CopyReader::next(CopyRow& row, std::optional<CopyDataError>& error) {
    while (true) {
        FieldSink sink{row};
        const bool read =
            options_.format == CopyFormat::Csv ? next_csv(sink, error) : next_text(sink, error);
        sink.finish();
        if (!read || !header_pending_) return read;
        // The first record was the header: it is parsed like any other, so an error in it is
        // reported, and then the loop reads the next record over it.
        header_pending_ = false;
    }
}

// Splits first and unescapes afterwards, so an escaped delimiter stays inside its field.
bool CopyReader::next_text(FieldSink& sink, std::optional<CopyDataError>& error) {
    if (pos_ >= data_.size()) return false;
    const std::string_view line = take_line();
    if (line == kEndMarker) {
        // Moves to the end, so further calls also report that no data is left.
        pos_ = data_.size();
        return false;
    }
    sink.row.line = line_;
    // A field of a line that is UTF-8 throughout, cut at ASCII delimiters, is UTF-8 itself
    // unless its escapes spell other bytes: one check of the line spares one of each field.
    const bool line_utf8 = static_cast<unsigned char>(options_.delimiter) < 0x80 &&
                           first_invalid_utf8(line) == line.size();
    std::size_t start = 0;
    while (true) {
        std::size_t i = start;
        bool escaped = false;
        while (i < line.size() && line[i] != options_.delimiter) {
            if (line[i] == '\\') {
                escaped = true;
                // Steps over the escaped character too, so it cannot end the field.
                ++i;
            }
            ++i;
        }
        // A backslash at the end of the line pushes i one past it, so the end is clamped.
        const std::size_t end = std::min(i, line.size());
        const std::string_view raw = line.substr(start, end - start);
        // Compared before unescaping: with a null text of \N, the raw field \N is NULL, while \\N
        // is the two-character string.
        if (raw == options_.null_text) {
            sink.null();
        } else {
            std::string& value = sink.value();
            if (!unescape_text_field(raw, value)) {
                error = nul_byte(line_);
                return false;
            }
            if ((escaped || !line_utf8) && (error = invalid_utf8(line_, value))) return false;
        }
        // Only a field that reaches the end of the line is the last. A line ending in a delimiter
        // goes round once more and yields a final empty field.
        if (end >= line.size()) break;
        start = end + 1;
    }
    return true;
}

// Reads one record character by character, since a quoted field may contain delimiters and
// newlines. Only the line at the start of a record is compared with the end marker, so the same
// text on a later line of a quoted field is data.
bool CopyReader::next_csv(FieldSink& sink, std::optional<CopyDataError>& error) {
    if (pos_ >= data_.size()) return false;
    const std::size_t line_end = data_.find('\n', pos_);
    std::string_view first = data_.substr(
        pos_, line_end == std::string_view::npos ? std::string_view::npos : line_end - pos_);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    if (first == kEndMarker) {
        pos_ = data_.size();
        return false;
    }
    sink.row.line = ++line_;
    // The record's bytes, quotes and all, are UTF-8 exactly when its fields are.
    const std::size_t record_start = pos_;
    const auto record_is_text = [&] {
        error = invalid_utf8(sink.row.line, data_.substr(record_start, pos_ - record_start));
        return !error;
    };
    std::string* field = &sink.value();
    // The loop below only appends, so the field has to start out empty.
    field->clear();
    bool quoted = false;
    bool in_quotes = false;
    const auto finish_field = [&] {
        // Only a field without quotes can be NULL; the same text in quotes is an ordinary string.
        if (!quoted && *field == options_.null_text) sink.null_instead();
        quoted = false;
    };
    const auto next_field = [&] {
        finish_field();
        field = &sink.value();
        field->clear();
    };
    while (pos_ < data_.size()) {
        const char c = data_[pos_++];
        if (c == '\0') {
            error = nul_byte(line_);
            return false;
        }
        if (in_quotes) {
            const char next = pos_ < data_.size() ? data_[pos_] : '\0';
            if (c == options_.escape && (next == options_.quote || next == options_.escape) &&
                pos_ < data_.size()) {
                field->push_back(next);
                ++pos_;
            } else if (c == options_.quote) {
                in_quotes = false;
            } else {
                if (c == '\n') ++line_;
                field->push_back(c);
            }
        } else if (c == options_.delimiter) {
            next_field();
        } else if (c == options_.quote) {
            in_quotes = quoted = true;
        } else if (c == '\n' || (c == '\r' && pos_ < data_.size() && data_[pos_] == '\n')) {
            if (c == '\r') ++pos_;
            finish_field();
            return record_is_text();
        } else {
            field->push_back(c);
        }
    }
    // The data ended inside quotes. The error names the line where the record starts, not the last
    // line read.
    if (in_quotes) {
        error = CopyDataError{sink.row.line, "unterminated CSV quoted field"};
        return false;
    }
    // The last record may lack a newline and is finished here in the same way.
    finish_field();
    return record_is_text();
}

// Writes one line in a form CopyReader can split with the same options. NULL is written as the
// bare null text, without quotes or escapes, since the reader looks for exactly that.
void append_copy_line(std::string& out, const std::vector<std::optional<std::string>>& fields,
                      const CopyOptions& options) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out.push_back(options.delimiter);
        if (!fields[i]) {
            out += options.null_text;
        } else if (options.format == CopyFormat::Csv) {
            append_csv_field(out, *fields[i], options);
        } else {
            append_text_field(out, *fields[i], options.delimiter);
        }
    }
    out.push_back('\n');
}

}  // namespace kivdb
