#!/usr/bin/env python3
"""clang-tidy over the program's, the tests' and the benchmark's sources of a build folder.

    python3 scripts/tidy.py BUILD_DIR [-j JOBS] [--all]

A source is checked again only when one of its inputs differs from the last time clang-tidy
found it clean: its compile command, any file the compiler read for it (as ninja recorded them
in the build: our headers, the generated ones, Qt's and the system's), the checks in .clang-tidy
or clang-tidy itself. scripts/tidy-clean.txt keeps, for each source found clean, the SHA-256 of
all of these; it is written anew after every run, so committing it with a change lets the next
run check only what the change touched. --all checks every source.

Prints what clang-tidy found and exits 1 when it found anything.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RECORD = os.path.join(ROOT, "scripts", "tidy-clean.txt")
SOURCES = re.compile("^" + re.escape(ROOT) + "/(src|tests|bench)/")


def tidy_binary():
    for name in ("clang-tidy-14", "clang-tidy"):
        found = shutil.which(name)
        if found:
            return found
    sys.exit("clang-tidy is not installed")


def file_digest(path, cache):
    if path not in cache:
        try:
            with open(path, "rb") as f:
                cache[path] = hashlib.sha256(f.read()).hexdigest()
        except OSError:
            cache[path] = "missing"
    return cache[path]


def tool_identity(binary):
    """The binary and its packages (clang's own headers come with them)."""
    parts = [subprocess.run([binary, "--version"], capture_output=True, text=True).stdout]
    real = os.path.realpath(binary)
    parts.append(file_digest(real, {}))
    if shutil.which("dpkg-query"):
        query = subprocess.run(["dpkg-query", "-S", real], capture_output=True, text=True)
        package = query.stdout.split(":")[0].strip()
        if package:
            versions = subprocess.run(
                ["dpkg-query", "-W", package, "libclang-common-14-dev"],
                capture_output=True, text=True)
            parts.append(versions.stdout)
    with open(os.path.join(ROOT, ".clang-tidy"), "rb") as f:
        parts.append(hashlib.sha256(f.read()).hexdigest())
    return "\n".join(parts)


def recorded_deps(build):
    """Each object's inputs as ninja recorded them; objects whose record is stale are left out."""
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True,
                         check=True).stdout
    deps, current, valid = {}, None, False
    for line in out.splitlines():
        if line and not line.startswith(" "):
            target = line.split(": #deps")[0]
            valid = line.rstrip().endswith("(VALID)")
            current = os.path.normpath(os.path.join(build, target))
            if valid:
                deps[current] = []
        elif line.strip() and valid:
            deps[current].append(os.path.normpath(os.path.join(build, line.strip())))
    return deps


def key_of(entry, deps, tool, cache):
    """The SHA-256 of every input of one source, or None when they are not all known."""
    args = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
    directory = entry["directory"]
    try:
        output = os.path.normpath(os.path.join(directory, args[args.index("-o") + 1]))
    except (ValueError, IndexError):
        return None
    if output not in deps:
        return None
    h = hashlib.sha256()
    h.update(tool.encode())
    # Paths inside the checkout count by their place in it, so that another clone agrees.
    h.update(" ".join(args).replace(ROOT, "<root>").encode())
    named = {(os.path.relpath(p, ROOT) if p.startswith(ROOT + "/") else p): p for p in deps[output]}
    for name in sorted(named):
        h.update(("\n" + name + " " + file_digest(named[name], cache)).encode())
    return h.hexdigest()


def read_record():
    clean = set()
    if os.path.exists(RECORD):
        with open(RECORD, encoding="utf-8") as f:
            for line in f:
                fields = line.split()
                if len(fields) == 2:
                    clean.add((fields[0], fields[1]))
    return clean


def write_record(lines):
    text = "".join(f"{key} {path}\n" for path, key in sorted(lines.items()))
    if os.path.exists(RECORD):
        with open(RECORD, encoding="utf-8") as f:
            if f.read() == text:
                return
    temporary = RECORD + ".new"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, RECORD)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("-j", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--all", action="store_true")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    binary = tidy_binary()
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = [e for e in json.load(f) if SOURCES.match(os.path.abspath(e["file"]))]
    deps = recorded_deps(build)
    tool = tool_identity(binary)
    cache = {}
    recorded = set() if options.all else read_record()
    keys, todo, clean = {}, [], {}
    for entry in entries:
        source = os.path.relpath(os.path.abspath(entry["file"]), ROOT)
        if source in keys:  # a source built into two targets is checked once
            continue
        key = key_of(entry, deps, tool, cache)
        keys[source] = key
        if key and (key, source) in recorded:
            clean[source] = key
        else:
            todo.append(source)
    print(f"clang-tidy: {len(todo)} of {len(entries)} sources to check "
          f"({len(entries) - len(todo)} unchanged since found clean).", flush=True)

    def check(source):
        run = subprocess.run([binary, "-p", build, "-quiet", os.path.join(ROOT, source)],
                             capture_output=True, text=True)
        return source, run.returncode, run.stdout + run.stderr

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.j)) as pool:
        for source, code, text in pool.map(check, todo):
            if code == 0:
                if keys[source]:
                    clean[source] = keys[source]
            else:
                failed.append(source)
                findings = [line for line in text.splitlines()
                            if not re.match(r"^\d+ warnings? (and \d+ errors? )?generated\.$", line)
                            and not line.startswith("Suppressed ")
                            and not line.startswith("Use -header-filter")]
                print(f"== {source}\n" + "\n".join(findings[:80]), flush=True)
    write_record(clean)
    if failed:
        print(f"clang-tidy found problems in {len(failed)} sources: {', '.join(failed)}")
        return 1
    print("clang-tidy: no findings.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
