// The update check: resolve, connect, one request, one read, one verdict.
#include "update/update_check.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

#include "core/text_util.h"
#include "main/named_thread.h"

namespace qorkiv {

namespace {

// Asks a configured host over plain HTTP for the latest version and reports whether it differs
// from the running one. start_update_check hands the work to a named thread, where
// check_for_updates waits, lets ask_endpoint fetch a reply and judge_update_reply turn it into a
// status and a detail. Each check prints its result and appends one line to a log in the data
// directory, whether it failed or reached a verdict. Nothing is downloaded or installed; a newer
// version is only announced.
constexpr int kNetworkTimeoutMs = 5000;
// Size of the buffer for the single recv; whatever that one call delivers is all that gets judged.
constexpr std::size_t kMaxReply = 4096;
constexpr std::size_t kMaxVersion = 32;
constexpr std::string_view kVersionPath = "/api/version";

bool is_version_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == '+';
}

// Accepts 1 to 32 bytes from the allowed set. Blanks, '|' and line breaks are outside it, so an
// accepted version can go to the console and into the one-line log entry as it is.
bool is_plain_version(std::string_view value) {
    if (value.empty() || value.size() > kMaxVersion) return false;
    for (const char c : value) {
        if (!is_version_byte(c)) return false;
    }
    return true;
}

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value after "latest" and its colon: the text between the next two double quotes, or a
// bare run up to ',', '}' or white space.
std::optional<std::string_view> latest_value(std::string_view body) {
    const std::size_t name = body.find("\"latest\"");
    if (name == std::string_view::npos) return std::nullopt;
    // 8 is the length of "latest" with its two quotes. In {"latest":"1.2.3"} the name is at 1, the
    // colon at 9 and the opening quote at 10; the closing quote is at 16, so the result is the 5
    // bytes from 11, 1.2.3.
    const std::size_t colon = body.find(':', name + 8);
    if (colon == std::string_view::npos) return std::nullopt;
    std::size_t at = colon + 1;
    while (at < body.size() && is_json_blank(body[at])) ++at;
    if (at >= body.size()) return std::nullopt;
    if (body[at] == '"') {
        const std::size_t close = body.find('"', at + 1);
        if (close == std::string_view::npos) return std::nullopt;
        // Escapes are not decoded: the value ends at the next quote, and is_plain_version turns
        // down one with a backslash in it.
        return body.substr(at + 1, close - at - 1);
    }
    // Unquoted form: {"latest": 2.0} gives 2.0, ending before the brace. A comma straight after
    // the colon gives an empty value, which is_plain_version refuses.
    std::size_t end = at;
    while (end < body.size() && body[end] != ',' && body[end] != '}' && !is_json_blank(body[end])) {
        ++end;
    }
    return body.substr(at, end - at);
}

std::uint64_t unix_seconds() {
    const std::time_t now = std::time(nullptr);
    // std::time returns -1 when it fails, which is logged as 0.
    return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// The host as it may appear on the console: control bytes dropped.
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and dropped,
        // breaking UTF-8 names.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out.push_back(c);
    }
    return out;
}

// Closes its descriptor when it goes out of scope, on each return path of ask_endpoint. Pass it by
// reference, since a copy would close the same descriptor twice.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// Connects within the time-out; false on any failure.
bool connect_bounded(Socket& socket, const addrinfo& address) {
    // Opened non-blocking so that connect returns at once with EINPROGRESS and poll can bound the
    // wait, which a blocking connect would leave to the system.
    socket.fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket.fd < 0) return false;
    if (::connect(socket.fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return false;
        pollfd waiting{socket.fd, POLLOUT, 0};
        if (::poll(&waiting, 1, kNetworkTimeoutMs) != 1) return false;
        int error = 0;
        socklen_t size = sizeof error;
        // poll also reports the socket ready when the connection was refused; SO_ERROR tells the
        // two apart.
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            return false;
        }
    }
    // Back to blocking mode, so that the later send and recv wait up to the limits from
    // set_timeouts instead of failing at once with EAGAIN.
    const int flags = ::fcntl(socket.fd, F_GETFL);
    return flags >= 0 && ::fcntl(socket.fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

void set_timeouts(int fd) {
    // Whole seconds only: 5000 gives 5, and a value such as 5500 would also give 5. The limit
    // holds for each call, not for the whole exchange.
    const timeval limit{kNetworkTimeoutMs / 1000, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it
        // SIGPIPE would by default end the process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

struct Failure {
    std::string console;
    UpdateOutcome outcome;
};

// Asks the endpoint; the reply bytes of one read, or the failure to report.
std::string ask_endpoint(const UpdateCheckPlan& plan, std::optional<Failure>& failure) {
    // The cleaned name goes into messages and the Host header, so a line break in the setting
    // cannot split the request; the lookup below uses the setting as given.
    const std::string host = printable(plan.host);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(plan.port);
    if (::getaddrinfo(plan.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        failure =
            Failure{"[UPDATE] Cannot resolve " + host, {"check_failed", "DNS resolution failed"}};
        return {};
    }
    Socket socket;
    const bool connected = connect_bounded(socket, *found);
    ::freeaddrinfo(found);
    if (!connected) {
        failure = Failure{"[UPDATE] Update server not reachable (offline mode — this is OK).",
                          {"offline", "Server not reachable"}};
        return {};
    }
    set_timeouts(socket.fd);
    const std::string request = "GET " + std::string(kVersionPath) + " HTTP/1.1\r\nHost: " + host +
                                "\r\nUser-Agent: VELTRA/" + std::string(kRunningVersion) +
                                "\r\nConnection: close\r\n\r\n";
    if (!send_all(socket.fd, request)) {
        failure = Failure{"[UPDATE] Failed to send request to " + host,
                          {"check_failed", "HTTP send failed"}};
        return {};
    }
    std::string reply(kMaxReply, '\0');
    const ssize_t got = ::recv(socket.fd, reply.data(), reply.size(), 0);
    // Zero bytes, a peer that closed without answering, is no failure here: the empty reply goes
    // on and is judged an invalid HTTP response. Callers must therefore test failure, not the
    // reply.
    if (got < 0) {
        failure = Failure{"[UPDATE] No response from " + host, {"check_failed", "No response"}};
        return {};
    }
    reply.resize(static_cast<std::size_t>(got));
    return reply;
}

// The console lines of a verdict on a reply.
void report_verdict(const UpdateOutcome& outcome, const std::string& host, const LineSink& out,
                    const LineSink& err) {
    // Matched by its text, which must stay the same as in judge_update_reply. It has to come
    // before the status test, because both kinds of bad reply share "check_failed".
    if (outcome.detail == "Invalid HTTP response") {
        err("[UPDATE] No valid HTTP response from " + host);
    } else if (outcome.status == "check_failed") {
        err("[UPDATE] Unexpected response format from update server.");
    } else if (outcome.status == "up_to_date") {
        err("[UPDATE] You are running the latest version (v" + std::string(kRunningVersion) + ").");
    } else {
        std::string rule = "[UPDATE] ";
        for (int i = 0; i < 39; ++i) rule += "═";
        out(rule);
        out("[UPDATE]  New version available: v" + outcome.detail);
        out("[UPDATE]  Current version: v" + std::string(kRunningVersion));
        out("[UPDATE]  Download: http://" + host + "/download");
        out(rule);
    }
}

}  // namespace

UpdateOutcome judge_update_reply(std::string_view reply) {
    const std::string text = kivdb::sanitize_utf8(reply);
    const std::size_t blank = text.find("\r\n\r\n");
    if (blank == std::string::npos) return {"check_failed", "Invalid HTTP response"};
    // latest points into text, so text must stay alive and unchanged until the result is copied
    // into the outcome.
    const std::optional<std::string_view> latest =
        latest_value(std::string_view(text).substr(blank + 4));
    if (!latest || !is_plain_version(*latest)) return {"check_failed", "Invalid response format"};
    // Compared as text, not by order: any accepted value that differs from the running version
    // counts as an update.
    if (*latest == kRunningVersion) return {"up_to_date", std::string(kRunningVersion)};
    return {"update_available", std::string(*latest)};
}

// Best effort: when the file cannot be opened or written, the entry is lost without a message and
// the check's result stands.
void append_update_log(const std::string& data_dir, const UpdateOutcome& outcome) {
    const std::string path = data_dir + "/.update_log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = "timestamp=" + std::to_string(unix_seconds()) +
                             " | version=" + std::string(kRunningVersion) +
                             " | status=" + outcome.status + " | detail=" + outcome.detail + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd);
}

void check_for_updates(const UpdateCheckPlan& plan, const LineSink& out, const LineSink& err) {
    std::this_thread::sleep_for(std::chrono::milliseconds(plan.delay_ms));
    err("[UPDATE] Checking for updates...");
    std::optional<Failure> failure;
    const std::string reply = ask_endpoint(plan, failure);
    // A failed exchange is logged with its own outcome and never reaches the judge.
    if (failure) {
        err(failure->console);
        append_update_log(plan.data_dir, failure->outcome);
        return;
    }
    const UpdateOutcome outcome = judge_update_reply(reply);
    report_verdict(outcome, printable(plan.host), out, err);
    append_update_log(plan.data_dir, outcome);
}

// False, with error set, only when the thread cannot be started. A disabled check and an empty
// host both count as success, the latter with a console line.
bool start_update_check(const UpdateCheckPlan& plan, bool disabled, std::string& error) {
    if (disabled) return true;
    if (plan.host.empty()) {
        log_out("[UPDATE] Update check off: no [update] host is configured");
        return true;
    }
    // plan is captured by value, because the thread may still be sleeping or waiting on the
    // network after the caller's object is gone.
    auto started = spawn_named_thread("update-check", 0,
                                      [plan] { check_for_updates(plan, log_out, log_err); });
    if (started) return true;
    error = "spawn update check thread: " + started.error();
    return false;
}

}  // namespace qorkiv
