#!/usr/bin/env python3
"""The layer check finds each kind of violation in a small tree, and passes a clean one."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")
CASES = {
    "core/a.cpp": "#include <QPushButton>\n",
    "core/b.h": "#include <vlc/vlc.h>\n",
    "ui/c.cpp": "#  include <vlc/libvlc_media.h>\n",
    "features/x/d.cpp": '#include "ui/main_window/main_window.h"\n',
    "host/e.h": "#include <QWidget>\n",
}
CLEAN = {
    "core/ok.cpp": "#include <QString>\n#include \"core/channel.h\"\n",
    "media/ok.cpp": "#include <vlc/vlc.h>\n",
    "features/x/ok.cpp": '#include "host/host.h"\n#include <QDialog>\n',
    "host/ok.cpp": "#include <QAction>\n",
}


def run(tree, qt_dir):
    return subprocess.run([sys.executable, CHECK, tree, qt_dir], capture_output=True, text=True)


def write(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    qt_dir = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as root:
        write(root, CLEAN)
        clean = run(root, qt_dir)
        if clean.returncode != 0:
            failures.append("clean tree reported: " + clean.stdout)
        for rel, text in CASES.items():
            case_root = os.path.join(root, "case_" + rel.replace("/", "_"))
            write(case_root, {**CLEAN, rel: text})
            result = run(case_root, qt_dir)
            if result.returncode != 1 or rel not in result.stdout:
                failures.append(f"{rel} not reported (exit {result.returncode}): {result.stdout}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
