// The read-only listing of stored routines.
#include "plsql/routine_listing.h"

#include "state/engine.h"

namespace kivdb {
namespace {

// Copies the signatures held in the engine's catalog into plain entries that keep no pointer to
// it, so a listing stays usable after a routine is dropped. The stand-alone routines are walked
// first and the packages second, and both pass through one helper that fills the three argument
// lists in step.
RoutineListing listing_of(std::string name, const StoredRoutine& routine) {
    RoutineListing entry;
    entry.name = std::move(name);
    for (const RoutineParam& param : routine.params) {
        entry.arg_types.push_back(param.type);
        entry.arg_names.push_back(param.name);
        entry.arg_modes.push_back(param.mode == ParamMode::Out     ? "OUT"
                                  : param.mode == ParamMode::InOut ? "INOUT"
                                                                   : "");
    }
    entry.return_type = routine.return_type;
    entry.is_function = routine.is_function;
    return entry;
}

}  // namespace

std::vector<RoutineListing> list_user_routines(const Engine& engine) {
    std::vector<RoutineListing> out;
    for (const auto& [name, routine] : engine.plsql.routines) {
        out.push_back(listing_of(name, *routine));
    }
    for (const auto& [package, record] : engine.plsql.packages) {
        for (const auto& [member, routine] : record.members) {
            // A member is stored under its bare name, so the package is put in front here: "pkg"
            // and "add" give "pkg.add".
            out.push_back(listing_of(package + "." + member, *routine));
        }
    }
    return out;
}

}  // namespace kivdb
