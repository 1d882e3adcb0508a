// The start-up banner.
#include "main/banner.h"

namespace qorkiv {

std::vector<std::string> banner_lines() {
    std::string rule;
    for (int i = 0; i < 55; ++i) rule += "═";
    return {rule, "  VELTRA Server 1.4.0", "  QorkivDB — the KivDB engine behind a PostgreSQL door",
            "  One engine, every door, nothing lost.", rule};
}

}  // namespace qorkiv
