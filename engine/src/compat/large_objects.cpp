// The DBMS_LOB package: not built yet; each statement is refused as unsupported.
#include "compat/compat_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult dbms_lob_createtemporary(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult dbms_lob_freetemporary(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult dbms_lob_write(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult dbms_lob_read(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult dbms_lob_trim(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult dbms_lob_erase(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult dbms_lob_compare(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult dbms_lob_copy(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
