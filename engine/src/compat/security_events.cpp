// Security events: CONFIRM FRAUD / LEGITIMATE mark them, VERIFY CONTRAVENTION checks one against
// the rule that made its hash. The marks live in memory only.
#include "compat/security_events.h"

#include <string>

#include "compat/compat_handlers.h"
#include "core/calendar.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "crypto/sha256.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// T after the statement's keywords, trimmed, trailing semicolons removed, read as an unsigned
// decimal; 0 when it is not one.
std::uint64_t event_id(std::string_view text, std::size_t keyword_length) {
    return parse_u64(tidy_statement(text.substr(std::min(keyword_length, text.size()))))
        .value_or(0);
}

QueryResult mark_events(Engine& engine, std::uint64_t id, std::string_view status,
                        std::string tag) {
    for (ContraventionRecord& record : engine.features.contraventions) {
        if (record.id == id) record.status = status;
    }
    return QueryResult::command(std::move(tag));
}

}  // namespace

bool contravention_hash_holds(const ContraventionRecord& record) {
    const std::string rule = std::to_string(record.id) + ":" + record.event_type + ":" +
                             record.actor + ":" + record.action;
    return sha256_hex(rule) == record.hash;
}

QueryResult confirm_fraud(Engine& engine, std::string_view text) {
    return mark_events(engine, event_id(text, 14), "FRAUD_CONFIRMED", "CONFIRM FRAUD");
}

QueryResult confirm_legitimate(Engine& engine, std::string_view text) {
    return mark_events(engine, event_id(text, 19), "LEGITIMATE", "CONFIRM LEGITIMATE");
}

QueryResult verify_contravention(Engine& engine, std::string_view text) {
    const std::uint64_t id = event_id(text, 21);
    for (const ContraventionRecord& record : engine.features.contraventions) {
        if (record.id != id) continue;
        const std::string digest =
            sha256_hex(std::to_string(id) + ":" + record.event_type + ":" + record.actor + ":" +
                       record.action + ":" + record.hash);
        QueryResult result = QueryResult::rowset(
            {{"ID", 20, ValueType::BigInt},
             {"HASH", 25, ValueType::Text},
             {"VERIFIED", 25, ValueType::Text}},
            {{std::to_string(id), digest, contravention_hash_holds(record) ? "true" : "false"}});
        result.message = "VERIFY";
        return result;
    }
    return QueryResult::error("Contravention " + std::to_string(id) + " not found");
}

}  // namespace kivdb
