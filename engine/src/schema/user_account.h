// UserAccount: one user or role of the engine's account list.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivdb {

// One role an account is a member of (GRANT role TO account).
struct RoleMembership {
    std::string role;  // lower-cased account name
    bool admin_option = false;
};

struct UserAccount {
    std::string name;  // lower-cased, unique in the list
    // The SCRAM-SHA-256 verifier text of the password; never the password itself.
    std::optional<std::string> password;
    std::optional<std::string> valid_until;  // as given; nothing interprets it
    // Lower-cased table name -> upper-case privilege words in the order granted, none twice.
    std::map<std::string, std::vector<std::string>> grants;
    // The roles granted to this account, in the order granted, none twice.
    std::vector<RoleMembership> member_of;
    bool superuser = false;
    bool login = false;
    bool createdb = false;
    bool createrole = false;
};

}  // namespace kivdb
