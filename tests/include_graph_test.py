#!/usr/bin/env python3
"""Checks the include graph between modules of the project's own code.

A module is NAME.h with NAME.cpp in one directory, named DIR/NAME. Module A
depends on module B when A.h or A.cpp includes "DIR/B.h". The check fails
when the modules' dependencies form a cycle, when a part of a demo
includes the demo's frame (only frame.cpp and main.cpp sit above it), or
when a demo reaches past the platform's services: a backend's header, or
a system header for files, streams, threads or the window.

usage: include_graph_test.py SOURCE_ROOT
"""
import os
import re
import sys

DIRS = ["torvane", "vesk", "platform", "tools"]
DEMOS = ["torvane", "vesk"]
# What the demos never see: the platform's insides and backends, and the
# system's files, streams, threads and window.
DEMO_FORBIDDEN = {"platform/state", "platform/headless", "platform/handover", "platform/sdl_window",
                  "platform/image_files", "platform/picture"}
DEMO_FORBIDDEN_SYSTEM = re.compile(
    r'^\s*#\s*include\s+<(cstdio|stdio\.h|fstream|iostream|ostream|istream|sstream|filesystem|thread|'
    r'mutex|atomic|condition_variable|future|chrono|unistd\.h|SDL[^>]*)>', re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/([A-Za-z0-9_]+)\.h"', re.M)


def read_graph(root):
    graph = {}
    for d in DIRS:
        path = os.path.join(root, d)
        for name in sorted(os.listdir(path)):
            stem, ext = os.path.splitext(name)
            if ext not in (".h", ".cpp"):
                continue
            module = d + "/" + stem
            deps = graph.setdefault(module, set())
            with open(os.path.join(path, name), encoding="utf-8") as f:
                for inc_dir, inc_stem in INCLUDE.findall(f.read()):
                    if inc_dir not in DIRS:
                        continue
                    target = inc_dir + "/" + inc_stem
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
        path = os.path.join(sys.argv[1], demo)
        for name in sorted(os.listdir(path)):
            if os.path.splitext(name)[1] not in (".h", ".cpp"):
                continue
            with open(os.path.join(path, name), encoding="utf-8") as f:
                text = f.read()
            for inc_dir, inc_stem in INCLUDE.findall(text):
                if inc_dir + "/" + inc_stem in DEMO_FORBIDDEN:
                    print("%s/%s includes %s/%s.h; the demos use the platform's services only"
                          % (demo, name, inc_dir, inc_stem))
                    failures += 1
            for header in DEMO_FORBIDDEN_SYSTEM.findall(text):
                print("%s/%s includes <%s>; files, streams, threads and the window belong to the platform"
                      % (demo, name, header))
                failures += 1
            if "getenv" in text:
                print("%s/%s reads the environment; that belongs to the platform" % (demo, name))
                failures += 1
    if failures:
        return 1
    print("no include cycle between %d modules" % len(graph))
    return 0


if __name__ == "__main__":
    sys.exit(main())
