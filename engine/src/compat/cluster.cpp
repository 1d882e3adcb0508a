// High-availability and cluster statements: the database role and the node list are records
// in memory; nothing is sent anywhere. ADMIN ESCALATE ANOMALY records a security event.
#include <string>

#include "compat/call_text.h"
#include "compat/cluster_nodes.h"
#include "compat/compat_handlers.h"
#include "core/calendar.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "crypto/sha256.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// What follows `clause` (ADD NODE, REMOVE NODE) in the statement, as typed: trimmed, a trailing
// ";" removed.
std::string_view node_argument(std::string_view text, std::string_view upper,
                               std::string_view clause) {
    const std::size_t at = upper.find(clause);
    if (at == std::string_view::npos) return {};
    return trim(strip_trailing_semicolons(text.substr(at + clause.size())));
}

QueryResult bad_node_address(std::string_view node) {
    return QueryResult::error("invalid node address " + std::string(node) +
                                  ": expected 'host[:port]' with a port from 1 to 65535",
                              "22023");
}

// A node is kept as 'host[:port]' only when it is one: a host, and a port from 1 to 65535,
// written as a quoted literal. Anything else is refused, naming what was written.
QueryResult add_node(Engine& engine, std::string_view text, std::string_view upper) {
    const std::string_view written = node_argument(text, upper, "ADD NODE");
    const bool quoted = written.size() >= 2 && written.front() == '\'' && written.back() == '\'';
    const std::string_view node = quoted ? written.substr(1, written.size() - 2) : written;
    if (!quoted || node.find('\'') != std::string_view::npos || !node_address(node)) {
        return bad_node_address(written.empty() ? "(none)" : written);
    }
    engine.features.cluster_nodes.emplace_back(node);
    return QueryResult::command("ALTER CLUSTER ADD NODE");
}

// The position in the node list of the node `named`: its id as V$CLUSTER_MEMBERS lists it (1
// for the first added node, and so on; 0 is this instance, which cannot be removed), or its
// address as added (the same host and port).
std::optional<std::size_t> node_position(const std::vector<std::string>& nodes,
                                         std::string_view named) {
    if (const std::optional<std::uint64_t> id = parse_u64(named)) {
        if (*id >= 1 && *id <= nodes.size()) return static_cast<std::size_t>(*id - 1);
        return std::nullopt;
    }
    const std::optional<NodeAddress> wanted = node_address(named);
    if (!wanted) return std::nullopt;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::optional<NodeAddress> address = node_address(nodes[i]);
        if (address && address->host == wanted->host && address->port == wanted->port) return i;
    }
    return std::nullopt;
}

QueryResult remove_node(Engine& engine, std::string_view text, std::string_view upper) {
    std::vector<std::string>& nodes = engine.features.cluster_nodes;
    const std::string_view written = node_argument(text, upper, "REMOVE NODE");
    const std::optional<std::size_t> position = node_position(nodes, unquote_argument(written));
    if (!position) {
        return QueryResult::error("cluster node " + std::string(written) + " does not exist",
                                  "42704");
    }
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(*position));
    return QueryResult::command("ALTER CLUSTER REMOVE NODE");
}

}  // namespace

QueryResult cluster_role_statement(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    std::string& role = engine.cluster_role;
    if (contains(upper, "FAILOVER")) {
        role = "PRIMARY";
    } else if (contains(upper, "SWITCHOVER")) {
        role = role == "PRIMARY" ? "STANDBY" : "PRIMARY";
    } else if (contains(upper, "PROMOTE")) {
        role = "PRIMARY";
    } else if (contains(upper, "ADD NODE")) {
        return add_node(engine, text, upper);
    } else if (contains(upper, "REMOVE NODE")) {
        return remove_node(engine, text, upper);
    }
    return QueryResult::command("ALTER DATABASE");
}

QueryResult escalate_anomaly(Engine& engine, std::string_view /*text*/) {
    std::vector<ContraventionRecord>& events = engine.features.contraventions;
    const std::uint64_t id = events.size() + 1;
    const std::string hash = sha256_hex(std::to_string(id) + ":ANOMALY:admin:escalated");
    events.push_back({"ANOMALY", "admin", "escalated", hash, "HIGH", id, "ESCALATED"});
    return QueryResult::command("ADMIN ESCALATE ANOMALY");
}

}  // namespace kivdb
