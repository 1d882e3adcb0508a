// The benchmarks' SQLite peer: statements timed by the sqlite3 CLI's own `.timer`.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

// Seconds per statement in SQLite on `dir`/bench.db: the sum of `.timer` real times over the
// repeats.
inline double sqlite_seconds(const std::string& dir, const std::string& sql, int repeat) {
    const std::string script = dir + "/q.sql";
    {
        std::ofstream out(script);
        out << ".output /dev/null\n.timer on\n";
        for (int i = 0; i < repeat; ++i) out << sql << ";\n";
    }
    const std::string cmd = "sqlite3 " + dir + "/bench.db < " + script + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    double total = 0;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        double real = 0;
        if (std::sscanf(line, "Run Time: real %lf", &real) == 1) total += real;
    }
    pclose(pipe);
    return total / repeat;
}

}  // namespace bench
