// A read-only listing of the stored functions and procedures, for catalog views (pg_proc and
// the dictionary): one entry per stand-alone routine and per package member.
#pragma once

#include <string>
#include <vector>

namespace kivdb {

class Engine;

struct RoutineListing {
    std::string name;         // lower case; "pkg.member" for a package member
    std::vector<std::string> arg_types;  // upper case, in order
    std::vector<std::string> arg_names;  // lower case, one per type
    std::vector<std::string> arg_modes;  // "" (IN), "OUT" or "INOUT", one per type
    std::string return_type;  // upper case; empty for a procedure
    bool is_function = false;
};

// Every routine, stand-alone ones by name first, then package members by package and name.
std::vector<RoutineListing> list_user_routines(const Engine& engine);

}  // namespace kivdb
