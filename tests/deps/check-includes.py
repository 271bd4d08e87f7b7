#!/usr/bin/env python3
"""Every include of a project header must follow a declared link.

    check-includes.py MODULE_GRAPH SOURCE_ROOT

MODULE_GRAPH is the file the configure step writes (cmake/MurmelModules.cmake): one line per
target with its folder, sources, links and interface links. A header belongs to the library that
lists it or its .cpp; a header without either belongs to the one library whose sources sit in its
folder (helpers under tests/ belong to none). For each target (libraries, programs, tests), every #include "folder/..." of its sources
(and of the headers beside its .cpp files) that names another library's header must name one the
target links, directly or through the interface links of what it links. Headers must not include
each other in a circle, and forbidden-includes.txt beside this script names units that must not
include another's header at all (one needs only a declaration of the other).
Prints each undeclared use and each circle, and exits 1 when there is any.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
HEADER_EXT = ('.h', '.hpp')
SOURCE_EXT = ('.cpp', '.cc', '.c') + HEADER_EXT
LIBRARY_TYPES = {'STATIC_LIBRARY', 'SHARED_LIBRARY', 'MODULE_LIBRARY', 'OBJECT_LIBRARY',
                 'INTERFACE_LIBRARY'}


def split(field):
    return [x for x in field.split('|') if x] if field else []


def read_graph(path):
    targets = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line:
                continue
            fields = (line.split('\t') + [''] * 6)[:6]
            name, kind, folder, sources, links, interface = fields
            targets[name] = {
                'type': kind,
                'folder': folder,
                'sources': [s for s in split(sources) if not os.path.isabs(s)
                            and not s.startswith('..')],
                'links': split(links),
                'interface': split(interface),
            }
    return targets


def owners(targets, root):
    """Header path (from the source root) -> owning library."""
    by_stem = {}
    by_folder = {}
    for name, t in targets.items():
        # Libraries of the tests (stand-ins loaded at run time) own no headers: the helpers in
        # tests/ are shared by path.
        if t['type'] not in LIBRARY_TYPES or t['folder'].split('/')[0] == 'tests':
            continue
        for s in t['sources']:
            stem, ext = os.path.splitext(s)
            if ext in SOURCE_EXT:
                by_stem.setdefault(stem, set()).add(name)
                by_folder.setdefault(os.path.dirname(s), set()).add(name)
    result = {}
    for folder, libs in by_folder.items():
        for entry in os.listdir(os.path.join(root, folder)):
            if not entry.endswith(HEADER_EXT):
                continue
            header = os.path.join(folder, entry) if folder else entry
            stem = os.path.splitext(header)[0]
            if stem in by_stem:
                result[header] = by_stem[stem]
            elif len(libs) == 1:
                result[header] = libs
    return result


def reachable(targets, name):
    """The libraries whose headers name may include: itself, what it links, and what those
    pass on through their interface links."""
    seen = {name}
    t = targets[name]
    stack = list(t['interface'] if t['type'] == 'INTERFACE_LIBRARY' else t['links'])
    while stack:
        dep = stack.pop()
        if dep in seen or dep not in targets:
            continue
        seen.add(dep)
        stack.extend(targets[dep]['interface'])
    return seen


def files_of(t, root):
    files = set(t['sources'])
    for s in t['sources']:
        stem, ext = os.path.splitext(s)
        if ext in ('.cpp', '.cc', '.c'):
            for h in HEADER_EXT:
                if os.path.exists(os.path.join(root, stem + h)):
                    files.add(stem + h)
    return sorted(f for f in files if f.endswith(SOURCE_EXT))


def header_cycles(root, headers):
    """The circles among the project's headers, each as the list of headers around it."""
    edges = {}
    for header in headers:
        full = os.path.join(root, header)
        if os.path.exists(full):
            with open(full, encoding='utf-8', errors='replace') as f:
                edges[header] = sorted({os.path.normpath(i) for i in INCLUDE.findall(f.read())}
                                       & headers)
    cycles, state = [], {}  # state: 1 on the path, 2 done

    def visit(node, path):
        state[node] = 1
        path.append(node)
        for nxt in edges.get(node, []):
            if state.get(nxt) == 1:
                cycles.append(path[path.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt, path)
        path.pop()
        state[node] = 2

    for header in sorted(edges):
        if header not in state:
            visit(header, [])
    return cycles


def forbidden_includes(root, rules_path):
    """The rules of RULES_PATH ("UNIT -> OTHER  # why": neither UNIT.h nor UNIT.cpp includes
    OTHER.h) that a source breaks, as messages."""
    broken = []
    with open(rules_path, encoding='utf-8') as f:
        for line in f:
            rule = line.split('#', 1)[0].strip()
            if not rule:
                continue
            unit, other = (part.strip() for part in rule.split('->'))
            for ext in HEADER_EXT + ('.cpp',):
                path = unit + ext
                full = os.path.join(root, path)
                if not os.path.exists(full):
                    continue
                with open(full, encoding='utf-8', errors='replace') as source:
                    if other + '.h' in (os.path.normpath(i) for i in INCLUDE.findall(source.read())):
                        broken.append(f'{path}: includes "{other}.h", which {rules_path} forbids '
                                      f'({line.strip()})')
    return broken


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    targets = read_graph(sys.argv[1])
    root = sys.argv[2]
    owner = owners(targets, root)
    if not owner:
        print('no library headers found: is the module graph empty?', file=sys.stderr)
        return 2
    problems = []
    checked = 0
    for name, t in sorted(targets.items()):
        allowed = reachable(targets, name)
        for path in files_of(t, root):
            full = os.path.join(root, path)
            if not os.path.exists(full):
                continue
            with open(full, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                if '/' not in included:
                    continue  # beside the file itself
                libs = owner.get(os.path.normpath(included))
                if libs is None:
                    continue  # a test helper or a header of no library
                checked += 1
                if not libs & allowed:
                    problems.append(f'{path}: includes "{included}" of {"/".join(sorted(libs))}, '
                                    f'which {name} does not link')
    cycles = header_cycles(root, set(owner))
    problems += forbidden_includes(root, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                      'forbidden-includes.txt'))
    for p in problems:
        print(p)
    for c in cycles:
        print('headers include each other: ' + ' -> '.join(c))
    print(f'{checked} includes of library headers checked, {len(problems)} undeclared or forbidden, '
          f'{len(cycles)} circles')
    return 1 if problems or cycles else 0


if __name__ == '__main__':
    sys.exit(main())
