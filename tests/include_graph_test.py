#!/usr/bin/env python3
"""Checks the include graph between modules of the project's own code.

A module is NAME.h with NAME.cpp in one directory, named by its path
without the extension (platform/machine/display). Module A depends on
module B when A.h or A.cpp includes "B.h" by that path. The check fails
when the modules' dependencies form a cycle, when a part of a demo
includes the demo's frame (only frame.cpp and main.cpp sit above it), or
when a demo reaches past the platform's machine: anything of the
platform but platform/machine/ (its record state.h excluded; a demo's
main.cpp may include platform/host/session.h to start), or a system
header for files, streams, threads or the window; and when a backend or a
tool uses the machine's record instead of its interface.

usage: include_graph_test.py SOURCE_ROOT
"""
import os
import re
import sys

DIRS = ["torvane", "vesk", "platform", "tools"]
DEMOS = ["torvane", "vesk"]
# What the demos never see: the platform's insides and backends, and the
# system's files, streams, threads and window.
# A demo's parts see the machine (platform/machine/) but not its record;
# only a demo's main.cpp starts it in a host, through the session.
DEMO_MACHINE = "platform/machine/"
DEMO_FORBIDDEN = {"platform/machine/state"}
DEMO_MAIN_ALLOWED = {"platform/host/session"}
# The backends and the tools reach the machine through its interface
# (backend.h and the services' headers), never through its record.
INTERFACE_ONLY = ["platform/sdl", "platform/web", "platform/headless", "platform/null", "tools"]
RECORD = "platform/machine/state"
DEMO_FORBIDDEN_SYSTEM = re.compile(
    r'^\s*#\s*include\s+<(cstdio|stdio\.h|fstream|iostream|ostream|istream|sstream|filesystem|thread|'
    r'mutex|atomic|condition_variable|future|chrono|unistd\.h|SDL[^>]*)>', re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:[A-Za-z0-9_]+/)+[A-Za-z0-9_]+)\.h"', re.M)


def source_files(root, top):
    """The .h and .cpp files under ROOT/TOP, as (directory, name) pairs
    with the directory relative to ROOT."""
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
        dirnames.sort()
        rel = os.path.relpath(dirpath, root).replace(os.sep, "/")
        for name in sorted(filenames):
            if os.path.splitext(name)[1] in (".h", ".cpp"):
                yield rel, name


def read_graph(root):
    graph = {}
    for top in DIRS:
        for d, name in source_files(root, top):
            module = d + "/" + os.path.splitext(name)[0]
            deps = graph.setdefault(module, set())
            with open(os.path.join(root, d, name), encoding="utf-8") as f:
                for target in INCLUDE.findall(f.read()):
                    if target.split("/")[0] not in DIRS:
                        continue
                    if target != module:
                        deps.add((target, d + "/" + name))
    return graph


def find_cycles(graph):
    """Strongly connected components with more than one module (Tarjan)."""
    index, low, on_stack, stack, cycles = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w, _ in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                cycles.append(sorted(component))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return cycles


def main():
    if len(sys.argv) != 2:
        print("usage: include_graph_test.py SOURCE_ROOT", file=sys.stderr)
        return 2
    graph = read_graph(sys.argv[1])
    failures = 0
    for cycle in find_cycles(graph):
        members = set(cycle)
        print("include cycle between modules: " + " ".join(cycle))
        for v in cycle:
            for w, source in sorted(graph[v]):
                if w in members:
                    print("  " + source + " includes " + w + ".h")
        failures += 1
    for demo in DEMOS:
        frame = demo + "/frame"
        for v in sorted(graph):
            if not v.startswith(demo + "/") or v in (frame, demo + "/main"):
                continue
            for w, source in sorted(graph[v]):
                if w == frame:
                    print(source + " includes " + frame + ".h; parts depend on records, not on the frame")
                    failures += 1
    for demo in DEMOS:
        for d, name in source_files(sys.argv[1], demo):
            with open(os.path.join(sys.argv[1], d, name), encoding="utf-8") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if not target.startswith("platform/"):
                    continue
                allowed = target.startswith(DEMO_MACHINE) and target not in DEMO_FORBIDDEN
                if name == "main.cpp" and target in DEMO_MAIN_ALLOWED:
                    allowed = True
                if not allowed:
                    print("%s/%s includes %s.h; the demos use the machine only (platform/machine/)"
                          % (d, name, target))
                    failures += 1
            for header in DEMO_FORBIDDEN_SYSTEM.findall(text):
                print("%s/%s includes <%s>; files, streams, threads and the window belong to the platform"
                      % (d, name, header))
                failures += 1
            if "getenv" in text:
                print("%s/%s reads the environment; that belongs to the platform" % (d, name))
                failures += 1
    for top in INTERFACE_ONLY:
        if not os.path.isdir(os.path.join(sys.argv[1], top)):
            continue
        for d, name in source_files(sys.argv[1], top):
            with open(os.path.join(sys.argv[1], d, name), encoding="utf-8") as f:
                text = f.read()
            if RECORD in INCLUDE.findall(text) or re.search(r'\bpc\(\)', text):
                print("%s/%s uses the machine's record (%s.h, pc()); backends and tools use "
                      "platform/machine/backend.h" % (d, name, RECORD))
                failures += 1
    if failures:
        return 1
    print("no include cycle between %d modules" % len(graph))
    return 0


if __name__ == "__main__":
    sys.exit(main())
