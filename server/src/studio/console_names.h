// The names the console answers to. A browser sends the name it looked up in Host and the page it
// runs on in Origin; a page of another site whose name is made to resolve to this machine (DNS
// rebinding) reaches the console's socket under its own name, so only Host and Origin naming the
// console keep such a page out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/listener.h"
#include "studio/studio_request.h"

namespace qorkiv {

struct ConsoleNames {
    // Lower-case host names and addresses, an IPv6 address in brackets ("[::1]").
    std::vector<std::string> hosts;
    std::uint16_t port = 0;  // the console's bound port
};

// localhost, 127.0.0.1 and [::1]; the bound address, or every address of this machine's
// interfaces when the console listens on every address ("*", 0.0.0.0 or ::); then the
// configured names.
ConsoleNames console_names(const ListenAddress& bound, std::uint16_t port,
                           const std::vector<std::string>& configured);

// Whether the name of a Host header ("name", "name:port", "[v6]:port") is one the console
// serves; the port is not looked at.
bool serves_host(const ConsoleNames& names, std::string_view host);

// Whether an origin's "host:port" (url_authority's form) is a served name with the console's
// port.
bool is_console_origin(const ConsoleNames& names, std::string_view authority);

// The 421 reply for a request whose Host names another than a served name; nullopt lets it
// through. A request without Host (an HTTP/1.0 script; every browser sends one) goes on.
std::optional<std::string> studio_host_refusal(const StudioRequest& request,
                                               const ConsoleNames& names);

}  // namespace qorkiv
