// How a name written in FROM picks a V$ view: the families of V$ names, tested in a fixed
// order, so V$SQLAREA reads as V$SQL and V$SESSION_HISTORY is no V$SESSION.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalog_views/v_view_builders.h"

namespace kivdb {

enum class VViewMatch : std::uint8_t {
    NotRouted,  // of no V$ family: an ordinary name (V$DATABASE)
    Unknown,    // of a V$ family that no view answers: "Unknown V$ view"
    View,
};

struct VViewPick {
    VViewMatch match = VViewMatch::NotRouted;
    std::string_view view;   // the view answering, as the tables name it ("V$SQL")
    std::string_view label;  // the command tag of a labelled view, else empty
    VViewBuilder build = nullptr;
};

// The view the name (any case) picks.
VViewPick pick_v_view(std::string_view name);

}  // namespace kivdb
