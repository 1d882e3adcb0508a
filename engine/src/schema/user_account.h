// UserAccount: one user or role of the engine's account list.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kivdb {

struct UserAccount {
    std::string name;
    std::string password;  // the SCRAM verifier text, kept as given
    std::optional<std::string> valid_until;
    std::map<std::string, std::string> grants;
    bool superuser = false;
    bool login = false;
    bool createdb = false;
    bool createrole = false;
};

}  // namespace kivdb
