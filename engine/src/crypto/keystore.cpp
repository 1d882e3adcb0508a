// Master-key slots of the transient keystore.
#include "crypto/keystore.h"

namespace kivdb {

// Fills key slots in order and tracks which is current; rotation adds a key this way and then
// flags the columns that must move to it. The slot index doubles as the key id, while versions
// count from 1, so the first key has id 0 and version 1. Older slots keep their keys and lose only
// the current mark.
bool add_master_key(TdeKeystore& keystore, const MasterKey& key, std::uint64_t created_ns) {
    if (keystore.wallet_open != 1 || keystore.key_count >= kMasterKeySlots) return false;
    const std::uint8_t n = keystore.key_count;
    for (std::size_t i = 0; i < n; ++i) keystore.slots[i].current = 0;
    MasterKeySlot& slot = keystore.slots[n];
    slot.key = key;
    slot.created_ns = created_ns;
    slot.key_id = n;
    slot.version = static_cast<std::uint16_t>(n + 1);
    slot.state = kKeyStateActive;
    slot.current = 1;
    slot.usable = 1;
    keystore.current_key = n;
    keystore.key_count = static_cast<std::uint8_t>(n + 1);
    return true;
}

bool rotate_master_key(TdeKeystore& keystore, const MasterKey& key, std::uint64_t created_ns) {
    if (!add_master_key(keystore, key, created_ns)) return false;
    // Capped so that the loop stays inside the columns array.
    const std::size_t count = keystore.column_count < kKeystoreColumnEntries
                                  ? keystore.column_count
                                  : kKeystoreColumnEntries;
    for (std::size_t i = 0; i < count; ++i) {
        KeystoreColumnEntry& entry = keystore.columns[i];
        // Entries already pending are passed over and keep their key version and progress.
        if (entry.in_use == 0 || entry.state != kKeyStateActive) continue;
        entry.state = kKeyStateRekeyPending;
        // add_master_key has already moved current_key, so this refers to the new slot.
        entry.key_version = keystore.current_key;
        entry.rekey_progress = 0;
    }
    return true;
}

}  // namespace kivdb
