// The names regtype reads for the built-in types, and the names format_type prints for them.
#include "catalog_views/builtin_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kivdb {
namespace {

// Checks the table of built-in types in both directions, from a written name to its oid and from
// an oid to the printed name. A name that is not found gives no value rather than an error.
struct NameCase {
    std::string_view written;
    std::optional<std::int64_t> oid;
};

TEST(BuiltinTypes, RegtypeReadsOwnSqlAndAliasNames) {
    // Case, repeated spaces and modifiers do not matter, and extra brackets still give the one
    // array type. Quotes make a name exact: quoted char is 18 while bare char is 1042, and quoted
    // INT4 is unknown.
    const NameCase cases[] = {
        {"integer", 23},
        {"INT4", 23},
        {"int", 23},
        {"pg_catalog.int8", 20},
        {"character varying", 1043},
        {"Character  Varying(20)", 1043},
        {"varchar(10)[]", 1015},
        {"_varchar", 1015},
        {"numeric(5,2)", 1700},
        {"decimal", 1700},
        {"timestamp(6) without time zone", 1114},
        {"timestamp with time zone", 1184},
        {"timestamptz[]", 1185},
        {"time with time zone", 1266},
        {"double precision", 701},
        {"float", 701},
        {"char", 1042},
        {"\"char\"", 18},
        {"\"char\"[]", 1002},
        {"boolean[][]", 1000},
        {"\"INT4\"", std::nullopt},
        {"nonesuch", std::nullopt},
        {"void[]", std::nullopt},
        {"", std::nullopt},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(builtin_type_oid_of_name(c.written), c.oid) << c.written;
    }
}

TEST(BuiltinTypes, ArrayTypesPrintTheirElementsNameAndEveryTypeHasItsArray) {
    EXPECT_EQ(builtin_type_sql_name(1231), "numeric[]");
    EXPECT_EQ(builtin_type_sql_name(1002), "\"char\"[]");
    EXPECT_EQ(builtin_type_sql_name(1184), "timestamp with time zone");
    EXPECT_EQ(builtin_type_sql_name(99999), std::nullopt);
    for (const BuiltinType& t : builtin_types()) {
        // An array oid of 0 marks a type without an array, such as one nothing could be looked up
        // for.
        if (t.array == 0) continue;
        const BuiltinType* element = builtin_array_element(t.array);
        ASSERT_NE(element, nullptr) << t.name;
        EXPECT_EQ(element->oid, t.oid);
        // Array types have no entry of their own and are reached through their element.
        EXPECT_EQ(builtin_type(t.array), nullptr) << t.name;
    }
}

}  // namespace
}  // namespace kivdb
