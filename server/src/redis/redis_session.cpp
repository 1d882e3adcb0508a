// One Redis connection.
#include "redis/redis_session.h"

#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/null_cell.h"
#include "core/text_util.h"
#include "door/door_session.h"
#include "door/socket_io.h"
#include "main/log.h"
#include "redis/resp_reader.h"

namespace qorkiv {

namespace {

constexpr int kReadTimeoutSeconds = 10;
constexpr std::size_t kReadChunk = 64 * 1024;
// Replies held for one acknowledgement; past this they go out before more requests are read,
// so a pipeline of large GETs cannot pile up in memory.
constexpr std::size_t kMaxHeldReplies = 4 * 1024 * 1024;
// A pipeline's consecutive SETs are written by one statement, up to this many or this many bytes.
constexpr std::size_t kMaxSetRun = 1000;
constexpr std::size_t kMaxSetRunBytes = 256 * 1024;
// An unknown command's name is echoed up to this many bytes.
constexpr std::size_t kMaxEchoedName = 128;

constexpr std::string_view kNoAuth = "NOAUTH Authentication required.";
constexpr std::string_view kWrongPass =
    "WRONGPASS invalid username-password pair or user is disabled.";
constexpr std::string_view kStoreTable = "_redis_kv";
constexpr std::string_view kUndefinedTable = "42P01";

struct Connection {
    DoorSession session;
    const DoorContext& context;
    std::string source;
    std::uint16_t port;
    bool authenticated;
    RespReader reader;
    bool quit = false;
};

// A reply and how far the log must be on disk before it may be sent (0: at once).
struct Reply {
    std::string text;
    std::uint64_t log_lsn = 0;
};

using Args = std::span<const std::string>;

std::string quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string_view("''") : std::string_view(&c, 1);
    return out + "'";
}

Reply error_reply(std::string_view text) { return {resp_error(text)}; }

Reply wrong_arity(std::string_view command) {
    return error_reply("ERR wrong number of arguments for '" + std::string(command) + "' command");
}

// The store holds text: bytes that are not UTF-8 would come back changed, so they are refused.
std::optional<Reply> not_text(Args args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (kivdb::first_invalid_utf8(args[i]) == args[i].size()) continue;
        return error_reply(i == 1 ? "ERR key is not valid UTF-8" : "ERR value is not valid UTF-8");
    }
    return std::nullopt;
}

// The statement's reply when it succeeded, else the engine's message; a write waits for the log.
Reply run_store(Connection& conn, const std::string& sql,
                std::string (*answer)(const kivdb::QueryResult&)) {
    PendingStatement pending = conn.session.run_pending(sql);
    if (!pending.result.ok) return error_reply("ERR " + pending.result.message);
    return {answer(pending.result), pending.log_lsn};
}

Reply ping(Args, Connection&) { return {resp_simple("PONG")}; }

Reply info(Args, Connection& conn) {
    return {resp_bulk(
        "# Server\r\nredis_version:7.0.0-veltra\r\nveltra_engine:kivdb_1.4.0h\r\ntcp_port:" +
        std::to_string(conn.port) + "\r\n")};
}

Reply quit(Args, Connection& conn) {
    conn.quit = true;
    return {resp_simple("OK")};
}

// AUTH password, or AUTH user password with any user name.
Reply auth(Args args, Connection& conn) {
    if (args.size() < 2 || args.size() > 3) return wrong_arity("auth");
    if (!conn.context.require_auth) return {resp_simple("OK")};
    KernelAuthGate& gate = *conn.context.session.gate;
    if (auto refusal = auth_gate_refusal(auth_gate_check(gate, conn.source))) {
        return error_reply("ERR " + *refusal);
    }
    const bool accepted = gate_report(gate, conn.source, conn.context.secret->matches(args.back()));
    conn.authenticated = conn.authenticated || accepted;
    return accepted ? Reply{resp_simple("OK")} : error_reply(kWrongPass);
}

// SET key value, nothing more: an option (EX, NX, GET, ...) the store cannot carry out is
// refused rather than ignored.
Reply set(Args args, Connection& conn) {
    if (args.size() < 3) return wrong_arity("set");
    if (args.size() > 3) return error_reply("ERR syntax error");
    if (std::optional<Reply> refused = not_text(args)) return std::move(*refused);
    const std::string value = quoted(args[2]);
    return run_store(conn,
                     "INSERT INTO _redis_kv (key, value) VALUES (" + quoted(args[1]) + ", " + value +
                         ") ON CONFLICT (key) DO UPDATE SET value = " + value,
                     [](const kivdb::QueryResult&) { return resp_simple("OK"); });
}

std::string value_reply(const kivdb::QueryResult& result) {
    if (result.rows.empty() || result.rows[0].empty() || kivdb::is_null_cell(result.rows[0][0])) {
        return std::string(kRespNullBulk);
    }
    return resp_bulk(result.rows[0][0]);
}

Reply get(Args args, Connection& conn) {
    if (args.size() != 2) return wrong_arity("get");
    if (std::optional<Reply> refused = not_text(args)) return std::move(*refused);
    return run_store(conn, "SELECT value FROM _redis_kv WHERE key = " + quoted(args[1]),
                     value_reply);
}

// DEL key [key ...]: the number of keys that were there, deleted by one statement.
Reply del(Args args, Connection& conn) {
    if (args.size() < 2) return wrong_arity("del");
    if (std::optional<Reply> refused = not_text(args)) return std::move(*refused);
    std::string keys;
    for (const std::string& key : args.subspan(1)) {
        if (!keys.empty()) keys += ", ";
        keys += quoted(key);
    }
    return run_store(conn, "DELETE FROM _redis_kv WHERE key IN (" + keys + ")",
                     [](const kivdb::QueryResult& result) {
                         return resp_integer(static_cast<long long>(result.affected));
                     });
}

struct RedisCommand {
    std::string_view name;
    Reply (*run)(Args, Connection&);
    bool before_auth;  // answered before AUTH succeeded
};

constexpr RedisCommand kCommands[] = {
    {"AUTH", auth, true}, {"QUIT", quit, true}, {"PING", ping, false}, {"INFO", info, false},
    {"SET", set, false},  {"GET", get, false},  {"DEL", del, false},
};

Reply dispatch(const std::vector<std::string>& args, Connection& conn) {
    for (const RedisCommand& command : kCommands) {
        if (!kivdb::iequals_ascii(args.front(), command.name)) continue;
        if (!conn.authenticated && !command.before_auth) return error_reply(kNoAuth);
        return command.run(args, conn);
    }
    const std::string name =
        kivdb::sanitize_utf8(kivdb::truncate_utf8(args.front(), kMaxEchoedName));
    return error_reply("ERR unknown command '" + name + "'");
}

// Replies waiting for one shared wait for the log: a pipeline is acknowledged at the pace of
// group commit, and no reply leaves before the write it reports is on disk.
class HeldReplies {
  public:
    void add(Reply reply) {
        bytes_ += reply.text.size();
        if (reply.log_lsn > log_lsn_) log_lsn_ = reply.log_lsn;
        replies_.push_back(std::move(reply));
    }
    bool full() const { return bytes_ >= kMaxHeldReplies; }

    // Waits for the log and writes the replies; a write that did not reach the disk is
    // answered with the failure instead. False when the client cannot be written to.
    bool send(int fd, DoorSession& session) {
        const kivdb::Status durable = session.acknowledge(log_lsn_);
        std::string out;
        out.reserve(bytes_);
        for (const Reply& reply : replies_) {
            out += durable || reply.log_lsn == 0 ? reply.text : resp_error("ERR " + durable.error());
        }
        *this = HeldReplies();
        return out.empty() || write_all(fd, out);
    }

  private:
    std::vector<Reply> replies_;
    std::size_t bytes_ = 0;
    std::uint64_t log_lsn_ = 0;
};

const RespLimits& limits(const Connection& conn) {
    return conn.authenticated ? kRespLimits : kRespUnauthenticatedLimits;
}

using Request = std::vector<std::string>;

bool is_plain_set(const Request& request) {
    return request.size() == 3 && kivdb::iequals_ascii(request[0], "SET") &&
           !not_text(request).has_value();
}

// How many requests from `from` on are plain SETs of distinct keys that one statement can
// write: what they leave in the store and what each is answered is then the same as one by one.
std::size_t set_run(std::span<const Request> requests, std::size_t from, const Connection& conn) {
    if (!conn.authenticated) return 0;
    std::unordered_set<std::string_view> keys;
    std::size_t bytes = 0;
    std::size_t end = from;
    while (end < requests.size() && end - from < kMaxSetRun && bytes < kMaxSetRunBytes &&
           is_plain_set(requests[end]) && keys.insert(requests[end][1]).second) {
        bytes += requests[end][1].size() + requests[end][2].size();
        ++end;
    }
    return end - from;
}

// The SETs of a run as one statement; when it fails, each runs alone for its own answer.
void set_many(std::span<const Request> run, Connection& conn, HeldReplies& held) {
    std::string sql = "INSERT INTO _redis_kv (key, value) VALUES ";
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += "(" + quoted(run[i][1]) + ", " + quoted(run[i][2]) + ")";
    }
    sql += " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value";
    PendingStatement pending = conn.session.run_pending(sql);
    for (const Request& request : run) {
        held.add(pending.result.ok ? Reply{resp_simple("OK"), pending.log_lsn}
                                   : set(request, conn));
    }
}

// The whole requests at the front of buffer, removed from it, up to and including the first
// AUTH or QUIT (whose answer decides how the next ones are read, or whether they are); false
// when the connection must end after a framing error, whose reply is then the last request's.
bool take_requests(std::string& buffer, Connection& conn, std::vector<Request>& requests,
                   std::optional<Reply>& framing_error) {
    std::size_t used = 0;
    while (true) {
        RespParse parse = conn.reader.parse(std::string_view(buffer).substr(used), limits(conn));
        if (parse.status == RespStatus::Error) {
            framing_error = error_reply("ERR " + parse.error);
            break;
        }
        if (parse.status == RespStatus::Incomplete) break;
        used += parse.consumed;
        if (parse.args.empty()) continue;
        const bool decisive = kivdb::iequals_ascii(parse.args.front(), "AUTH") ||
                              kivdb::iequals_ascii(parse.args.front(), "QUIT");
        requests.push_back(std::move(parse.args));
        if (decisive) break;
    }
    buffer.erase(0, used);
    return !framing_error.has_value();
}

// Answers every whole request in buffer, removing them; false when the connection must end.
bool answer_buffered(int fd, std::string& buffer, Connection& conn) {
    HeldReplies held;
    bool more = true;
    while (more && !conn.quit) {
        std::vector<Request> requests;
        std::optional<Reply> framing_error;
        const bool go_on = take_requests(buffer, conn, requests, framing_error);
        more = go_on && !requests.empty();
        for (std::size_t i = 0; i < requests.size() && !conn.quit;) {
            const std::size_t run = set_run(requests, i, conn);
            if (run >= 2) {
                set_many(std::span<const Request>(requests).subspan(i, run), conn, held);
                i += run;
            } else {
                held.add(dispatch(requests[i++], conn));
            }
            if (held.full() && !held.send(fd, conn.session)) return false;
        }
        if (framing_error) {
            held.add(std::move(*framing_error));
            (void)held.send(fd, conn.session);
            return false;
        }
    }
    return held.send(fd, conn.session);
}

}  // namespace

void prepare_redis_store(const DoorContext& context) {
    DoorSession session(context.session, "redis door start-up", "redis");
    const kivdb::QueryResult probe =
        session.run("SELECT 1 FROM " + std::string(kStoreTable) + " LIMIT 0");
    if (probe.ok || probe.sqlstate != kUndefinedTable) return;
    const kivdb::QueryResult created = session.run("CREATE TABLE IF NOT EXISTS " +
                                                   std::string(kStoreTable) +
                                                   " (key TEXT PRIMARY KEY, value TEXT)");
    if (!created.ok) {
        log_err("[REDIS] Cannot create table " + std::string(kStoreTable) + ": " +
                created.message);
    }
}

void redis_session(int fd, const std::string& peer, std::uint16_t port,
                   const DoorContext& context) {
    set_receive_timeout(fd, kReadTimeoutSeconds);
    Connection conn{DoorSession(context.session, peer, "redis"), context, source_address(peer), port,
                    !context.require_auth, RespReader()};
    std::string buffer;
    while (!conn.quit) {
        if (!read_some(fd, buffer, kReadChunk)) return;
        if (!answer_buffered(fd, buffer, conn)) return;
    }
}

}  // namespace qorkiv
