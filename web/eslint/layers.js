// The layers of the web UI, read from where each import leads (not from how its path is spelt):
//   the kit (src/shared, src/testing, src/test) <- features (src/features/<name>) <- the app shell
//   (src/App.tsx, src/AuthedApp.tsx, src/main.tsx, src/shell)
// The kit imports no feature and not the shell. A feature imports the kit and itself, never the
// shell and never another feature: what two features both need lives in the kit, and a screen
// made of two features is put together in the shell (which hands one to the other as a prop).
// The shell imports a feature only through its index.ts.
// A feature split into sub-areas (one folder per screen family, beside the feature's core/) keeps
// the same shape inside: a sub-area imports the kit, the feature's core and itself, and another
// sub-area only through that one's index.ts; the core imports no sub-area; no sub-area imports
// the top of its feature (its index.ts, pages and view), which puts the sub-areas together
// through their index.ts files. The sub-areas are floors: one imports only those below it (as
// eslint.config.js lists them, lowest first), a test excepted.
import { dirname, relative, resolve, sep } from 'node:path';

const SHELL_FILES = new Set(['App.tsx', 'App.test.tsx', 'AuthedApp.tsx', 'main.tsx']);

/**
 * Where a file under src/ belongs: { layer: 'kit' | 'feature' | 'shell' | null, feature?, face? }, and
 * for a file of a feature split into sub-areas (`subAreas`: feature name -> its sub-areas' folders)
 * also `area` (the sub-area's folder, or null at the top of the feature), `areaFace` (the
 * sub-area's index.ts, or the folder itself), `floor` (its place in the feature's list, lowest
 * first), `test` (a test file) and `stray` (a folder the feature does not name).
 */
export function placeOf(src, file, subAreas = {}) {
  const parts = relative(src, file).split(sep);
  if (parts[0] === '..' || parts.length === 0) return { layer: null };
  if (parts[0] === 'shared' || parts[0] === 'testing' || parts[0] === 'test') return { layer: 'kit' };
  if (parts[0] === 'features' && parts.length >= 2) {
    // features/<name> itself, or features/<name>/index(.ts), is the feature's face.
    const face = parts.length === 2 || (parts.length === 3 && /^index(\.tsx?)?$/.test(parts[2]));
    const place = { layer: 'feature', feature: parts[1], face };
    const areas = subAreas[parts[1]];
    if (!areas) return place;
    if (parts.length === 2) return { ...place, area: null };
    // features/<name>/<x>: a sub-area's folder when the feature names it, else a file at its top.
    const inFolder = parts.length >= 4 || areas.includes(parts[2]);
    if (!inFolder) return { ...place, area: null };
    const areaFace = parts.length === 3 || (parts.length === 4 && /^index(\.tsx?)?$/.test(parts[3]));
    const floor = areas.indexOf(parts[2]);
    return { ...place, area: parts[2], areaFace, stray: floor < 0, floor, test: /\.test\.[jt]sx?$/.test(parts[parts.length - 1]) };
  }
  if (parts[0] === 'shell' || (parts.length === 1 && (SHELL_FILES.has(parts[0]) || /^(App|AuthedApp|main)$/.test(parts[0])))) {
    return { layer: 'shell' };
  }
  return { layer: null };
}

/** Why an import between two files of one feature split into sub-areas breaks its shape, or null. */
function subAreaBreach(from, target) {
  if (from.area === undefined || target.area === undefined) return null;
  const at = (area) => `features/${from.feature}/${area}`;
  if (from.area === null) {
    if (target.area === null || target.area === 'core' || target.areaFace) return null;
    return `The top of features/${from.feature} imports its sub-areas only through their index.ts (${at(target.area)}).`;
  }
  if (target.area === null)
    return `${at(from.area)} may not import the top of features/${from.feature}: its index.ts, pages and view put the sub-areas together.`;
  if (target.area === from.area) return null;
  if (from.area === 'core') return `${at('core')} imports no sub-area (${at(target.area)}): it holds what the sub-areas share.`;
  if (target.area !== 'core' && !target.areaFace)
    return `${at(from.area)} may import ${at(target.area)} only through its index.ts: a sub-area imports the kit, the feature's core and itself.`;
  // No import back up: a circle between sub-areas would be a circle between their faces. A test
  // is imported by nothing, so it closes no circle.
  if (!from.test && !from.stray && !target.stray && target.floor > from.floor)
    return `${at(from.area)} may not import ${at(target.area)}, which sits above it (eslint.config.js lists the sub-areas lowest first).`;
  return null;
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
    if (target.layer === 'feature' && target.feature === from.feature) return subAreaBreach(from, target);
    if (target.layer !== 'feature') return null;
    return `features/${from.feature} may not import features/${target.feature}: a feature imports the kit and itself; what both need belongs in src/shared, and a composition of the two belongs in the shell.`;
  }
  if (from.layer === 'shell' && target.layer === 'feature' && !target.face)
    return `The app shell imports features/${target.feature} only through its index.ts.`;
  return null;
}

/** The rule `qx/layers`; `subAreas` names, per feature split into sub-areas, their folders. */
export function layersPlugin(src, { subAreas = {} } = {}) {
  const check = (context, node, spec) => {
    if (typeof spec !== 'string' || !spec.startsWith('.')) return;
    const file = context.filename ?? context.getFilename();
    const from = placeOf(src, file, subAreas);
    if (!from.layer) return;
    const why = breach(from, placeOf(src, resolve(dirname(file), spec.replace(/\?.*$/, '')), subAreas));
    if (why) context.report({ node, message: `${why} ('${spec}')` });
  };
  const rule = {
    meta: { type: 'problem', schema: [] },
    create(context) {
      const source = (node) => node.source && check(context, node.source, node.source.value);
      const file = context.filename ?? context.getFilename();
      const place = placeOf(src, file, subAreas);
      const whose = place.face === true ? "A feature's index.ts" : place.areaFace === true ? "A sub-area's index.ts" : null;
      return {
        // A face (a feature's index.ts or a sub-area's) only passes on what the modules behind it
        // export: the build counts on it (vite.config.ts treats every index.ts as free of side
        // effects).
        Program(node) {
          if (place.stray)
            context.report({
              node,
              message: `features/${place.feature}/${place.area} is not one of the sub-areas eslint.config.js names for features/${place.feature}.`,
            });
          if (!whose) return;
          for (const st of node.body) {
            const reexport = (st.type === 'ExportNamedDeclaration' && st.source) || st.type === 'ExportAllDeclaration';
            if (!reexport)
              context.report({
                node: st,
                message: `${whose} only re-exports (export … from './…'); code of its own goes in a module ${place.face ? 'of the feature' : 'of the sub-area'}.`,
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
