#!/usr/bin/env bash
# Counts the wiring a header does not show, for the client (quonk/, quonk-cli/) and
# the folder cycles of the server: run it before and after a clean-up to compare.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - <<'PY'
import pathlib, re, itertools

def sources(*folders):
    for folder in folders:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if path.suffix in (".cpp", ".h"):
                yield path, path.read_text(errors="replace")

client = list(sources("quonk", "quonk-cli"))
count = lambda pattern: sum(len(re.findall(pattern, text)) for _, text in client)

print("shared-instance calls:", count(r"\b\w+::shared\(\)") - count(r"^\w[\w:<>&* ]*\b\w+::shared\(\)\s*\{"))
print("late set-ups (setUp calls):", count(r"[.>]setUp\("))
print("file-scope mutable globals:", count(r"(?m)^(?:static\s+)?(?!const|constexpr|inline constexpr)[\w:<>*& ]+\bg_\w+\s*(?:=|;|\{)"))
widgets = [p for p, text in client if p.parts[1] in ("menubar", "settings")
           and re.search(r'#include "(QuonkKit/(QuonkClient|HttpTransport)|quonk/core/Session)\.h"', text)]
print("widget files reaching the service or the session:", len(widgets), *[str(p) for p in widgets])
switches = {str(p) for p, text in client if "case HotkeyAction::" in text}
print("files that switch over the actions:", len(switches), *sorted(switches))

# Folder-level include graph of the server, and its cycles.
graph = {}
for path, text in sources("server"):
    here = str(path.parent)
    for target in re.findall(r'#include "([^"]+)"', text):
        for base in (path.parent, pathlib.Path("server"), pathlib.Path(".")):
            if (base / target).exists():
                there = str((base / target).parent)
                if there != here:
                    graph.setdefault(here, set()).add(there)
                break
cycles = {tuple(sorted((a, b))) for a, targets in graph.items() for b in targets
          if a in graph.get(b, set())}
print("server folder cycles (pairs that include each other):", len(cycles),
      *["%s <-> %s" % pair for pair in sorted(cycles)])
PY
