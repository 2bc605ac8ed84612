#!/usr/bin/env python3
"""Checks which layer of src/ may include which; exits 1 and names each include that breaks it.

Includes are rooted at src/ ("adapters/tally/x.hpp"), so the compiler cannot keep the layers
apart; this check does. The direction:
  common <- http, telemetry <- ports <- one adapter <- application <- desktop
An adapter includes no other adapter; application and ports never include the HTTP client
(http/), which only adapters and the composition root use. Only test code (a *_test.cpp file, a test fixture or
test support header) may include testing/, and application tests may include adapters to build
the real thing under test. The fakes in testing/ stand apart: common, ports and testing only.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LAYERS = ('common', 'http', 'telemetry', 'ports', 'adapters', 'application', 'desktop', 'testing')


def unit(parts):
    """The layer a path under src/ belongs to: 'adapters/<name>' for an adapter, else its
    first folder."""
    if parts[0] == 'adapters' and len(parts) > 2:
        return 'adapters/' + parts[1]
    return parts[0]


def is_test(path):
    name = path.name
    return name.endswith('_test.cpp') or 'fixture' in name or name.startswith('test_support')


def allowed(src, dst, test):
    if dst == src:
        return True
    if dst == 'testing':
        return test or src == 'testing'
    if src == 'common':
        return False
    if src in ('http', 'telemetry'):
        return dst == 'common'
    if src == 'ports':
        return dst == 'common'
    if src == 'testing':
        return dst in ('common', 'http', 'ports')
    if src.startswith('adapters/'):
        return dst in ('common', 'http', 'telemetry', 'ports')
    if src == 'application':
        if dst in ('common', 'telemetry', 'ports'):
            return True
        return test and dst.startswith('adapters/')
    return src == 'desktop'


def main(root):
    root = pathlib.Path(root)
    bad = []
    for path in sorted(root.rglob('*')):
        if path.suffix not in ('.cpp', '.hpp', '.h', '.cc') or not path.is_file():
            continue
        rel = path.relative_to(root).parts
        if rel[0] not in LAYERS:
            continue
        src = unit(rel)
        text = path.read_text(errors='replace')
        for m in INCLUDE.finditer(text):
            target = m.group(1).split('/')
            if target[0] not in LAYERS or len(target) < 2:
                continue
            dst = unit(target)
            if not allowed(src, dst, is_test(path)):
                line = text.count('\n', 0, m.start()) + 1
                bad.append(f'{path}:{line}: {src} may not include "{m.group(1)}"')
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else 'src'))
