#!/usr/bin/env python3
"""Fails on an include against the map of docs/architecture.md.

Reads every #include "trellis/...", "context/..." and "src/..." in trellis/,
context/ and src/. Each folder may include its own files and those of the
folders its row allows; a folder without a row is an error, so a new one
comes with its place on the map.

    tools/check_layers.py [source root]
"""

import os
import re
import sys

# folder -> the folders it may include. Dependencies point one way: the
# core (trellis/app) knows no plug-in and no backend implementation; the
# plug-ins and the backends use the core.
ALLOWED = {
    "trellis/base": set(),
    "trellis/url": {"trellis/base"},
    "trellis/url/pattern": {"trellis/base", "trellis/url"},
    "trellis/acl": {"trellis/base", "trellis/url", "trellis/url/pattern"},
    "trellis/assets": {"trellis/base"},
    "trellis/js": set(),
    "trellis/backend": {"trellis/base"},
    "trellis/app": {"trellis/base", "trellis/url", "trellis/acl", "trellis/assets", "trellis/js", "trellis/backend"},
    "trellis/plugins": {"trellis/base", "trellis/js", "trellis/backend", "trellis/app"},
    "trellis/backend/headless": {"trellis/base", "trellis/backend", "trellis/app"},
    # With web_extension/, the module it builds for the web processes: the
    # two share the posted call's message and the GLib holders.
    "trellis/backend/gtk": {"trellis/base", "trellis/assets", "trellis/backend", "trellis/app"},
    "context": {"trellis/base", "trellis/url", "trellis/acl", "trellis/assets", "trellis/js", "trellis/app"},
    "src/lib": {"trellis/base", "trellis/app", "trellis/plugins", "context"},
    "src": {"trellis/base", "src/lib"},
}

# Headers private to one folder: the core's shared record, with its fields
# and locks, is for the core's own sources.
PRIVATE = {
    "trellis/app/app_state.h": "trellis/app",
}

SCANNED = ("trellis", "context", "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:trellis|context|src)/[^"]+)"', re.MULTILINE)


def folder_of(path):
    """The map's folder of a file path relative to the root."""
    directory = os.path.dirname(path)
    while directory and directory not in ALLOWED:
        directory = os.path.dirname(directory)
    return directory or None


def violations(root):
    found = []
    for top in SCANNED:
        for directory, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root)
                source = folder_of(path)
                if source is None:
                    found.append(f"{path}: its folder has no row in the map")
                    continue
                with open(os.path.join(root, path), encoding="utf-8") as text:
                    content = text.read()
                for match in INCLUDE.finditer(content):
                    included = match.group(1)
                    line = content.count("\n", 0, match.start(1)) + 1
                    target = folder_of(included)
                    owner = PRIVATE.get(included)
                    if owner is not None and source != owner:
                        found.append(f"{path}:{line}: includes {included}, which is private to {owner}")
                    elif target is None:
                        found.append(f"{path}:{line}: includes {included}, which is in no folder of the map")
                    elif target != source and target not in ALLOWED[source]:
                        found.append(f"{path}:{line}: {source} may not include {target} ({included})")
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = violations(root)
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
