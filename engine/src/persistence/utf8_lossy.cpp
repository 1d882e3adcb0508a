// UTF-8 validation with the "maximal subpart" replacement rule of the Unicode standard.
#include "persistence/utf8_lossy.h"

#include <cstddef>

namespace kivdb {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

unsigned char byte_at(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// Length of the valid sequence starting at i, or the length of the invalid prefix to replace
// (negative) when it is not valid.
int sequence_length(std::string_view s, std::size_t i) {
    const unsigned char lead = byte_at(s, i);
    if (lead < 0x80) return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        const std::size_t at = i + static_cast<std::size_t>(k);
        if (at >= s.size()) return -k;
        const unsigned char c = byte_at(s, at);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (c < lo || c > hi) return -k;
    }
    return length;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // A run of ASCII is copied whole: statement texts are mostly ASCII.
        std::size_t ascii_end = i;
        while (ascii_end < bytes.size() && byte_at(bytes, ascii_end) < 0x80) ++ascii_end;
        out.append(bytes.substr(i, ascii_end - i));
        i = ascii_end;
        if (i == bytes.size()) break;
        const int length = sequence_length(bytes, i);
        if (length > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(length)));
            i += static_cast<std::size_t>(length);
        } else {
            out.append(kReplacement);
            i += static_cast<std::size_t>(-length);
        }
    }
    return out;
}

}  // namespace kivdb
