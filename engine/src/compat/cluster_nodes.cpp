// The address of a recorded cluster node.
#include "compat/cluster_nodes.h"

#include "compat/link_target.h"
#include "core/calendar.h"
#include "core/text_util.h"

namespace kivdb {

// Cuts the text at its last ':' into a host and a port, whose range is checked before it is
// narrowed to 16 bits.
std::optional<NodeAddress> node_address(std::string_view node) {
    const std::size_t colon = node.rfind(':');
    // Without a colon, substr(0, npos) takes the whole text as the host.
    NodeAddress address{std::string(trim(node.substr(0, colon))), kDefaultLinkPort};
    if (address.host.empty()) return std::nullopt;
    if (colon == std::string_view::npos) return address;
    const std::optional<std::uint64_t> port = parse_u64(node.substr(colon + 1));
    if (!port || *port < 1 || *port > 65535) return std::nullopt;
    address.port = static_cast<std::uint16_t>(*port);
    return address;
}

}  // namespace kivdb
