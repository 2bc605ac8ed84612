// Measures how the web features lean on each other: every import (static, re-export, dynamic,
// or a test's vi.mock) read from web/src and resolved to a file. Prints the imports from a file
// of features/X to a file of features/Y (split into those through Y's index.ts and those into
// its inside), the folder-to-folder edges, the app shell's imports of a feature's inside, the circles between features, the circles between
// files, and the kit's imports of features. `--list` names each cross-feature import.
// The lint (eslint.config.js) enforces the rule; this prints the figures behind it.
//   node scripts/feature-imports.mjs [--list]
import { readFileSync, readdirSync, statSync, existsSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const src = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'src');
const list = process.argv.includes('--list');

function walk(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) walk(p, out);
    else if (/\.(ts|tsx)$/.test(name)) out.push(p);
  }
  return out;
}

const SPEC = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+|\bvi\.mock\s*\(\s*)['"]([^'"]+)['"]/g;

function resolveSpec(from, spec) {
  if (!spec.startsWith('.')) return null;
  const base = resolve(dirname(from), spec);
  for (const c of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    if (existsSync(c) && statSync(c).isFile()) return c;
  }
  return null;
}

/** 'features/<name>' for a feature file, 'shared' or 'testing' for the kit, 'shell' otherwise. */
function unitOf(file) {
  const parts = relative(src, file).split('/');
  if (parts[0] === 'features') return `features/${parts[1]}`;
  if (parts[0] === 'shared' || parts[0] === 'testing' || parts[0] === 'test') return 'kit';
  return 'shell';
}
const isFace = (file) => /\/features\/[^/]+\/index\.tsx?$/.test(file);

const files = walk(src);
const fileEdges = new Map(); // file -> Set(file)
const cross = []; // {from, to, face}
const kitToFeature = [];
const shellInside = []; // the shell's imports of a feature's inside, not its index.ts
const unitEdges = new Map(); // unit -> Set(unit)
for (const f of files) {
  const text = readFileSync(f, 'utf8');
  const targets = new Set();
  for (const m of text.matchAll(SPEC)) {
    const to = resolveSpec(f, m[1]);
    if (to) targets.add(to);
  }
  fileEdges.set(f, targets);
  const uf = unitOf(f);
  for (const to of targets) {
    const ut = unitOf(to);
    if (uf.startsWith('features/') && ut.startsWith('features/') && uf !== ut) {
      cross.push({ from: f, to, face: isFace(to) });
      if (!unitEdges.has(uf)) unitEdges.set(uf, new Set());
      unitEdges.get(uf).add(ut);
    }
    if (uf === 'kit' && ut.startsWith('features/')) kitToFeature.push({ from: f, to });
    if (uf === 'shell' && ut.startsWith('features/') && !isFace(to)) shellInside.push({ from: f, to });
  }
}

// Strongly connected parts (Tarjan) of a graph given as Map(node -> Set(node)).
function circles(graph) {
  let index = 0;
  const idx = new Map(),
    low = new Map(),
    on = new Set(),
    stack = [],
    out = [];
  const visit = (v) => {
    idx.set(v, index);
    low.set(v, index);
    index++;
    stack.push(v);
    on.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!idx.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (on.has(w)) low.set(v, Math.min(low.get(v), idx.get(w)));
    }
    if (low.get(v) === idx.get(v)) {
      const part = [];
      let w;
      do {
        w = stack.pop();
        on.delete(w);
        part.push(w);
      } while (w !== v);
      if (part.length > 1) out.push(part);
    }
  };
  for (const v of graph.keys()) if (!idx.has(v)) visit(v);
  return out;
}

const rel = (f) => relative(src, f);
const inside = cross.filter((c) => !c.face);
const edgeCount = [...unitEdges.values()].reduce((n, s) => n + s.size, 0);
const featureCircles = circles(unitEdges);
const mutual = [];
for (const [a, tos] of unitEdges) for (const b of tos) if (a < b && unitEdges.get(b)?.has(a)) mutual.push(`${a} <-> ${b}`);
const fileCircles = circles(fileEdges);

console.log(
  `cross-feature imports: ${cross.length} (${inside.length} into another feature's inside, ${cross.length - inside.length} through an index.ts)`,
);
console.log(`files importing another feature: ${new Set(cross.map((c) => c.from)).size}`);
console.log(`feature-to-feature edges: ${edgeCount}`);
console.log(`feature circles: ${featureCircles.length}${featureCircles.map((c) => `\n  ${c.sort().join(', ')}`).join('')}`);
console.log(`feature pairs importing each other: ${mutual.length}${mutual.map((m) => `\n  ${m}`).join('')}`);
console.log(`file circles: ${fileCircles.length}${fileCircles.map((c) => `\n  ${c.map(rel).sort().join(' <-> ')}`).join('')}`);
console.log(`kit imports of features: ${kitToFeature.length}`);
console.log(`shell imports of a feature's inside: ${shellInside.length}`);
if (list)
  for (const c of [...cross, ...kitToFeature, ...shellInside])
    console.log(`  ${rel(c.from)} -> ${rel(c.to)}${isFace(c.to) ? ' (index)' : ''}`);
