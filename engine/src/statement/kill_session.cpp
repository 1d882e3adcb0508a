// ALTER SYSTEM KILL SESSION.
#include "statement/kill_session.h"

#include <charconv>
#include <string>

#include "core/keywords.h"
#include "core/statement_text.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// The session id of 'id' or 'id,serial#' (quotes optional); nothing when it is no number.
std::optional<std::uint64_t> session_id(std::string_view target) {
    if (target.size() >= 2 && target.front() == '\'' && target.back() == '\'') {
        target = target.substr(1, target.size() - 2);
    }
    target = trim(target.substr(0, target.find(',')));
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(target.data(), target.data() + target.size(), id);
    if (target.empty() || error != std::errc() || end != target.data() + target.size()) {
        return std::nullopt;
    }
    return id;
}

}  // namespace

std::optional<QueryResult> answer_kill_session(SessionRegistry& sessions, std::string_view sql) {
    const std::string_view text = strip_trailing_semicolons(trim(sql));
    const std::optional<std::size_t> at =
        match_leading_words(text, {"ALTER", "SYSTEM", "KILL", "SESSION"});
    if (!at) return std::nullopt;
    std::string_view target = trim(text.substr(*at));
    if (const std::optional<std::size_t> immediate = find_word(target, "IMMEDIATE")) {
        target = trim(target.substr(0, *immediate));
    }
    const std::optional<std::uint64_t> id = session_id(target);
    if (!id) {
        return QueryResult::error("invalid session id: " + std::string(target), "22023");
    }
    if (!sessions.request_stop(*id, StopRequest::Terminate)) {
        return QueryResult::error("session " + std::to_string(*id) + " does not exist", "42704");
    }
    return QueryResult::command("ALTER SYSTEM");
}

}  // namespace kivdb
