#!/usr/bin/env python3
"""Checks the include rules between the program's layers.

core: no widgets, no libVLC. host headers: no widgets (forward declarations only). features:
nothing of the main window. Only media includes libVLC's headers.
Usage: check_layers.py APP_DIR QT_WIDGETS_INCLUDE_DIR
Exit 0 when clean, 1 with one line per violation.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def widget_headers(qt_widgets_dir):
    names = set()
    if os.path.isdir(qt_widgets_dir):
        for name in os.listdir(qt_widgets_dir):
            names.add(name)
            names.add("QtWidgets/" + name)
    names.add("QtWidgets")
    return names


def sources(root):
    for folder, _dirs, files in os.walk(root):
        for name in files:
            if name.endswith((".h", ".hpp", ".cpp", ".cc")):
                yield os.path.join(folder, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def check(app, qt_widgets_dir):
    widgets = widget_headers(qt_widgets_dir)
    problems = []
    for path in sources(app):
        rel = os.path.relpath(path, app).replace(os.sep, "/")
        layer = rel.split("/", 1)[0]
        for number, inc in includes(path):
            where = f"{rel}:{number}: {inc}"
            if inc.startswith("vlc/") and layer != "media":
                problems.append(f"{where}: only media may include libVLC")
            if layer == "core" and inc in widgets:
                problems.append(f"{where}: core includes a widget header")
            if layer == "host" and rel.endswith(".h") and inc in widgets:
                problems.append(f"{where}: host headers declare widgets, they do not include them")
            if layer == "features" and inc.startswith("ui/main_window/"):
                problems.append(f"{where}: a feature reaches into the main window")
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    problems = check(sys.argv[1], sys.argv[2])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
