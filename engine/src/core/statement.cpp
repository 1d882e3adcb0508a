// The statement views and the refusal of an unrecognised statement.
#include "core/statement.h"

#include <utility>

#include "core/keywords.h"
#include "core/secret_redaction.h"
#include "core/text_util.h"

namespace kivdb {

StatementViews::StatementViews(std::string text)
    : text_(std::move(text)), upper_(to_upper_ascii(text_)), keys_(recognition_copy(text_)) {}

QueryResult unsupported_statement(std::string_view text) {
    return QueryResult::error("Unsupported: " + std::string(truncate_utf8(redact_secrets(text), 200)));
}

}  // namespace kivdb
