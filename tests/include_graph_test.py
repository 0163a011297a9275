#!/usr/bin/env python3
"""Checks the include graph between modules of the project's own code.

A module is NAME.h with NAME.cpp in one directory, named DIR/NAME. Module A
depends on module B when A.h or A.cpp includes "DIR/B.h". The check fails
when the modules' dependencies form a cycle, or when a part of a demo
includes the demo's frame (only frame.cpp and main.cpp sit above it).

usage: include_graph_test.py SOURCE_ROOT
"""
import os
import re
import sys

DIRS = ["torvane", "vesk", "platform", "tools"]
DEMOS = ["torvane", "vesk"]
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
    if failures:
        return 1
    print("no include cycle between %d modules" % len(graph))
    return 0


if __name__ == "__main__":
    sys.exit(main())
