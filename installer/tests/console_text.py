#!/usr/bin/env python3
"""The setup's own text with a non-ASCII path in it (a temporary folder it cannot create), read twice:
from a terminal, where Wine gives it a console with a legacy code page, and from a pipe. Both must show
the path as written: wide text on the console, UTF-8 bytes in the pipe.
Usage: console_text.py WINE_RUN SETUP.exe"""
import os
import pty
import re
import select
import subprocess
import sys
import termios
import time

PATH = "C:\\não\\x"
PROMPT = "Pressione ENTER"
DEADLINE = 300


def clean(raw: bytes) -> str:
    text = raw.decode("utf-8", "replace").replace("\r", "")
    return re.sub(r"\x1b\[[?0-9;]*[A-Za-z]", "", text)


def on_console(argv):
    """Runs argv on a terminal, answers the closing prompt with Enter once it shows, returns output and status."""
    pid, fd = pty.fork()
    if pid == 0:
        # Enter arrives as CR, as from a keyboard, whatever state the console left the terminal in.
        attrs = termios.tcgetattr(0)
        attrs[0] &= ~termios.ICRNL
        termios.tcsetattr(0, termios.TCSANOW, attrs)
        os.execvp(argv[0], argv)
    raw = b""
    answered = False
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 1.0)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal closed with the last process
            break
        if not chunk:
            break
        raw += chunk
        if not answered and PROMPT in clean(raw):
            os.write(fd, b"\r")
            answered = True
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    return clean(raw), os.waitstatus_to_exitcode(status)


def main():
    wine_run, setup = sys.argv[1], sys.argv[2]
    os.environ["LANG"] = "C.UTF-8"
    argv = [wine_run, "cmd", "/c", f"set TMP={PATH}&& {setup}"]
    runs = [("console", *on_console(argv))]
    piped = subprocess.run(argv, input=b"\r\n", capture_output=True, timeout=DEADLINE)
    runs.append(("pipe", clean(piped.stdout), piped.returncode))
    failed = False
    for label, text, code in runs:
        if f"mkdir {PATH}" not in text:
            print(f"{label}: the path is not shown as written:\n{text}")
            failed = True
        if code != 1:
            print(f"{label}: exit status {code}, expected 1")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
