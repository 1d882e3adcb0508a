// The current database as one installable SQL script: table definitions with their keys,
// foreign keys and sequences, views, stored routines and, on request, the rows of every user
// table, between a header and a footer that count what was written. The console's package
// route reads the request, holds the engine lock around the call and sends the script as a
// download named `file_name`.
#pragma once

#include <cstdint>
#include <string>

namespace kivdb {

class Engine;

struct PackageOptions {
    std::string product_name = "myapp";
    std::string platform = "linux-generic";
    bool include_schema = true;
    bool include_procedures = true;
    bool include_views = true;
    bool include_seed_data = false;
};

struct ApplicationPackage {
    std::string file_name;  // the product name folded to a safe file name, ".kivpkg.sql"
    std::string script;
};

// The caller holds the engine lock; the rows are read with one SELECT per table through the
// statement entry. `generated_at` is the Unix time written into the header.
ApplicationPackage build_application_package(Engine& engine, const PackageOptions& options,
                                             std::int64_t generated_at);

// The product name as a file name: blanks become '_', the rest lower-cased, and every
// character but letters, digits, '_', '-' and '.' becomes '_' (it goes into a reply header).
std::string package_file_name(const std::string& product_name);

}  // namespace kivdb
