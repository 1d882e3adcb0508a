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

// The last white-space-delimited word of the text.
std::string_view last_word(std::string_view text) {
    text = trim(text);
    std::size_t start = text.size();
    while (start > 0) {
        const std::size_t ws = whitespace_length_before(text, start);
        if (ws != 0) break;
        --start;
    }
    return text.substr(start);
}

QueryResult bad_node_address(std::string_view node) {
    return QueryResult::error("invalid node address '" + std::string(node) +
                                  "': expected 'host[:port]' with a port from 1 to 65535",
                              "22023");
}

// A node is kept as 'host[:port]' only when it is one: a host, and a port from 1 to 65535.
QueryResult add_node(Engine& engine, std::string_view text) {
    const std::optional<std::string_view> node = between_first_quotes(text);
    if (!node) return bad_node_address("");
    if (!node_address(*node)) return bad_node_address(*node);
    engine.features.cluster_nodes.emplace_back(*node);
    return QueryResult::command("ALTER CLUSTER ADD NODE");
}

// Node ids are those V$CLUSTER_MEMBERS lists: 1 for the first added node, and so on; 0 is this
// instance, which cannot be removed.
QueryResult remove_node(Engine& engine, std::string_view text) {
    std::vector<std::string>& nodes = engine.features.cluster_nodes;
    const std::string_view id = last_word(text);
    const std::optional<std::uint64_t> n = parse_u64(unquote_argument(id));
    if (!n || *n < 1 || *n > nodes.size()) {
        return QueryResult::error("cluster node " + std::string(id) + " does not exist", "42704");
    }
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(*n - 1));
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
        return add_node(engine, text);
    } else if (contains(upper, "REMOVE NODE")) {
        return remove_node(engine, text);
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
