// Every command the web UI names must be a row of the program's command table. The commands the
// program does not answer yet are listed once, below; a name leaves the list when its row lands.
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { expect, test } from 'vitest';

const NOT_BUILT_YET: string[] = [];

const src = resolve(__dirname, '../..');
const table = readFileSync(resolve(src, '../../src/desktop/ipc/commands.def'), 'utf8');

function commandRows(def: string): Set<string> {
  const rows = new Set<string>();
  for (const line of def.split('\n')) {
    const m = /^\s*QX_(?:INLINE|TASK)_COMMAND\(\s*([a-z0-9_]+)\s*,/.exec(line);
    if (m) rows.add(m[1]);
  }
  return rows;
}

/** The command names a source text passes to the command client. */
function namedCommands(text: string): string[] {
  const out: string[] = [];
  for (const m of text.matchAll(/\binvoke(?:Raw)?\s*(?:<[^()]*?>)?\(\s*['"`]([a-z0-9_]+)['"`]/g)) out.push(m[1]);
  return out;
}

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return e.name === 'testing' || e.name === 'test' ? [] : sources(p);
    return /\.(ts|tsx)$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [p] : [];
  });
}

test('the name readers see rows, generics and every quoting', () => {
  expect([
    ...commandRows(
      'QX_INLINE_COMMAND(app_info, app)\n// QX_TASK_COMMAND(x, y)\n  QX_TASK_COMMAND(tally_link_status, tally, "", false, false)',
    ),
  ]).toEqual(['app_info', 'tally_link_status']);
  expect(
    namedCommands(`invoke('a_b'); invoke<Foo<Bar>[]>("c_d", {}); invokeRaw(\`e\`, x); hostInvoke('plugin:window|x'); invoker('no')`),
  ).toEqual(['a_b', 'c_d', 'e']);
});

test('every command the web UI names is in the command table, save the ones not built yet', () => {
  const rows = commandRows(table);
  expect(rows.size).toBeGreaterThan(20);
  const named = new Set(sources(src).flatMap((f) => namedCommands(readFileSync(f, 'utf8'))));
  const missing = [...named].filter((n) => !rows.has(n) && !NOT_BUILT_YET.includes(n)).sort();
  expect(missing, 'named by the web UI but not in commands.def').toEqual([]);
  // The list only shrinks: a name whose row has landed, or that no screen names, leaves it.
  expect(
    NOT_BUILT_YET.filter((n) => rows.has(n)),
    'now in commands.def: drop from the list',
  ).toEqual([]);
  expect(
    NOT_BUILT_YET.filter((n) => !named.has(n)),
    'no longer named: drop from the list',
  ).toEqual([]);
});

test('screens reach commands only through the typed helpers', () => {
  const helpers = new Set([resolve(src, 'shared/lib/commands.ts'), resolve(src, 'shared/lib/ipc.ts')]);
  const outside = sources(src).filter((f) => !helpers.has(f) && namedCommands(readFileSync(f, 'utf8')).length > 0);
  expect(outside.map((f) => f.slice(src.length + 1))).toEqual([]);
});
