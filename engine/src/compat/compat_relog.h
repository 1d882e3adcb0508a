// Re-log writers of the compatibility records that last (see persistence/relog_registry.h):
// they put back over a checkpoint what the checkpoint image does not hold.
#pragma once

#include <string>
#include <vector>

namespace kivdb {

class Engine;

// compat/ticket_text.cpp: one ticket record statement per ticket, in list order.
void relog_tickets(const Engine& engine, std::vector<std::string>& texts);

// compat/schemas.cpp: one CREATE SCHEMA per schema but public (which always exists), with its
// owner and the tables filed under it.
void relog_schemas(const Engine& engine, std::vector<std::string>& texts);

}  // namespace kivdb
