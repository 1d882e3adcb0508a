// Hex, base64 and escape forms of byte strings.
#include "crypto/byte_encodings.h"

#include <array>

#include "core/text_util.h"
#include "crypto/base64.h"
#include "crypto/hex.h"

namespace kivdb {
namespace {

// Encoding and decoding each pick one of three forms by a lower-cased format name and report an
// unknown name as the caller wrote it. The decoders return raw bytes in a std::string, which may
// contain zeros, and stop at the first malformed input. Reading a bytea value reuses the hex and
// escape decoders, chosen by the text's prefix.
constexpr std::size_t kBase64LineLength = 76;

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string quoted_char(char c) { return "\"" + std::string(1, c) + "\""; }

std::string base64_lines(ByteView bytes) {
    const std::string flat = base64_encode(bytes);
    std::string out;
    out.reserve(flat.size() + flat.size() / kBase64LineLength);
    for (std::size_t i = 0; i < flat.size(); i += kBase64LineLength) {
        // The break goes before each later line, so the text never ends in one: 60 bytes make 80
        // characters, written as 76, a newline and 4.
        if (i != 0) out += '\n';
        out.append(flat, i, kBase64LineLength);
    }
    return out;
}

// Bytes 0 and from 0x80 up as a backslash and three octal digits, a backslash doubled.
std::string escape_form(ByteView bytes) {
    std::string out;
    for (const std::uint8_t b : bytes) {
        // Other bytes, control characters included, are copied as they are. 0x80 becomes \200 and
        // 0xff becomes \377.
        if (b == 0 || b >= 0x80) {
            out += '\\';
            out += static_cast<char>('0' + (b >> 6));
            out += static_cast<char>('0' + ((b >> 3) & 7));
            out += static_cast<char>('0' + (b & 7));
        } else if (b == '\\') {
            out += "\\\\";
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

Result<std::string> hex_to_bytes(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // Blanks are skipped only where a pair may start: "41 42" reads as two bytes, while "4 1"
        // fails on the blank as an invalid digit.
        if (is_blank_byte(text[i])) {
            ++i;
            continue;
        }
        const int high = hex_digit_value(text[i]);
        if (high < 0) return Error{"invalid hexadecimal digit: " + quoted_char(text[i])};
        // Reached only after a valid first digit, so "414" is reported as an odd count but a lone
        // "g" as an invalid digit.
        if (i + 1 >= text.size()) {
            return Error{std::string("invalid hexadecimal data: odd number of digits")};
        }
        const int low = hex_digit_value(text[i + 1]);
        if (low < 0) return Error{"invalid hexadecimal digit: " + quoted_char(text[i + 1])};
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

Result<std::string> base64_to_bytes(std::string_view text) {
    std::string compact;
    for (const char c : text) {
        // Blanks have to go first, because base64_decode accepts none and counts characters in
        // fours; this also lets line breaks written by base64_lines be read back.
        if (is_blank_byte(c)) continue;
        // '=' passes here wherever it stands. Its position, the length and the spare bits are left
        // to base64_decode, so "QQ=" gets past this loop and fails below with the end-sequence
        // message.
        const bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
        if (!valid) {
            return Error{"invalid symbol " + quoted_char(c) +
                         " found while decoding base64 sequence"};
        }
        compact += c;
    }
    const auto bytes = base64_decode(compact);
    if (!bytes) return Error{std::string("invalid base64 end sequence")};
    return std::string(bytes->begin(), bytes->end());
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

Result<std::string> escape_to_bytes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Tested before the octal form; the extra step keeps the second backslash from starting an
        // escape of its own.
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
                   is_octal(text[i + 2]) && is_octal(text[i + 3])) {
            // The first digit stops at 3, so the value fits a byte: \377 is 3*64 + 7*8 + 7 = 255,
            // while \400 is refused, as is a backslash with too few digits after it.
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                     (text[i + 3] - '0'));
            i += 3;
        } else {
            return Error{std::string("invalid input syntax for type bytea")};
        }
    }
    return out;
}

}  // namespace

Result<std::string> encode_bytes(std::string_view format, ByteView bytes) {
    const std::string name = to_lower_ascii(format);
    if (name == "hex") return bytes_to_hex(bytes);
    if (name == "base64") return base64_lines(bytes);
    if (name == "escape") return escape_form(bytes);
    return Error{"unrecognized encoding: \"" + std::string(format) + "\""};
}

Result<std::string> decode_bytes(std::string_view format, std::string_view text) {
    const std::string name = to_lower_ascii(format);
    if (name == "hex") return hex_to_bytes(text);
    if (name == "base64") return base64_to_bytes(text);
    if (name == "escape") return escape_to_bytes(text);
    return Error{"unrecognized encoding: \"" + std::string(format) + "\""};
}

Result<std::string> bytea_value_bytes(std::string_view text) {
    // The prefix has to be recognised first, since the escape reader would refuse a backslash
    // followed by x. "\x" alone gives no bytes.
    if (text.starts_with("\\x") || text.starts_with("\\X")) return hex_to_bytes(text.substr(2));
    return escape_to_bytes(text);
}

std::string bytea_text(ByteView bytes) { return "\\x" + bytes_to_hex(bytes); }

}  // namespace kivdb
