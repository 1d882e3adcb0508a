// An engine with its data directory attached, as the server starts one (recovery included).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "persistence/engine_persistence.h"
#include "state/engine.h"
#include "temp_dir.h"

namespace kivdb::test {

// `accept_log_damage` starts past records that fail at replay, as the operator's override does.
inline std::unique_ptr<Engine> attached(const TempDir& dir, bool accept_log_damage = false) {
    auto engine = std::make_unique<Engine>();
    auto report = attach_persistence(*engine, dir.path(), accept_log_damage);
    EXPECT_TRUE(report.ok()) << report.error();
    return engine;
}

}  // namespace kivdb::test
