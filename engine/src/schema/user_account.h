// UserAccount: one user or role of the engine's account list.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivdb {

struct UserAccount {
    std::string name;  // lower-cased, unique in the list
    // The SCRAM-SHA-256 verifier text of the password; never the password itself.
    std::optional<std::string> password;
    std::optional<std::string> valid_until;  // as given; nothing interprets it
    // Lower-cased table name -> upper-case privilege words in the order granted, none twice.
    std::map<std::string, std::vector<std::string>> grants;
    bool superuser = false;
    bool login = false;
    bool createdb = false;
    bool createrole = false;
};

}  // namespace kivdb
