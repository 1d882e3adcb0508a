// Overwriting secrets with zeros in a way the optimiser may not remove.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace kivdb {

// Sets `len` bytes at `data` to zero; the writes survive dead-store elimination.
void zeroize(void* data, std::size_t len);

// Zeroes every element of a contiguous container (array, vector, string) when the scope ends.
// Use it for a local secret: `ZeroOnExit wipe(salted_password);`.
template <typename Container>
class ZeroOnExit {
  public:
    explicit ZeroOnExit(Container& secret) : secret_(secret) {}
    ~ZeroOnExit() { zeroize(std::data(secret_), std::size(secret_) * sizeof(*std::data(secret_))); }
    ZeroOnExit(const ZeroOnExit&) = delete;
    ZeroOnExit& operator=(const ZeroOnExit&) = delete;

  private:
    Container& secret_;
};

// A fixed-size secret (a key) that is zeroed when dropped.
template <std::size_t N>
struct SecretArray {
    std::array<std::uint8_t, N> bytes{};

    SecretArray() = default;
    explicit SecretArray(const std::array<std::uint8_t, N>& value) : bytes(value) {}
    SecretArray(const SecretArray&) = default;
    SecretArray& operator=(const SecretArray&) = default;
    ~SecretArray() { zeroize(bytes.data(), N); }
};

// A variable-length secret (a salt, a decoded proof) that is zeroed when dropped. The size is
// fixed at construction so the buffer never reallocates and leaves an unzeroed copy behind.
class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    SecretBytes(const SecretBytes&) = default;
    SecretBytes& operator=(const SecretBytes& other) {
        if (this != &other) {
            wipe();
            bytes_ = other.bytes_;
        }
        return *this;
    }
    SecretBytes(SecretBytes&&) noexcept = default;
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
        }
        return *this;
    }
    ~SecretBytes() { wipe(); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

  private:
    void wipe() { zeroize(bytes_.data(), bytes_.size()); }

    std::vector<std::uint8_t> bytes_;
};

}  // namespace kivdb
