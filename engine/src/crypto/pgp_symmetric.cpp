// OpenPGP symmetric messages: packet framing, string-to-key and the integrity-protected data
// packet. AES comes from libcrypto; SHA-1 for the S2K and MDC through the named digests.
#include "crypto/pgp_symmetric.h"

#include <array>
#include <optional>
#include <vector>

#include "crypto/libcrypto_cipher.h"
#include "crypto/named_digest.h"
#include "crypto/random.h"
#include "crypto/zeroize.h"

namespace kivdb {
namespace {

// Writes and opens passphrase-encrypted messages made of tagged packets. Encryption derives a key
// from a random salt, wraps the data in a literal packet, appends a SHA-1 digest and encrypts the
// whole; the message is a key packet followed by a data packet. Decryption walks the packets with
// PacketReader: session_key must have produced a key before the data packet arrives,
// open_protected decrypts and checks that packet, and literal_data pulls the content out of the
// packets inside.
constexpr std::uint8_t kTagSymmetricKey = 3;
constexpr std::uint8_t kTagCompressed = 8;
constexpr std::uint8_t kTagLiteral = 11;
constexpr std::uint8_t kTagProtectedData = 18;
constexpr std::uint8_t kTagModificationCode = 19;
constexpr std::uint8_t kCipherAes128 = 7;
constexpr std::uint8_t kHashSha1 = 2;
constexpr std::uint8_t kS2kIterated = 3;
// 253,952 bytes hashed: the top of PostgreSQL's default range.
constexpr std::uint8_t kIterationCode = 0x7f;
constexpr std::size_t kBlock = 16;
// Two header bytes (0xd3 0x14) plus the 20 bytes of a SHA-1 digest.
constexpr std::size_t kMdcLength = 22;
// The largest count the one-byte code can express.
constexpr std::size_t kMaxIterationBytes = 65011712;

const std::string kWrongKey = "Wrong key or corrupt data";

std::string chars(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A new-format packet header with a definite length.
std::string packet(std::uint8_t tag, std::string_view body) {
    std::string out(1, static_cast<char>(0xc0 | tag));
    const std::size_t n = body.size();
    // Lengths take one, two or five bytes. For 1000, n - 192 is 808 (0x328), giving the bytes 195
    // and 40; read_new_body turns them back into (3 << 8) + 40 + 192 = 1000.
    if (n < 192) {
        out += static_cast<char>(n);
    } else if (n < 8384) {
        out += static_cast<char>(((n - 192) >> 8) + 192);
        out += static_cast<char>((n - 192) & 0xff);
    } else {
        out += static_cast<char>(0xff);
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
    }
    return out + std::string(body);
}

// The low four bits are a mantissa and the high four an exponent: 0x7f gives 31 << 13 = 253,952,
// and 0 gives 16 << 6 = 1024.
std::size_t iteration_bytes(std::uint8_t code) {
    return static_cast<std::size_t>(16 + (code & 15)) << ((code >> 4) + 6);
}

// How a passphrase becomes a key. The salt stays empty for type 0, and count is set for the
// iterated type alone.
struct StringToKey {
    std::uint8_t type = 0;
    DigestKind hash = DigestKind::kSha1;
    std::string salt;
    std::size_t count = 0;
};

std::optional<DigestKind> pgp_hash(std::uint8_t id) {
    switch (id) {
        case 1:
            return DigestKind::kMd5;
        case 2:
            return DigestKind::kSha1;
        case 8:
            return DigestKind::kSha256;
        case 9:
            return DigestKind::kSha384;
        case 10:
            return DigestKind::kSha512;
        case 11:
            return DigestKind::kSha224;
        default:
            return std::nullopt;
    }
}

std::optional<std::size_t> aes_key_bytes(std::uint8_t cipher) {
    switch (cipher) {
        case 7:
            return 16;
        case 8:
            return 24;
        case 9:
            return 32;
        default:
            return std::nullopt;
    }
}

// RFC 4880 3.7.1: one hash context per digest-sized piece of key, the n-th preloaded with n
// zero bytes; iterated input repeats salt and passphrase up to the count (at least once).
std::string derive_key(const StringToKey& s2k, std::string_view passphrase, std::size_t length) {
    std::string input = s2k.salt + std::string(passphrase);
    // A count no larger than the input still hashes the whole input once. With 13 bytes of salt
    // and passphrase and a count of 1024, the loop writes 78 copies and then 10 bytes of another.
    // Iterated keys carry an 8-byte salt, so the input is never empty and the loop advances.
    if (s2k.type == kS2kIterated && s2k.count > input.size()) {
        std::string repeated;
        repeated.reserve(s2k.count);
        while (repeated.size() < s2k.count) {
            repeated.append(input, 0, std::min(input.size(), s2k.count - repeated.size()));
        }
        // Wiped before the assignment below replaces this buffer.
        zeroize(input.data(), input.size());
        input = std::move(repeated);
    }
    std::string key;
    // A 32-byte key from SHA-1 needs two passes, preloaded with 0 and 1 zero bytes; their 40 bytes
    // are then cut to 32.
    for (std::size_t preload = 0; key.size() < length; ++preload) {
        const std::string hashed = std::string(preload, '\0') + input;
        key += named_digest(s2k.hash, as_bytes(hashed));
    }
    zeroize(input.data(), input.size());
    key.resize(length);
    return key;
}

// --- reading packets --------------------------------------------------------------------------

struct Packet {
    std::uint8_t tag = 0;
    std::string body;
};

// A forward cursor over a message. It holds only a view, so the underlying bytes must outlive it.
// Reading past the end sets failed_, which is not cleared again and makes later take calls refuse.
class PacketReader {
  public:
    explicit PacketReader(std::string_view bytes) : bytes_(bytes) {}
    bool done() const { return pos_ >= bytes_.size(); }

    Result<Packet> next() {
        const std::uint8_t first = byte();
        // The top bit marks a packet header. This also catches the 0 that byte() returns at the
        // end of the input.
        if ((first & 0x80) == 0) return corrupt();
        Packet p;
        // The next bit picks the format: new headers hold a six-bit tag, old ones a four-bit tag
        // and a two-bit length type.
        if ((first & 0x40) != 0) {
            p.tag = first & 0x3f;
            if (!read_new_body(p.body)) return corrupt();
        } else {
            p.tag = (first >> 2) & 0x0f;
            if (!read_old_body(first & 3, p.body)) return corrupt();
        }
        return p;
    }

  private:
    static Result<Packet> corrupt() { return Error{kWrongKey}; }

    std::uint8_t byte() {
        if (pos_ >= bytes_.size()) {
            failed_ = true;
            return 0;
        }
        return static_cast<std::uint8_t>(bytes_[pos_++]);
    }

    bool take(std::size_t n, std::string& out) {
        // Compares with what remains instead of adding to pos_, so a huge declared length cannot
        // overflow. The failed_ test rejects lengths that were themselves cut off.
        if (failed_ || n > bytes_.size() - pos_) return false;
        out.append(bytes_.substr(pos_, n));
        pos_ += n;
        return true;
    }

    std::size_t four_bytes() {
        std::size_t n = 0;
        for (int i = 0; i < 4; ++i) n = (n << 8) | byte();
        return n;
    }

    // Partial body lengths chain chunks until a definite length ends the packet.
    bool read_new_body(std::string& out) {
        for (;;) {
            const std::uint8_t b = byte();
            if (failed_) return false;
            if (b < 192) return take(b, out);
            if (b < 224) return take(((std::size_t{b} - 192) << 8) + byte() + 192, out);
            if (b == 255) return take(four_bytes(), out);
            // 224 to 254 announce a partial chunk of a power of two: 0xe9 means 2^9 = 512 bytes,
            // after which another length byte must follow.
            if (!take(std::size_t{1} << (b & 0x1f), out)) return false;
        }
    }

    bool read_old_body(std::uint8_t length_type, std::string& out) {
        switch (length_type) {
            case 0:
                return take(byte(), out);
            case 1: {
                // Read in its own statement because the operands of | have no fixed evaluation
                // order.
                const std::size_t high = byte();
                return take((high << 8) | byte(), out);
            }
            case 2:
                return take(four_bytes(), out);
            default:
                // Length type 3 has no length field: the body is the rest of the input.
                return take(bytes_.size() - pos_, out);
        }
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

struct SessionKey {
    std::uint8_t cipher = 0;
    std::string key;
};

// Advances pos past the specifier, so session_key can tell whether an encrypted key follows it.
Result<StringToKey> read_s2k(std::string_view body, std::size_t& pos) {
    if (pos + 2 > body.size()) return Error{kWrongKey};
    StringToKey s2k;
    s2k.type = static_cast<std::uint8_t>(body[pos++]);
    const auto hash = pgp_hash(static_cast<std::uint8_t>(body[pos++]));
    if (!hash) return Error{std::string("Unsupported digest algorithm")};
    s2k.hash = *hash;
    if (s2k.type == 1 || s2k.type == kS2kIterated) {
        if (pos + 8 > body.size()) return Error{kWrongKey};
        s2k.salt = std::string(body.substr(pos, 8));
        pos += 8;
    } else if (s2k.type != 0) {
        return Error{std::string("Unsupported S2K type")};
    }
    if (s2k.type == kS2kIterated) {
        if (pos >= body.size()) return Error{kWrongKey};
        s2k.count = iteration_bytes(static_cast<std::uint8_t>(body[pos++]));
        if (s2k.count > kMaxIterationBytes) return Error{kWrongKey};
    }
    return s2k;
}

Result<SessionKey> session_key(const Packet& p, std::string_view passphrase) {
    const std::string_view body = p.body;
    if (body.size() < 2 || body[0] != 4) return Error{kWrongKey};
    SessionKey session{static_cast<std::uint8_t>(body[1]), {}};
    const auto length = aes_key_bytes(session.cipher);
    if (!length) return Error{std::string("Unsupported cipher algorithm")};
    std::size_t pos = 2;
    auto s2k = read_s2k(body, pos);
    if (!s2k) return Error{s2k.error()};
    session.key = derive_key(*s2k, passphrase, *length);
    // Nothing after the specifier means the derived key encrypts the data directly, which is the
    // form pgp_sym_encrypt writes.
    if (pos == body.size()) return session;
    // An encrypted session key: its algorithm byte and key under the derived key.
    const std::array<std::uint8_t, kBlock> zero_iv{};
    auto inner = aes_cfb(as_bytes(session.key), zero_iv, as_bytes(body.substr(pos)), false);
    zeroize(session.key.data(), session.key.size());
    if (!inner || inner->empty()) return Error{kWrongKey};
    session.cipher = static_cast<std::uint8_t>((*inner)[0]);
    const auto inner_length = aes_key_bytes(session.cipher);
    // The plain text must be exactly one algorithm byte and a key of that algorithm's length, for
    // example 17 bytes for AES-128.
    if (!inner_length || inner->size() != 1 + *inner_length) return Error{kWrongKey};
    session.key = inner->substr(1);
    zeroize(inner->data(), inner->size());
    return session;
}

// The integrity-protected packet's plain text without prefix and MDC, once both check out.
Result<std::string> open_protected(const Packet& p, const SessionKey& session) {
    if (p.body.empty() || p.body[0] != 1) return Error{kWrongKey};
    const std::array<std::uint8_t, kBlock> zero_iv{};
    auto plain = aes_cfb(as_bytes(session.key), zero_iv, as_bytes(p.body).subspan(1), false);
    if (!plain) return Error{plain.error()};
    const std::string& t = *plain;
    // At least 16 + 2 + 22 = 40 bytes are needed. Bytes 14 and 15 of the random prefix are
    // repeated at 16 and 17, so a wrong key usually shows here, before any hashing.
    if (t.size() < kBlock + 2 + kMdcLength || t[kBlock - 2] != t[kBlock] ||
        t[kBlock - 1] != t[kBlock + 1]) {
        return Error{kWrongKey};
    }
    const std::size_t mdc_at = t.size() - kMdcLength;
    if (static_cast<std::uint8_t>(t[mdc_at]) != 0xd3 || t[mdc_at + 1] != 0x14) {
        return Error{kWrongKey};
    }
    // The digest covers all that precedes it: prefix, packets and the two header bytes at mdc_at.
    const std::string expected =
        named_digest(DigestKind::kSha1, as_bytes(std::string_view(t).substr(0, mdc_at + 2)));
    if (expected != t.substr(mdc_at + 2)) return Error{kWrongKey};
    return t.substr(kBlock + 2, mdc_at - kBlock - 2);
}

constexpr int kMaxNesting = 8;

// Returns the first literal packet's content, descending into a compressed packet if one comes
// first. Packets with other tags are skipped; running out of packets is an error. The depth limit
// bounds the recursion that nested packets can cause.
Result<std::string> literal_data(std::string_view packets, int depth) {
    if (depth > kMaxNesting) return Error{kWrongKey};
    PacketReader reader(packets);
    while (!reader.done()) {
        auto p = reader.next();
        if (!p) return Error{p.error()};
        if (p->tag == kTagLiteral) {
            const std::string_view body = p->body;
            if (body.size() < 2) return Error{kWrongKey};
            // The body starts with a format byte, a name length, the name and four date bytes, so
            // a 3-character name puts the data at 9.
            const std::size_t data_at = 6 + std::size_t{static_cast<std::uint8_t>(body[1])};
            if (body.size() < data_at) return Error{kWrongKey};
            return std::string(body.substr(data_at));
        }
        if (p->tag == kTagCompressed) {
            // Algorithm 0 means stored without compression, so the packets follow directly.
            if (p->body.empty() || p->body[0] != 0) {
                return Error{std::string("Unsupported compression algorithm")};
            }
            return literal_data(std::string_view(p->body).substr(1), depth + 1);
        }
    }
    return Error{kWrongKey};
}

}  // namespace

Result<std::string> pgp_sym_encrypt(ByteView data, std::string_view passphrase, bool text_mode) {
    if (passphrase.empty()) return Error{std::string("empty key is not allowed")};
    // One draw serves two purposes: the first 8 bytes are the salt, the other 16 the prefix.
    std::array<std::uint8_t, 8 + kBlock> random{};
    if (Status st = fill_random(random); !st) return Error{st.error()};
    StringToKey s2k{kS2kIterated, DigestKind::kSha1, chars(ByteView(random).first(8)),
                    iteration_bytes(kIterationCode)};
    std::string key = derive_key(s2k, passphrase, 16);

    // Version, cipher, S2K type and hash, then salt and count code, in the order session_key and
    // read_s2k consume them.
    std::string header{4, static_cast<char>(kCipherAes128), static_cast<char>(kS2kIterated),
                       static_cast<char>(kHashSha1)};
    header += s2k.salt;
    header += static_cast<char>(kIterationCode);

    // Format byte, an empty name and a zero date.
    std::string literal_body{text_mode ? 't' : 'b', '\0', '\0', '\0', '\0', '\0'};
    literal_body += chars(data);
    std::string plain = chars(ByteView(random).subspan(8));
    // The prefix ends with a copy of its own last two bytes, which open_protected compares.
    plain += plain.substr(kBlock - 2, 2);
    plain += packet(kTagLiteral, literal_body);
    // These header bytes must be in place before the digest is taken, since it covers them too.
    plain += "\xd3\x14";
    plain += named_digest(DigestKind::kSha1, as_bytes(plain));
    const std::array<std::uint8_t, kBlock> zero_iv{};
    auto sealed = aes_cfb(as_bytes(key), zero_iv, as_bytes(plain), true);
    // Key and plain text are wiped before the result is tested, so a failed encryption clears them
    // as well.
    zeroize(key.data(), key.size());
    zeroize(plain.data(), plain.size());
    if (!sealed) return Error{sealed.error()};
    return packet(kTagSymmetricKey, header) + packet(kTagProtectedData, "\x01" + *sealed);
}

Result<std::string> pgp_sym_decrypt(ByteView message, std::string_view passphrase) {
    if (passphrase.empty()) return Error{std::string("empty key is not allowed")};
    PacketReader reader(
        std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
    std::optional<SessionKey> session;
    while (!reader.done()) {
        auto p = reader.next();
        if (!p) return Error{p.error()};
        // Only one key packet is accepted: a second one fails this test and ends in the error
        // branch below.
        if (p->tag == kTagSymmetricKey && !session) {
            auto key = session_key(*p, passphrase);
            if (!key) return Error{key.error()};
            session = std::move(*key);
        } else if (p->tag == kTagProtectedData) {
            if (!session) return Error{kWrongKey};
            auto packets = open_protected(*p, *session);
            zeroize(session->key.data(), session->key.size());
            if (!packets) return Error{packets.error()};
            // The first protected packet decides the result; packets after it are not read.
            return literal_data(*packets, 0);
        } else if (p->tag != kTagModificationCode) {
            return Error{kWrongKey};
        }
    }
    return Error{kWrongKey};
}

}  // namespace kivdb
