#!/usr/bin/env python3
"""Lists the sources a batched (QX_UNITY) build compiles on their own: cmake/unity_apart.cmake.

A batch is one translation unit, so two sources of one target that each define the same
file-local name (in an anonymous namespace, or static) cannot share one. This reads a configured
batched build folder's compile commands, finds every target's file-local names with ctags, and
picks, for each target, the fewest sources whose removal leaves no name defined twice (macros a
source defines count too, since they reach the sources after it). Run it after adding a source
whose batch fails with "redefinition" or "ambiguous":

    cmake -S . -B build-unity -G Ninja -DQX_UNITY=ON && python3 scripts/unity_apart.py build-unity
"""
import collections
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GTEST_MACROS = ('TEST', 'TEST_F', 'TEST_P', 'TYPED_TEST', 'INSTANTIATE_TEST_SUITE_P')


def target_sources(build):
    """target -> its sources, batched or not, for the targets built in batches."""
    sources = collections.defaultdict(set)
    batched = set()
    for entry in json.load(open(os.path.join(build, 'compile_commands.json'))):
        out = entry.get('output') or re.search(r' -o (\S+)', entry['command']).group(1)
        m = re.search(r'CMakeFiles/([^/]+)\.dir/', out)
        if not m:
            continue
        target, file = m.group(1), entry['file']
        if '/qx_unity/' in file:
            batched.add(target)
            for line in open(file):
                inc = re.match(r'#include "(.+)"', line)
                if inc:  # batches name their sources relative to src/
                    sources[target].add(os.path.join(ROOT, 'src', inc.group(1)))
        elif file.endswith('.cpp') and '/cmake/pch/' not in file:
            sources[target].add(file)
    return {t: sorted(s) for t, s in sources.items() if t in batched}


def file_local_names(path):
    out = subprocess.run(['ctags', '-f', '-', '--fields=+sKZ', '--c++-kinds=cfgsuvtd',
                          '--language-force=C++', path], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        cols = line.split('\t')
        name, kind = cols[0], cols[3] if len(cols) > 3 else ''
        fields = [c.split(':', 1) for c in cols[4:]]
        scope = next((v for k, v in fields if k == 'scope'), '')
        if kind == 'macro':
            names.add(('#define', name))
        elif name in GTEST_MACROS:
            continue
        elif scope.startswith('namespace:') and '__anon' in scope:
            names.add(('anon', name))
        elif (scope == '' or scope.startswith('namespace:')) and any(k == 'file' for k, _ in fields) \
                and kind in ('function', 'variable'):
            names.add(('anon', name))
    return names


TOP_TYPE = re.compile(r'^(?:template <[^>]*> )?(?:struct|class|union|enum(?: class)?) (\w+)')
TOP_ALIAS = re.compile(r'^(?:template <[^>]*> )?using (\w+) =')
TOP_NAME = re.compile(r'(\w+|operator\S+?)\s*(?:\(|=|\{|\[|;)')


def anonymous_top_level(path):
    """Names defined at the top level of the file's anonymous namespaces, read off the
    formatted text (every top-level line starts at column 0): ctags misses some templates."""
    names = set()
    depth_in = False
    for line in open(path, errors='replace'):
        if re.match(r'^namespace \{', line):
            depth_in = True
            continue
        if depth_in and re.match(r'^\}\s*// namespace\s*$', line):
            depth_in = False
            continue
        if not depth_in or not line[:1].strip() or line.startswith(('}', '//', '#', ')', '{')):
            continue
        text = line.strip()
        if re.match(r'^template <.*>$', text):
            continue  # the name is on the next line
        if text.startswith(('namespace ', 'static_assert', 'friend ')):
            continue
        if text.startswith('using ') and not TOP_ALIAS.match(text):
            # A using-declaration may be repeated, but two of one name from two places clash.
            m = re.match(r'^using ((?:\w+::)+)(\w+);', text)
            if m and not text.startswith('using namespace'):
                names.add(('anon', m.group(2), m.group(1)))
            continue
        m = TOP_TYPE.match(text) or TOP_ALIAS.match(text)
        if m:
            names.add(('anon', m.group(1)))
            continue
        m = TOP_NAME.search(text)
        if m and m.group(1) not in ('if', 'for', 'while', 'return', 'switch', 'sizeof', 'decltype') \
                and m.group(1) not in GTEST_MACROS and not m.group(1).startswith(('TEST', 'INSTANTIATE')):
            names.add(('anon', m.group(1)))
    return names


def apart(sources):
    """The fewest sources to leave out so that no file-local name is defined twice (greedy)."""
    # name -> [(source, what it names)]: a definition names something of its own source, a
    # using-declaration what it brings in; two sources clash on a name they give two meanings.
    owners = collections.defaultdict(list)
    for src in sources:
        for name in file_local_names(src) | anonymous_top_level(src):
            owners[name[:2]].append((src, name[2] if len(name) > 2 else src))
    edges = {(a, b) for uses in owners.values() for i, (a, ma) in enumerate(uses)
             for b, mb in uses[i + 1:] if ma != mb and a != b}
    # A source that defines a macro is left out too, whoever else defines it: it would reach the rest.
    out = {uses[0][0] for (kind, _), uses in owners.items() if kind == '#define'}
    edges = {e for e in edges if e[0] not in out and e[1] not in out}
    while edges:
        degree = collections.Counter(f for e in edges for f in e)
        worst = max(sorted(degree), key=lambda f: degree[f])
        out.add(worst)
        edges = {e for e in edges if worst not in e}
    return sorted(out)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else 'build-unity'
    root = ROOT
    lines = []
    for target, sources in sorted(target_sources(build).items()):
        for src in apart(sources):
            lines.append(f'  {os.path.relpath(src, root)}  # {target}')
    with open(os.path.join(root, 'cmake', 'unity_apart.cmake'), 'w') as f:
        f.write('# Written by scripts/unity_apart.py: the sources a batched build compiles on their own,\n'
                '# since a file-local name of theirs repeats one of another source of their target.\n'
                'set(QX_UNITY_APART\n' + '\n'.join(lines) + '\n)\n')
    print(f'{len(lines)} sources compiled apart')


if __name__ == '__main__':
    main()
