#!/usr/bin/env python3
"""Packs the installation bundle: a ZIP with one entry per folder (Unix mode 040755) and per file
(0100644), every entry recorded as made on Unix, files deflated unless that does not shrink them.

Usage: pack_bundle.py OUTPUT.zip --tree DIR [--tree PREFIX=DIR ...] [--file NAME=PATH ...]

--tree DIR        a folder whose contents go to the bundle root
--tree P=DIR      a folder whose contents go below P/ (payload=..., offline=...)
--file NAME=PATH  one file under its name in the bundle
--digest-list N   adds N ("payload/qt_runtime_R41.sha256"): "<sha256>  <path>" for every .dll below N's
                  folder, path relative to it; the engine checks the installed runtime against it
--shipping        the bundle of a setup that ships: refuses a missing player program, a program
                  marked as a stand-in (resource ZELVO_STAND_IN), two identical programs, and an
                  empty digest list or one without the Qt core library
A name given twice is an error: the bundle never depends on which source was read last.
"""
import argparse
import hashlib
import os
import sys
import time
import zipfile
import zlib

FIXED_TIME = time.gmtime(int(os.environ.get("SOURCE_DATE_EPOCH", "1767225600")))[:6]


def collect(args):
    files = {}

    def add(name, path):
        if name in files:
            sys.exit(f"pack_bundle: {name} given twice ({files[name]} and {path})")
        files[name] = path

    for spec in args.tree:
        prefix, _, folder = spec.rpartition("=")
        prefix = prefix.strip("/")
        for base, dirs, names in os.walk(folder):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            rel = os.path.relpath(base, folder)
            rel = "" if rel == "." else rel.replace(os.sep, "/")
            for n in names:
                if n.startswith("."):
                    continue
                parts = [p for p in (prefix, rel, n) if p]
                add("/".join(parts), os.path.join(base, n))
    for spec in args.file:
        name, _, path = spec.partition("=")
        add(name.strip("/"), path)
    return files


def ordered(files):
    """Each folder's files first, then its subfolders, each introduced by its own entry."""
    tree = {}
    for name in files:
        node = tree
        parts = name.split("/")
        for p in parts[:-1]:
            node = node.setdefault(p + "/", {})
        node[parts[-1]] = None
    out = []

    def walk(node, prefix):
        for key in sorted(k for k in node if not k.endswith("/")):
            out.append(prefix + key)
        for key in sorted(k for k in node if k.endswith("/")):
            out.append(prefix + key)
            walk(node[key], prefix + key)

    walk(tree, "")
    return out


def add_digest_list(files, name, path):
    if name in files:
        sys.exit(f"pack_bundle: {name} given twice")
    folder = name.rpartition("/")[0] + "/"
    lines = []
    for entry in sorted(files):
        if entry.startswith(folder) and entry.lower().endswith(".dll"):
            with open(files[entry], "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            lines.append(f"{digest}  {entry[len(folder):]}\n")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.writelines(lines)
    files[name] = path


SHIPPED_PROGRAMS = ("payload/ZELVO_Start.exe", "payload/RUNTIME_VALIDATOR.exe", "payload/ZELVO_QT_CHECK.exe")
STAND_IN_MARK = "ZELVO_STAND_IN".encode("utf-16-le")


def digest_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_shipping(files, digest_list):
    """A setup with the product's name carries only what was built to ship: stops the build otherwise."""
    problems = [f"{name} missing (the Windows build of the player)" for name in SHIPPED_PROGRAMS if name not in files]
    seen = {}
    for name in sorted(n for n in files if n.lower().endswith(".exe")):
        with open(files[name], "rb") as f:
            data = f.read()
        if STAND_IN_MARK in data:
            problems.append(f"{name} is a stand-in program")
        digest = hashlib.sha256(data).hexdigest()
        if digest in seen:
            problems.append(f"{name} is identical to {seen[digest]}")
        seen.setdefault(digest, name)
    if not digest_list:
        problems.append("no Qt digest list")
    else:
        with open(files[digest_list], encoding="ascii") as f:
            listed = {line.split("  ", 1)[1].strip() for line in f if line.strip()}
        folder = digest_list.rpartition("/")[0] + "/"
        if not listed:
            problems.append(f"{digest_list} is empty")
        elif not any(p.rpartition("/")[2].lower() == "qt6core.dll" for p in listed):
            problems.append(f"{digest_list} does not list Qt6Core.dll")
        for name in files:
            if name.startswith(folder) and name.lower().endswith(".dll") and name[len(folder):] not in listed:
                problems.append(f"{digest_list} does not cover {name}")
    if problems:
        sys.exit("pack_bundle: refusing a shipping bundle: " + "; ".join(problems))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("output")
    ap.add_argument("--tree", action="append", default=[])
    ap.add_argument("--file", action="append", default=[])
    ap.add_argument("--digest-list")
    ap.add_argument("--shipping", action="store_true")
    args = ap.parse_args()
    files = collect(args)
    if args.digest_list:
        add_digest_list(files, args.digest_list, args.output + ".digests")
    if args.shipping:
        check_shipping(files, args.digest_list)
    tmp = args.output + ".tmp"
    with zipfile.ZipFile(tmp, "w", allowZip64=False) as z:
        for name in ordered(files):
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.create_system = 3
            if name.endswith("/"):
                info.external_attr = 0o040755 << 16
                z.writestr(info, b"", compress_type=zipfile.ZIP_STORED)
                continue
            with open(files[name], "rb") as f:
                data = f.read()
            info.external_attr = 0o100644 << 16
            packer = zlib.compressobj(6, zlib.DEFLATED, -15)
            shrinks = len(packer.compress(data) + packer.flush()) < len(data)
            method = zipfile.ZIP_DEFLATED if shrinks else zipfile.ZIP_STORED
            z.writestr(info, data, compress_type=method, compresslevel=6)
    os.replace(tmp, args.output)


if __name__ == "__main__":
    main()
