#!/usr/bin/env python3
"""Checks the engine's include layers: core at the bottom, the Engine aggregate above it,
subsystems above that, the statement road on top. Prints every include that climbs and exits 1.

Usage: check_layers.py ENGINE_SRC_DIR
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)

# The catalog records the Engine aggregate holds by value. They live with the subsystem that
# maintains them; the aggregate may name their headers and nothing else of a subsystem.
STATE_MEMBER_HEADERS = {
    "compat/admin_records.h",
    "compat/feature_records.h",
    "crypto/protection_records.h",
    "dml/ledger_entries.h",
    "dml/page_store.h",
    "dml/undo_log.h",
    "expr/table_expr_cache.h",
    "persistence/persistence.h",
    "plsql/cursor_catalog.h",
    "plsql/routine_catalog.h",
    "registry/module_registry.h",
    "schema/access_records.h",
    "schema/comment_catalog.h",
    "schema/constraint_records.h",
    "schema/key_index.h",
    "schema/partitions.h",
    "schema/sequence_catalog.h",
    "schema/trigger_catalog.h",
    "schema/user_account.h",
    "schema/view_catalog.h",
}


def allowed(folder: str, header: str) -> bool:
    target = header.split("/", 1)[0]
    if folder == "core":
        return target == "core"
    if folder == "state":
        return target in ("core", "state") or header in STATE_MEMBER_HEADERS
    if folder == "statement":
        return True
    # Every subsystem: anything below or beside it, never the road above.
    return target != "statement"


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    climbs = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(root).parts[0]
        for header in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if (root / header).exists() and not allowed(folder, header):
                climbs.append(f"{path.relative_to(root)} includes {header}")
    for line in climbs:
        print(line)
    return 1 if climbs else 0


if __name__ == "__main__":
    sys.exit(main())
