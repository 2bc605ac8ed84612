#!/usr/bin/env python3
"""Lists co_await statements that GCC 12 compiles into heap corruption; exits 1 when it finds one.

GCC 12 destroys some temporaries of a co_await statement twice (or frees what it never built):
  - a braced temporary passed as a call argument: co_await f(Request{a, b}) or co_await f({a, b});
  - a conditional expression: co_await f(make(x ? a : std::optional(b)));
  - a co_await inside a braced initialiser: T t{a, co_await f()}.
Build the value into a named local first and pass it with std::move.
It also fails to build `if (co_await ...)` and miscompiles `switch (co_await ...)`: await into
a named local, then test it.
"""
import pathlib
import re
import sys

TYPE = r'(?:(?:[a-z_][a-z0-9_]*::)*[A-Z][A-Za-z0-9_]*(?:<[^;{}]*?>)?)'
BRACED_ARG = re.compile(r'[(,]\s*' + TYPE + r'?\s*\{\s*[^\s}]')
LAMBDA = re.compile(r'\]\s*(?:\([^;]*?\))?\s*(?:mutable\s*)?(?:->[^{;]*)?\{')
TERNARY = re.compile(r'\?[^:;?]*[^:]:[^:]')
# A braced initialiser opens right after its type or name (`Scope s{`, `Scope{`); a block opens after a space.
AWAIT_IN_BRACES = re.compile(r'[\w>]\{[^;{}]*\bco_await\b')
AWAIT_AS_CONDITION = re.compile(r'\b(?:if|switch)\s*\(\s*co_await\b')


def blank(m):
    return re.sub(r'[^\n]', ' ', m.group(0))


def scan(text):
    text = re.sub(r'//[^\n]*|/\*.*?\*/', blank, text, flags=re.S)
    text = re.sub(r'"(?:[^"\\\n]|\\.)*"', lambda m: '"' + ' ' * (len(m.group(0)) - 2) + '"', text)
    for m in re.finditer(r'\bco_await\b[^;]*;', text):
        stmt = LAMBDA.split(m.group(0), 1)[0]
        line = text.count('\n', 0, m.start()) + 1
        if BRACED_ARG.search(stmt):
            yield line, 'braced temporary passed in a co_await statement'
        if TERNARY.search(stmt):
            yield line, 'conditional expression in a co_await statement'
    for m in AWAIT_IN_BRACES.finditer(text):
        yield text.count('\n', 0, m.start()) + 1, 'co_await inside a braced initialiser'
    for m in AWAIT_AS_CONDITION.finditer(text):
        yield text.count('\n', 0, m.start()) + 1, 'co_await as an if or switch condition'


def main(roots):
    found = 0
    for root in roots:
        for path in sorted(pathlib.Path(root).rglob('*.cpp')):
            for line, what in scan(path.read_text(errors='replace')):
                print(f'{path}:{line}: {what}')
                found += 1
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:] or ['src']))
