// An engine with its data directory attached, as the server starts one (recovery included).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "persistence/engine_persistence.h"
#include "state/engine.h"
#include "temp_dir.h"

namespace kivdb::test {

inline std::unique_ptr<Engine> attached(const TempDir& dir) {
    auto engine = std::make_unique<Engine>();
    auto report = attach_persistence(*engine, dir.path());
    EXPECT_TRUE(report.ok()) << report.error();
    return engine;
}

}  // namespace kivdb::test
