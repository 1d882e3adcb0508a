// Random bytes from /dev/urandom.
#include "crypto/random.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kivdb {

// Fills a buffer from the system's random device, opening and closing it on each call. Short reads
// are continued until the buffer is full, and random_16_bytes passes a failure on.
Status fill_random(std::span<std::uint8_t> out) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{std::string("could not open /dev/urandom: ") + std::strerror(errno)};
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        // A read interrupted by a signal is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The reason is saved before close, which may change errno. A read of 0 bytes counts
            // as failure, as the loop would otherwise not end.
            const std::string reason = n < 0 ? std::strerror(errno) : "unexpected end of file";
            ::close(fd);
            return Error{"could not read /dev/urandom: " + reason};
        }
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok_status();
}

Result<std::array<std::uint8_t, 16>> random_16_bytes() {
    std::array<std::uint8_t, 16> bytes{};
    if (Status status = fill_random(bytes); !status) return Error{status.error()};
    return bytes;
}

}  // namespace kivdb
