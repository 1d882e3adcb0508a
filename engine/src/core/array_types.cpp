// The array types of the element types a client may meet.
#include "core/array_types.h"

#include <utility>

namespace kivdb {

namespace {

// Array types and their element types.
constexpr std::pair<std::int32_t, std::int32_t> kArrayElements[] = {
    {1005, 21},   {1007, 23},   {1016, 20},   {1009, 25},  {1028, 26},   {1003, 19},   {1000, 16},
    {1015, 1043}, {1231, 1700}, {1022, 701},  {1021, 700}, {1182, 1082}, {1115, 1114}, {1185, 1184},
    {1187, 1186}, {1183, 1083}, {2951, 2950}, {199, 114},  {3807, 3802}, {1001, 17},   {1014, 1042},
};

}  // namespace

std::int32_t array_element_oid(std::int32_t array_oid) {
    for (const auto& [array, element] : kArrayElements) {
        if (array == array_oid) return element;
    }
    return 0;
}

std::int32_t array_oid_of_element(std::int32_t element_oid) {
    for (const auto& [array, element] : kArrayElements) {
        if (element == element_oid) return array;
    }
    return 0;
}

ValueType array_element_value_type(std::int32_t array_oid) {
    return value_type_of_oid(array_element_oid(array_oid)).value_or(ValueType::Text);
}

}  // namespace kivdb
