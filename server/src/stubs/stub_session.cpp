// One connection to a stub listener.
#include "stubs/stub_session.h"

#include "door/socket_io.h"

namespace qorkiv {

namespace {

constexpr int kReadTimeoutSeconds = 5;

}  // namespace

void stub_session(int fd, const StubProtocol& protocol) {
    set_receive_timeout(fd, kReadTimeoutSeconds);
    std::string header;
    if (!read_exact(fd, header, protocol.header_size)) return;
    const std::optional<std::size_t> rest = protocol.rest_length(header);
    if (!rest) return;
    // What follows the header is not examined; a client that sends less still gets the reply.
    std::string ignored;
    (void)read_exact(fd, ignored, *rest);
    (void)write_all(fd, protocol.reply(header));
}

}  // namespace qorkiv
