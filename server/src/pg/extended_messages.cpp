// Frontend messages of the extended query protocol and the replies only it sends.
#include "pg/extended_messages.h"

#include "pg/backend_messages.h"

namespace qorkiv {

namespace {

// Reads fields from the front of a message body; the first short read marks it failed and
// every later read then fails too.
class BodyReader {
  public:
    // Keeps a view, so the message body must outlive the reader; the strings it returns are
    // copies.
    explicit BodyReader(std::string_view body) : body_(body) {}

    std::optional<std::string> text() {
        const std::size_t zero = body_.find('\0', pos_);
        // With no terminator left pos_ stays where it was, and a shorter read after it may still
        // succeed; the decoders therefore test every result.
        if (zero == std::string_view::npos) return std::nullopt;
        std::string value(body_.substr(pos_, zero - pos_));
        // Steps over the zero byte as well, so an empty name uses up one byte and yields "", which
        // is distinct from nullopt.
        pos_ = zero + 1;
        return value;
    }
    std::optional<std::uint32_t> uint(std::size_t bytes) {
        // pos_ never passes the end of the body, so this subtraction cannot wrap around.
        if (body_.size() - pos_ < bytes) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            // Big-endian: bytes 01 02 give 1 * 256 + 2 = 258. The cast to unsigned char keeps a
            // byte of 80 hex or more from being sign-extended over the higher bits.
            value = (value << 8) | static_cast<unsigned char>(body_[pos_ + i]);
        }
        pos_ += bytes;
        return value;
    }
    std::optional<std::int16_t> int16() {
        const auto v = uint(2);
        // Reinterprets the same 16 bits as signed, so FF FF becomes -1.
        return v ? std::optional<std::int16_t>(static_cast<std::int16_t>(*v)) : std::nullopt;
    }
    std::optional<std::int32_t> int32() {
        const auto v = uint(4);
        return v ? std::optional<std::int32_t>(static_cast<std::int32_t>(*v)) : std::nullopt;
    }
    std::optional<std::string> bytes(std::size_t count) {
        // Compares with what is left instead of adding count to pos_, so a huge count cannot
        // overflow the test.
        if (body_.size() - pos_ < count) return std::nullopt;
        std::string value(body_.substr(pos_, count));
        pos_ += count;
        return value;
    }
    bool at_end() const { return pos_ == body_.size(); }

  private:
    std::string_view body_;
    std::size_t pos_ = 0;
};

kivdb::Error malformed(std::string_view what) {
    return kivdb::Error{"invalid message format: " + std::string(what)};
}

// Counts are unsigned 16-bit, as PostgreSQL reads them.
// An Int16 count followed by that many Int16 values.
std::optional<std::vector<std::int16_t>> read_int16_list(BodyReader& reader) {
    const auto count = reader.uint(2);
    if (!count) return std::nullopt;
    std::vector<std::int16_t> values;
    // The count comes from the client but has 16 bits, so at most 65535 elements are reserved
    // before the values are known to be there.
    values.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto v = reader.int16();
        if (!v) return std::nullopt;
        values.push_back(*v);
    }
    return values;
}

std::optional<std::vector<std::optional<std::string>>> read_values(BodyReader& reader) {
    const auto count = reader.uint(2);
    if (!count) return std::nullopt;
    std::vector<std::optional<std::string>> values;
    values.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto length = reader.int32();
        // Lengths below -1 must be refused before the cast to size_t below, which would turn them
        // into enormous counts.
        if (!length || *length < -1) return std::nullopt;
        // A NULL has no bytes after its length, so nothing more is read for it; length 0 goes on
        // and becomes an empty string.
        if (*length == -1) {
            values.emplace_back(std::nullopt);
            continue;
        }
        auto value = reader.bytes(static_cast<std::size_t>(*length));
        if (!value) return std::nullopt;
        values.emplace_back(std::move(*value));
    }
    return values;
}

void append_empty_message(std::string& out, char type) {
    out.push_back(type);
    // The length counts its own four bytes but not the type byte, so 4 means an empty body.
    append_int32(out, 4);
}

}  // namespace

kivdb::Result<ParseMessage> decode_parse(std::string_view body) {
    BodyReader reader(body);
    ParseMessage message;
    auto statement = reader.text();
    auto query = reader.text();
    const auto count = reader.uint(2);
    // The three reads above run in wire order and are tested together, before the count is used as
    // the loop's bound.
    if (!statement || !query || !count) return malformed("Parse");
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto oid = reader.int32();
        if (!oid) return malformed("Parse");
        // Grows only as OIDs are actually read, so a count larger than the body fails at the first
        // missing one.
        message.parameter_types.push_back(*oid);
    }
    if (!reader.at_end()) return malformed("Parse");
    message.statement = std::move(*statement);
    message.query = std::move(*query);
    return message;
}

kivdb::Result<BindMessage> decode_bind(std::string_view body) {
    BodyReader reader(body);
    auto portal = reader.text();
    auto statement = reader.text();
    // Checked before the lists are read, since their position depends on both names having been
    // consumed.
    if (!portal || !statement) return malformed("Bind");
    auto parameter_formats = read_int16_list(reader);
    if (!parameter_formats) return malformed("Bind");
    auto values = read_values(reader);
    if (!values) return malformed("Bind");
    auto result_formats = read_int16_list(reader);
    if (!result_formats || !reader.at_end()) return malformed("Bind");
    // Initialised by position: Bind carries the portal first and then the statement, and as both
    // are strings, swapping them would still compile.
    return BindMessage{std::move(*portal), std::move(*statement), std::move(*parameter_formats),
                       std::move(*values), std::move(*result_formats)};
}

kivdb::Result<TargetMessage> decode_target(std::string_view body) {
    BodyReader reader(body);
    const auto kind = reader.uint(1);
    auto name = reader.text();
    if (!kind || !name || !reader.at_end()) return malformed("Describe/Close");
    const char k = static_cast<char>(*kind);
    // describe_message and close_message treat whatever is not 'S' as a portal, so other kinds
    // must be stopped here.
    if (k != 'S' && k != 'P') return malformed("Describe/Close kind");
    return TargetMessage{k, std::move(*name)};
}

kivdb::Result<ExecuteMessage> decode_execute(std::string_view body) {
    BodyReader reader(body);
    auto portal = reader.text();
    const auto max_rows = reader.int32();
    if (!portal || !max_rows || !reader.at_end()) return malformed("Execute");
    // max_rows is passed on unchecked; send_rows takes zero and negative values as no limit.
    return ExecuteMessage{std::move(*portal), *max_rows};
}

void append_parse_complete(std::string& out) { append_empty_message(out, '1'); }
void append_bind_complete(std::string& out) { append_empty_message(out, '2'); }
void append_close_complete(std::string& out) { append_empty_message(out, '3'); }
void append_no_data(std::string& out) { append_empty_message(out, 'n'); }
void append_portal_suspended(std::string& out) { append_empty_message(out, 's'); }

void append_parameter_description(std::string& out, std::span<const std::int32_t> types) {
    out.push_back('t');
    // 6 is the length field (4) plus the count (2), and each OID adds 4: two parameters give 14.
    append_int32(out, static_cast<std::int32_t>(6 + 4 * types.size()));
    // Parse admits up to 65535 parameters; a count above 32767 turns negative here but keeps the
    // bits of the unsigned 16-bit number.
    append_int16(out, static_cast<std::int16_t>(types.size()));
    for (std::int32_t oid : types) append_int32(out, oid);
}

}  // namespace qorkiv
