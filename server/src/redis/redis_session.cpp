// One Redis connection.
#include "redis/redis_session.h"

#include <span>

#include "core/null_cell.h"
#include "core/text_util.h"
#include "door/door_session.h"
#include "door/socket_io.h"
#include "redis/resp_reader.h"

namespace qorkiv {

namespace {

constexpr int kReadTimeoutSeconds = 10;
constexpr std::size_t kReadChunk = 64 * 1024;

constexpr std::string_view kNoAuth = "NOAUTH Authentication required.";
constexpr std::string_view kWrongPass =
    "WRONGPASS invalid username-password pair or user is disabled.";

struct Connection {
    DoorSession session;
    const DoorContext& context;
    std::string source;
    std::uint16_t port;
    bool authenticated;
    bool quit = false;
};

using Args = std::span<const std::string>;

std::string quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string_view("''") : std::string_view(&c, 1);
    return out + "'";
}

std::string wrong_arity(std::string_view command) {
    return resp_error("ERR wrong number of arguments for '" + std::string(command) + "' command");
}

std::string engine_error(const kivdb::QueryResult& result) {
    return resp_error("ERR " + result.message);
}

std::string ping(Args, Connection&) { return resp_simple("PONG"); }

std::string info(Args, Connection& conn) {
    return resp_bulk(
        "# Server\r\nredis_version:7.0.0-veltra\r\nveltra_engine:kivdb_1.4.0h\r\ntcp_port:" +
        std::to_string(conn.port) + "\r\n");
}

std::string quit(Args, Connection& conn) {
    conn.quit = true;
    return resp_simple("OK");
}

// AUTH password, or AUTH user password with any user name.
std::string auth(Args args, Connection& conn) {
    if (args.size() < 2 || args.size() > 3) return wrong_arity("auth");
    if (!conn.context.require_auth) return resp_simple("OK");
    KernelAuthGate& gate = *conn.context.session.gate;
    if (auto refusal = auth_gate_refusal(auth_gate_check(gate, conn.source))) {
        return resp_error("ERR " + *refusal);
    }
    const bool accepted = gate_report(gate, conn.source, conn.context.secret->matches(args.back()));
    conn.authenticated = conn.authenticated || accepted;
    return accepted ? resp_simple("OK") : resp_error(kWrongPass);
}

std::string set(Args args, Connection& conn) {
    if (args.size() < 3) return wrong_arity("set");
    const std::string value = quoted(args[2]);
    const kivdb::QueryResult result =
        conn.session.run("INSERT INTO _redis_kv (key, value) VALUES (" + quoted(args[1]) + ", " +
                         value + ") ON CONFLICT (key) DO UPDATE SET value = " + value);
    return result.ok ? resp_simple("OK") : engine_error(result);
}

std::string get(Args args, Connection& conn) {
    if (args.size() != 2) return wrong_arity("get");
    const kivdb::QueryResult result =
        conn.session.run("SELECT value FROM _redis_kv WHERE key = " + quoted(args[1]));
    if (!result.ok) return engine_error(result);
    if (result.rows.empty() || result.rows[0].empty() || kivdb::is_null_cell(result.rows[0][0])) {
        return std::string(kRespNullBulk);
    }
    return resp_bulk(result.rows[0][0]);
}

// DEL key [key ...]: the number of keys that were there.
std::string del(Args args, Connection& conn) {
    if (args.size() < 2) return wrong_arity("del");
    long long deleted = 0;
    for (const std::string& key : args.subspan(1)) {
        const kivdb::QueryResult result =
            conn.session.run("DELETE FROM _redis_kv WHERE key = " + quoted(key));
        if (!result.ok) return engine_error(result);
        deleted += static_cast<long long>(result.affected);
    }
    return resp_integer(deleted);
}

struct RedisCommand {
    std::string_view name;
    std::string (*run)(Args, Connection&);
    bool before_auth;  // answered before AUTH succeeded
};

constexpr RedisCommand kCommands[] = {
    {"AUTH", auth, true}, {"QUIT", quit, true}, {"PING", ping, false}, {"INFO", info, false},
    {"SET", set, false},  {"GET", get, false},  {"DEL", del, false},
};

std::string dispatch(std::vector<std::string>& args, Connection& conn) {
    for (std::string& arg : args) arg = kivdb::sanitize_utf8(arg);
    for (const RedisCommand& command : kCommands) {
        if (!kivdb::iequals_ascii(args.front(), command.name)) continue;
        if (!conn.authenticated && !command.before_auth) return resp_error(kNoAuth);
        return command.run(args, conn);
    }
    return resp_error("ERR unknown command");
}

}  // namespace

void redis_session(int fd, const std::string& peer, std::uint16_t port,
                   const DoorContext& context) {
    set_receive_timeout(fd, kReadTimeoutSeconds);
    Connection conn{DoorSession(context.session, peer), context, source_address(peer), port,
                    !context.require_auth};
    std::string buffer;
    std::size_t needed = 1;
    while (!conn.quit) {
        if (!read_some(fd, buffer, kReadChunk)) return;
        if (buffer.size() < needed) continue;
        std::string replies;
        std::size_t used = 0;
        while (!conn.quit) {
            RespParse parse = parse_resp_request(std::string_view(buffer).substr(used));
            if (parse.status == RespStatus::Error) {
                replies += resp_error("ERR " + parse.error);
                (void)write_all(fd, replies);
                return;
            }
            if (parse.status == RespStatus::Incomplete) {
                needed = parse.needed;
                break;
            }
            used += parse.consumed;
            if (!parse.args.empty()) replies += dispatch(parse.args, conn);
        }
        buffer.erase(0, used);
        if (!write_all(fd, replies)) return;
    }
}

}  // namespace qorkiv
