// The fixed replies of the TNS, MongoDB and TDS stub listeners, and how much of each request they
// read: pure functions over the request header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorkiv {

// The BSON element writers: type byte, name, zero byte, little-endian value.
void bson_append_double(std::string& out, std::string_view name, double value);
void bson_append_int32(std::string& out, std::string_view name, std::int32_t value);
void bson_append_bool(std::string& out, std::string_view name, bool value);

// A protocol the stub answers: its request header, what follows it, and the reply.
struct StubProtocol {
    std::string_view tag;          // "[TNS]"
    std::string_view thread_name;  // "tns", the listener thread is "tns-{port}"
    std::string_view wire_name;    // "Oracle TNS wire protocol"
    std::size_t header_size;
    // Bytes to read after the header; nullopt closes without a reply.
    std::optional<std::size_t> (*rest_length)(std::string_view header);
    std::string (*reply)(std::string_view header);
};

extern const StubProtocol kTnsStub;
extern const StubProtocol kMongoStub;
extern const StubProtocol kTdsStub;

}  // namespace qorkiv
