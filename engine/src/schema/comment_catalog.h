// Descriptions given by COMMENT ON to tables, views, sequences, indexes and columns: what
// pg_description, obj_description and col_description read and a dump writes back.
#pragma once

#include <compare>
#include <map>
#include <string>

namespace kivdb {

// Relations share one name space, so a relation's name (lower-cased, without its schema) says
// which one is meant; `column` (lower-cased) is empty for the relation itself.
struct CommentKey {
    std::string relation;
    std::string column;
    auto operator<=>(const CommentKey&) const = default;
};

using CommentCatalog = std::map<CommentKey, std::string>;

}  // namespace kivdb
