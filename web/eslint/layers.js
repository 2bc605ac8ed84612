// The layers of the web UI, read from where each import leads (not from how its path is spelt):
//   the kit (src/shared, src/testing, src/test) <- features (src/features/<name>) <- the app shell
//   (src/App.tsx, src/AuthedApp.tsx, src/main.tsx, src/shell)
// The kit imports no feature and not the shell. A feature imports the kit and itself, never the
// shell and never another feature: what two features both need lives in the kit, and a screen
// made of two features is put together in the shell (which hands one to the other as a prop).
// The shell imports a feature only through its index.ts.
import { dirname, relative, resolve, sep } from 'node:path';

const SHELL_FILES = new Set(['App.tsx', 'App.test.tsx', 'AuthedApp.tsx', 'main.tsx']);

/** Where a file under src/ belongs: { layer: 'kit' | 'feature' | 'shell' | null, feature?, face? }. */
export function placeOf(src, file) {
  const parts = relative(src, file).split(sep);
  if (parts[0] === '..' || parts.length === 0) return { layer: null };
  if (parts[0] === 'shared' || parts[0] === 'testing' || parts[0] === 'test') return { layer: 'kit' };
  if (parts[0] === 'features' && parts.length >= 2) {
    // features/<name> itself, or features/<name>/index(.ts), is the feature's face.
    const face = parts.length === 2 || (parts.length === 3 && /^index(\.tsx?)?$/.test(parts[2]));
    return { layer: 'feature', feature: parts[1], face };
  }
  if (parts[0] === 'shell' || (parts.length === 1 && (SHELL_FILES.has(parts[0]) || /^(App|AuthedApp|main)$/.test(parts[0])))) {
    return { layer: 'shell' };
  }
  return { layer: null };
}

/** Why importing `target` from `from` breaks the layers, or null when it does not. */
export function breach(from, target) {
  if (from.layer === 'kit') {
    if (target.layer === 'feature') return 'The kit (shared, testing) imports no feature.';
    if (target.layer === 'shell') return 'The kit (shared, testing) does not import the app shell.';
    return null;
  }
  if (from.layer === 'feature') {
    if (target.layer === 'shell') return 'Features do not import the app shell.';
    if (target.layer !== 'feature' || target.feature === from.feature) return null;
    return `features/${from.feature} may not import features/${target.feature}: a feature imports the kit and itself; what both need belongs in src/shared, and a composition of the two belongs in the shell.`;
  }
  if (from.layer === 'shell' && target.layer === 'feature' && !target.face)
    return `The app shell imports features/${target.feature} only through its index.ts.`;
  return null;
}

export function layersPlugin(src) {
  const check = (context, node, spec) => {
    if (typeof spec !== 'string' || !spec.startsWith('.')) return;
    const file = context.filename ?? context.getFilename();
    const from = placeOf(src, file);
    if (!from.layer) return;
    const why = breach(from, placeOf(src, resolve(dirname(file), spec.replace(/\?.*$/, ''))));
    if (why) context.report({ node, message: `${why} ('${spec}')` });
  };
  const rule = {
    meta: { type: 'problem', schema: [] },
    create(context) {
      const source = (node) => node.source && check(context, node.source, node.source.value);
      const file = context.filename ?? context.getFilename();
      const face = placeOf(src, file).face === true;
      return {
        // A face only passes on what the feature's own modules export: the build counts on it
        // (vite.config.ts treats every index.ts as free of side effects).
        Program(node) {
          if (!face) return;
          for (const st of node.body) {
            const reexport = (st.type === 'ExportNamedDeclaration' && st.source) || st.type === 'ExportAllDeclaration';
            if (!reexport)
              context.report({
                node: st,
                message: "A feature's index.ts only re-exports (export … from './…'); code of its own goes in a module of the feature.",
              });
          }
        },
        ImportDeclaration: source,
        ExportNamedDeclaration: source,
        ExportAllDeclaration: source,
        ImportExpression: (node) => node.source.type === 'Literal' && check(context, node.source, node.source.value),
        // vi.mock('…') names a module as surely as an import does.
        CallExpression(node) {
          const c = node.callee;
          if (c.type !== 'MemberExpression' || c.object.name !== 'vi' || !['mock', 'doMock', 'importActual'].includes(c.property.name))
            return;
          const a = node.arguments[0];
          if (a?.type === 'Literal') check(context, a, a.value);
        },
      };
    },
  };
  return { rules: { layers: rule } };
}
