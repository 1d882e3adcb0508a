// Builders for channel packets and bundles, as a client would send them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kivpump/big_endian.h"
#include "persistence/crc32.h"

namespace kivdb::test {

// Sixteen bytes come before the payload and four after it, so a packet is payload plus 20. The
// payload length sits at offset 14, and the payload itself starts at 16.
inline std::string udp_packet(std::uint32_t session, std::uint32_t sequence,
                              const std::string& payload) {
    std::string out = "KIVP";
    qorkiv::append_be32(out, session);
    qorkiv::append_be32(out, sequence);
    qorkiv::append_be16(out, 0);
    // The length field has 16 bits, so a payload above 65,535 bytes would get a length that
    // doesn't match it.
    qorkiv::append_be16(out, static_cast<std::uint16_t>(payload.size()));
    out += payload;
    // The checksum is computed before anything is appended, so it covers everything from the magic
    // to the end of the payload but not itself.
    qorkiv::append_be32(out, wal_crc32(out));
    return out;
}

// The defaults describe a valid bundle with no rows, so a test changes just the field it is about.
struct BundleSpec {
    std::string table = "people";
    std::vector<std::string> columns{"id", "name"};
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::uint16_t version = 1;
    // The tests clear this bit to get the refusal for a missing schema section.
    std::uint16_t flags = 0x0004;
    std::optional<std::uint32_t> row_count;  // the header's; default: rows.size()
};

// A value is its 32-bit length followed by its bytes. An absent value is the length 0xFFFFFFFF
// with no bytes, which keeps it distinct from an empty string of length 0.
inline std::string bundle_data(const BundleSpec& spec) {
    std::string data;
    for (const auto& row : spec.rows) {
        for (const auto& value : row) {
            qorkiv::append_be32(data,
                                value ? static_cast<std::uint32_t>(value->size()) : 0xFFFFFFFFu);
            if (value) data += *value;
        }
    }
    return data;
}

// The bundle, with `data` as its data section (the spec's rows when not given).
inline std::string bundle(const BundleSpec& spec, std::optional<std::string> data = {}) {
    const std::string section = data ? *data : bundle_data(spec);
    std::string out = "KIVB";
    qorkiv::append_be16(out, spec.version);
    qorkiv::append_be16(out, spec.flags);
    qorkiv::append_be32(out, spec.row_count.value_or(static_cast<std::uint32_t>(spec.rows.size())));
    qorkiv::append_be32(out, 0);  // table hash: not read
    qorkiv::append_be16(out, static_cast<std::uint16_t>(spec.table.size()));
    qorkiv::append_be16(out, static_cast<std::uint16_t>(spec.columns.size()));
    qorkiv::append_be32(out, 0);
    // The CRC covers the data section alone, so header fields and names can be altered without
    // recomputing it. Data passed in by the caller gets a matching CRC too.
    qorkiv::append_be32(out, wal_crc32(section));
    out += spec.table;
    for (const std::string& column : spec.columns) {
        // A column record is this one byte, a 16-bit name length and the name, so id takes 5
        // bytes.
        out += '\x04';
        qorkiv::append_be16(out, static_cast<std::uint16_t>(column.size()));
        out += column;
    }
    return out + section;
}

}  // namespace kivdb::test
