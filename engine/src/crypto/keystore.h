// The transient master-key keystore: up to 16 key slots and 32 column entries behind a
// wallet-open flag. A statement builds one, opens the wallet into it, adds or rotates a key and
// drops it; nothing here reaches the disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kivdb {

inline constexpr std::size_t kMasterKeySlots = 16;
inline constexpr std::size_t kKeystoreColumnEntries = 32;
inline constexpr std::uint8_t kKeyStateActive = 2;
inline constexpr std::uint8_t kKeyStateRekeyPending = 4;

using MasterKey = std::array<std::uint8_t, 32>;

struct KeystoreColumnEntry {
    std::uint64_t rekey_progress = 0;
    std::uint16_t key_version = 0;
    std::uint8_t state = 0;
    std::uint8_t in_use = 0;
};

struct MasterKeySlot {
    MasterKey key{};
    std::uint64_t created_ns = 0;
    std::uint64_t reserved = 0;
    std::uint16_t key_id = 0;
    std::uint16_t version = 0;
    std::uint8_t state = kKeyStateActive;
    std::uint8_t current = 0;
    std::uint8_t usable = 0;
};

struct TdeKeystore {
    std::array<KeystoreColumnEntry, kKeystoreColumnEntries> columns{};
    std::array<MasterKeySlot, kMasterKeySlots> slots{};
    std::uint16_t current_key = 0;
    std::uint16_t column_count = 0;  // leading column entries considered, at most 32
    std::uint8_t key_count = 0;
    std::uint8_t wallet_open = 0;  // set only by open_wallet
};

// Fills the next slot as the current key. Nothing happens when the wallet is closed or all 16
// slots are filled; returns whether a key was added.
bool add_master_key(TdeKeystore& keystore, const MasterKey& key, std::uint64_t created_ns);

// add_master_key, then marks every active column entry in use as pending re-key under the new
// key. False, with nothing changed, when no key could be added.
bool rotate_master_key(TdeKeystore& keystore, const MasterKey& key, std::uint64_t created_ns);

}  // namespace kivdb
