#!/usr/bin/env python3
"""The program's include graph, in floors.

Reads every .h and .cpp of the program (tests, fuzzers, benchmarks and the
test harness left out: they may include anything they test) and follows its
quoted #includes. A header and its .cpp are one unit. It then checks two
rules and fails (exit 1) on a break of either:

- no unit includes one that includes it back, directly or through others
  (the strongly connected components of the graph, by Tarjan's method);
- no subsystem includes one on a higher floor of the house:
  common and resources, then platform, log, settings and service, backup,
  app (settings and service sit side by side and take nothing of each
  other).

With --show it prints each subsystem's own floors: floor 0 holds the units
that include nothing else of their folder, floor n those whose highest
include within the folder is on floor n-1.

Usage: include-floors.py [--show] [source folder]
"""
import collections
import os
import re
import sys

FLOORS = {
    'common': 0, 'resources': 0,
    'platform': 1,
    'log': 2,
    'settings': 3, 'service': 3,
    'backup': 4,
    'app': 5,
}
LEFT_OUT = ('/tests/', '/bench/')
LEFT_OUT_TOPS = ('testing', 'fuzz', 'build', 'tools', 'installer', 'cmake')


def sources(root):
    found = {}
    for folder, dirs, names in os.walk(root):
        rel = os.path.relpath(folder, root)
        top = rel.split(os.sep)[0]
        if rel != '.' and (top.startswith('.') or top.startswith('build') or top in LEFT_OUT_TOPS):
            dirs[:] = []
            continue
        for name in names:
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')
            if any(part in '/' + path for part in LEFT_OUT):
                continue
            with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                found[path] = re.findall(r'^\s*#\s*include\s+"([^"]+)"', f.read(), re.M)
    return found


def unit(path):
    return re.sub(r'\.(h|cpp)$', '', path)


def subsystem(u):
    return u.split('/')[0] if '/' in u else ''


def cycles(graph):
    index, low, stack, on, found = {}, {}, [], set(), []
    counter = [0]
    sys.setrecursionlimit(100000)

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main(argv):
    show = '--show' in argv
    rest = [a for a in argv if a != '--show']
    root = rest[0] if rest else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    files = sources(root)
    graph = collections.defaultdict(set)
    for path, includes in files.items():
        u = unit(path)
        graph[u]
        for included in includes:
            if included in files and unit(included) != u:
                graph[u].add(unit(included))

    faults = []
    for component in cycles(graph):
        faults.append('includes each other: ' + ', '.join(component))
    for u in sorted(graph):
        here = subsystem(u)
        for v in sorted(graph[u]):
            there = subsystem(v)
            if here == there:
                continue
            if here not in FLOORS or there not in FLOORS:
                faults.append(f'{u} -> {v}: a folder with no floor')
            elif FLOORS[there] > FLOORS[here] or (FLOORS[there] == FLOORS[here] and there != here):
                faults.append(f'{u} -> {v}: {here} takes from {there}, which is not below it')

    if show:
        for name in sorted({subsystem(u) for u in graph}, key=lambda s: (FLOORS.get(s, 99), s)):
            units = sorted(u for u in graph if subsystem(u) == name)
            floor = {}

            def level(u, seen=()):
                if u not in floor:
                    inside = [v for v in graph[u] if subsystem(v) == name and v not in seen]
                    floor[u] = 1 + max((level(v, seen + (u,)) for v in inside), default=-1)
                return floor[u]

            for u in units:
                level(u)
            takes = sorted({subsystem(v) for u in units for v in graph[u]} - {name})
            print(f'{name} (floor {FLOORS.get(name, "?")} of the house; takes from: {", ".join(takes) or "nothing"})')
            for n in range(max(floor.values()) + 1):
                names = [u[len(name) + 1:] for u in units if floor[u] == n]
                print(f'  floor {n}: ' + ' '.join(names))
        print()

    units = len(graph)
    edges = sum(len(v) for v in graph.values())
    for fault in faults:
        print('FAULT ' + fault)
    print(f'{units} units, {edges} includes between them: '
          + ('no unit includes one that includes it back, and no subsystem takes from one above it'
             if not faults else f'{len(faults)} faults'))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
