// Where a database link's USING text points.
#include "compat/link_target.h"

#include "core/calendar.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// The text between the first ':' and the next '/' (or the end) as a port.
std::uint16_t port_of(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return kDefaultLinkPort;
    std::string_view digits = text.substr(colon + 1);
    // Without a '/' the search gives npos and substr keeps everything; ":1600/sales" leaves
    // "1600".
    digits = digits.substr(0, digits.find('/'));
    const std::optional<std::uint64_t> port = is_integer_literal(digits);
    // The range is tested before the narrowing cast, which would otherwise wrap: 70000 would turn
    // into port 4464.
    if (!port || *port > 0xffff) return kDefaultLinkPort;
    return static_cast<std::uint16_t>(*port);
}

}  // namespace

LinkTarget read_link_target(std::string_view connect) {
    LinkTarget target;
    const std::size_t slashes = connect.find("//");
    if (slashes == std::string_view::npos) {
        target.host = std::string(connect.substr(0, connect.find(':')));
        target.port = port_of(connect);
        return target;
    }
    std::string_view rest = connect.substr(slashes + 2);
    // A further "//" ends the target, so "//h:1600/sales//x" is read as "h:1600/sales".
    rest = rest.substr(0, rest.find("//"));
    const std::size_t colon = rest.find(':');
    target.host =
        std::string(rest.substr(0, colon != std::string_view::npos ? colon : rest.find('/')));
    target.port = port_of(rest);
    // With no slash the default database stays. A slash with nothing after it replaces the default
    // with an empty name.
    if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        target.database = std::string(trim(rest.substr(slash + 1)));
    }
    return target;
}

}  // namespace kivdb
