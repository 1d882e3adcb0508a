// The names the console answers to.
#include "studio/console_names.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

#include "core/text_util.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Collects the names under which a console may be reached and tests requests against them.
// console_names builds the list from the loopback names, the bound address or the interface
// addresses, and the configured names, passing each through add_name so that it is stored
// lower-case and once. serves_host and is_console_origin then look names up in that list without
// changing it. studio_host_refusal turns a failed Host lookup into the reply to send.
constexpr std::string_view kLoopbackNames[] = {"localhost", "127.0.0.1", "[::1]"};

// An address as a Host header names it: IPv6 in brackets.
std::string host_form(int family, const void* bytes) {
    char text[INET6_ADDRSTRLEN] = {};
    // An address that cannot be written as text becomes an empty string, which add_name drops.
    if (::inet_ntop(family, bytes, text, sizeof(text)) == nullptr) return {};
    return family == AF_INET6 ? "[" + kivdb::to_lower_ascii(text) + "]" : std::string(text);
}

// Every address of this machine's interfaces, for a console listening on all of them.
std::vector<std::string> interface_addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    // Without an interface list the console still answers to its loopback, bound and configured
    // names.
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // getifaddrs may list an interface entry that has no address.
        if (it->ifa_addr == nullptr) continue;
        if (it->ifa_addr->sa_family == AF_INET) {
            out.push_back(
                host_form(AF_INET, &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr));
        } else if (it->ifa_addr->sa_family == AF_INET6) {
            // Only the address bytes are passed on, so a link-local address is listed without its
            // zone.
            out.push_back(host_form(
                AF_INET6, &reinterpret_cast<const sockaddr_in6*>(it->ifa_addr)->sin6_addr));
        }
    }
    ::freeifaddrs(list);
    return out;
}

// Brackets are not added here: a configured IPv6 address must already be written as "[v6]" to
// match what host_name returns.
void add_name(ConsoleNames& names, std::string name) {
    name = kivdb::to_lower_ascii(kivdb::trim(name));
    if (name.empty() || std::ranges::find(names.hosts, name) != names.hosts.end()) return;
    names.hosts.push_back(std::move(name));
}

// The name part of a Host header: "[v6]" whole, else what comes before a port.
std::string_view host_name(std::string_view host) {
    host = kivdb::trim(host);
    // "[::1]:8080" has its bracket at index 4, so the first five characters are kept. With no
    // closing bracket, npos + 1 wraps to 0 and the name is empty, which serves_host rejects.
    if (host.starts_with('[')) return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

// 0.0.0.0 and :: are the usual spellings of "every address": a console bound to either is
// reached under each of the machine's addresses, as one bound to "*" is.
bool binds_every_address(const ListenAddress& bound) {
    if (bound.every) return true;
    // An IPv4 address fills only the first four bytes, so only those are tested.
    const std::size_t width = bound.family == AF_INET6 ? 16 : 4;
    return std::all_of(bound.bytes, bound.bytes + width, [](unsigned char b) { return b == 0; });
}

bool is_served(const ConsoleNames& names, std::string_view name) {
    return std::ranges::any_of(
        names.hosts, [&](const std::string& served) { return kivdb::iequals_ascii(served, name); });
}

}  // namespace

ConsoleNames console_names(const ListenAddress& bound, std::uint16_t port,
                           const std::vector<std::string>& configured) {
    ConsoleNames names;
    names.port = port;
    for (const std::string_view name : kLoopbackNames) add_name(names, std::string(name));
    if (!bound.every) add_name(names, host_form(bound.family, bound.bytes));
    if (binds_every_address(bound)) {
        // The addresses are those present at this call; one gained later is not served until the
        // list is built again.
        for (std::string& address : interface_addresses()) add_name(names, std::move(address));
    }
    for (const std::string& name : configured) add_name(names, name);
    return names;
}

bool serves_host(const ConsoleNames& names, std::string_view host) {
    const std::string_view name = host_name(host);
    return !name.empty() && is_served(names, name);
}

bool is_console_origin(const ConsoleNames& names, std::string_view authority) {
    // The colon belongs to the suffix: with port 8080, "localhost:8080" leaves "localhost", while
    // "localhost:18080" does not end in ":8080" and fails.
    const std::string port = ":" + std::to_string(names.port);
    if (!authority.ends_with(port)) return false;
    return is_served(names, authority.substr(0, authority.size() - port.size()));
}

std::optional<std::string> studio_host_refusal(const StudioRequest& request,
                                               const ConsoleNames& names) {
    // The missing Host is tested first, since the second test and the reply below both dereference
    // it.
    if (!request.host || serves_host(names, *request.host)) return std::nullopt;
    return json_reply(421, R"({"ok":false,"error":)" +
                               studio_json_quote("Misdirected Request: this console does not "
                                                 "serve the name " +
                                                 std::string(host_name(*request.host))) +
                               "}");
}

}  // namespace qorkiv
