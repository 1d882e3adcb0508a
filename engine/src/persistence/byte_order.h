// Little-endian integer encoding for the log and checkpoint formats, with a bounds-checked reader.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

template <typename T>
void put_le(std::string& out, T value) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<char>(bits & 0xFFu));
        bits = static_cast<std::make_unsigned_t<T>>(bits >> 8);
    }
}

inline void put_f64(std::string& out, double value) {
    put_le(out, std::bit_cast<std::uint64_t>(value));
}

template <typename T>
T get_le(std::string_view bytes) {
    std::make_unsigned_t<T> bits = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) {
        bits = static_cast<std::make_unsigned_t<T>>(
            (bits << 8) | static_cast<unsigned char>(bytes[i]));
    }
    return static_cast<T>(bits);
}

// Reads fixed-width fields from a byte view; every read fails (nullopt) rather than run past
// the end, and a failed read consumes nothing.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

    template <typename T>
    std::optional<T> read() {
        if (remaining() < sizeof(T)) return std::nullopt;
        T value = get_le<T>(bytes_.substr(pos_, sizeof(T)));
        pos_ += sizeof(T);
        return value;
    }

    std::optional<double> read_f64() {
        auto bits = read<std::uint64_t>();
        if (!bits) return std::nullopt;
        return std::bit_cast<double>(*bits);
    }

    std::optional<std::string_view> read_bytes(std::uint64_t count) {
        if (remaining() < count) return std::nullopt;
        auto view = bytes_.substr(pos_, static_cast<std::size_t>(count));
        pos_ += static_cast<std::size_t>(count);
        return view;
    }

    // Moves past `count` bytes (at most to the end).
    void skip(std::size_t count) { pos_ += std::min(count, remaining()); }
    // The bytes not yet read.
    std::string_view rest() const { return bytes_.substr(pos_); }

    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::size_t position() const { return pos_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

}  // namespace kivdb
