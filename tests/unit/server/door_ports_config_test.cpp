// The [doors] section: one port per door or a list of ports; 0 or an empty list turns a door off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_file.h"

namespace kivdb::test {

// Feeds a [doors] section to apply_config_text and checks the ports that end up in ServerConfig,
// while a callback collects the warnings. The untouched defaults are checked first, because a
// rejected list must leave exactly those in place.
TEST(ConfigFile, DoorPorts) {
    using Ports = std::vector<std::uint16_t>;
    const qorkiv::ServerConfig defaults;
    EXPECT_EQ(defaults.rest_port, 8080);
    EXPECT_EQ(defaults.mysql_port, 3306);
    EXPECT_EQ(defaults.redis_ports, (Ports{6379, 63790}));
    EXPECT_EQ(defaults.tns_ports, (Ports{1521, 15210, 1522}));
    EXPECT_EQ(defaults.mongo_ports, (Ports{27017}));
    EXPECT_EQ(defaults.tds_ports, (Ports{1433, 14330, 15433}));

    const struct {
        std::string value;
        Ports ports;
        bool warned;
    } cases[] = {
        {"7000", {7000}, false},
        {" 7000 ,7001,  7002 ", {7000, 7001, 7002}, false},
        {"", {}, false},
        {"0", {}, false},
        {"7000, 0", {7000}, false},
        {"7000, x", {6379, 63790}, true},
        {"70000", {6379, 63790}, true},
        {"7000,", {7000}, false},
    };
    // A fresh config per case keeps the defaults visible: "7000, x" and "70000", which is above
    // the 65535 a uint16_t holds, both leave {6379, 63790} and one warning, so a list is not
    // applied in part.
    for (const auto& c : cases) {
        qorkiv::ServerConfig config;
        std::vector<std::string> warnings;
        qorkiv::apply_config_text(
            "[doors]\nredis_ports = " + c.value + "\nrest_port = 0\nmysql_port = 3307\n", config,
            [&](std::string_view line) { warnings.emplace_back(line); });
        EXPECT_EQ(config.redis_ports, c.ports) << c.value;
        EXPECT_EQ(warnings.size(), c.warned ? 1U : 0U) << c.value;
        // The lines after redis_ports still apply when its value was rejected.
        EXPECT_EQ(config.rest_port, 0);
        EXPECT_EQ(config.mysql_port, 3307);
    }
}

}  // namespace kivdb::test
