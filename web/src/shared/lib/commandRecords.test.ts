// Every record the web UI sends to a command is named as the program reads it. The member names
// come from the program's own readers: each command's wrapper (src/desktop/ipc, `cmd_<name>`)
// says which record type an argument is read as, and that type's `json_record` table lists the
// members it reads (with their aliases), nested records included. The web's side is what the
// TypeScript compiler makes of the command client: the type of each argument it hands to a
// command, and at every call of a client method, the type of what the screen passes. A member the
// web sends that the reader does not read is dropped by the program without a word, so it fails
// here.
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import ts from 'typescript';
import { expect, test } from 'vitest';

// Members sent under a name the program does not read, whose mend is on its way: listed once, as
// "<command> <argument>.<member>"; an entry leaves the list when the web sends the right name.
const NOT_RENAMED_YET: string[] = [];

const web = resolve(__dirname, '../../..');
const repo = resolve(web, '..');

// ---- The program's readers

interface NativeField {
  names: string[]; // the key and its aliases
  nested: string | null; // the record type the member is read as, if any
}
interface NativeRecord {
  fields: NativeField[];
}
/** A command argument read as a record: the record's type name. */
type NativeArgs = Map<string, string>;

function cppFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return e.name === 'testing' ? [] : cppFiles(p);
    return /\.(hpp|cpp)$/.test(e.name) && !/_test\.cpp$/.test(e.name) ? [p] : [];
  });
}

const stripComments = (text: string) => text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/[^\n]*/g, '');
const lastName = (qualified: string) => qualified.split('::').at(-1)!.trim();

/** The text of the brace block that opens at or after `from`. */
function block(text: string, from: number): string {
  const open = text.indexOf('{', from);
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === '{') depth++;
    else if (text[i] === '}' && --depth === 0) return text.slice(open + 1, i);
  }
  return text.slice(open + 1);
}

/** Each record's fields as its `json_record` table declares them; a member's nested record is
 *  found from its declaration in the struct. */
export function nativeRecords(sources: string[]): Map<string, NativeRecord> {
  const texts = sources.map(stripComments);
  const tables = new Map<string, Array<{ names: string[]; member: string }>>();
  for (const t of texts) {
    for (const m of t.matchAll(/json_record\(\s*const\s+([\w:]+)\s*\*\s*\)\s*\{/g)) {
      const body = block(t, m.index! + m[0].length - 1);
      const fields: Array<{ names: string[]; member: string }> = [];
      for (const f of body.matchAll(/\bfield\(\s*"([^"]+)"\s*,\s*&[\w:]+::(\w+)\s*\)((?:\s*\.\w+\([^()]*\))*)/g)) {
        const aliases = [...f[3].matchAll(/\.alias\(\s*"([^"]+)"\s*\)/g)].map((a) => a[1]);
        fields.push({ names: [f[1], ...aliases], member: f[2] });
      }
      tables.set(lastName(m[1]), fields);
    }
  }
  const memberType = (record: string, member: string): string | null => {
    for (const t of texts) {
      for (const s of t.matchAll(new RegExp(`\\b(?:struct|class)\\s+${record}\\b[^;{]*\\{`, 'g'))) {
        const body = block(t, s.index! + s[0].length - 1);
        const decl = new RegExp(`(?:^|[;{}])\\s*([^;{}]*?)\\s*\\b${member}\\s*(?:=[^;]*|\\{[^;]*\\})?;`, 'm').exec(body);
        if (decl) return decl[1];
      }
    }
    return null;
  };
  // A type with a reader of its own (a Codec written by hand): the names its read compares.
  for (const t of texts) {
    for (const m of t.matchAll(/\bCodec<\s*([\w:]+)\s*>::read\s*\([^)]*\)\s*\{/g)) {
      const name = lastName(m[1]);
      if (tables.has(name)) continue;
      // The read and the helpers it calls beside it: every name-like text of that file.
      const names = new Set([...t.matchAll(/"([a-z][a-z0-9_]*)"/g)].map((x) => x[1]));
      tables.set(
        name,
        [...names].map((n) => ({ names: [n], member: '' })),
      );
    }
  }
  const out = new Map<string, NativeRecord>();
  for (const [name, fields] of tables) {
    out.set(name, {
      fields: fields.map((f) => {
        const type = (f.member && memberType(name, f.member)) || '';
        const nested = [...type.matchAll(/[A-Za-z_]\w*/g)].map((x) => x[0]).find((id) => tables.has(id)) ?? null;
        return { names: f.names, nested };
      }),
    });
  }
  return out;
}

/** For each command, its arguments read as a record (key -> record type), from `cmd_<name>` and
 *  the helpers it hands its call to in the same file. */
export function nativeCommandArgs(
  wrapperFiles: string[],
  records: Map<string, unknown>,
  allSources: string[] = [],
): Map<string, NativeArgs> {
  const out = new Map<string, NativeArgs>();
  const everywhere = allSources.map(stripComments);
  // The record a function reads a JSON value as (`read_value<T>` on its parameter).
  const readsAs = (fn: string): string | null => {
    for (const t of everywhere) {
      for (const d of t.matchAll(new RegExp(`\\b${fn}\\s*\\(\\s*const\\s+(?:qx::)?Json\\s*&\\s*\\w*\\s*\\)\\s*\\{`, 'g'))) {
        for (const r of block(t, d.index! + d[0].length - 1).matchAll(/read_value<\s*([\w:]+)\s*>/g))
          if (records.has(lastName(r[1]))) return lastName(r[1]);
      }
    }
    return null;
  };
  for (const raw of wrapperFiles) {
    const t = stripComments(raw);
    const bodyOf = (fn: string): string | null => {
      const m = new RegExp(`\\b${fn}\\s*\\([^;{)]*CommandCall\\s*&[^;{]*\\)\\s*\\{`).exec(t);
      return m ? block(t, m.index + m[0].length - 1) : null;
    };
    for (const m of t.matchAll(/\bcmd_(\w+)\s*\(\s*CommandCall\s*&\s*\w+\s*\)\s*\{/g)) {
      const args: NativeArgs = new Map();
      const seen = new Set<string>();
      const visit = (body: string, depth: number) => {
        for (const r of body.matchAll(/\b(?:required|optional)<(.+?)>\(\s*"(\w+)"\s*\)/g)) {
          const record = [...r[1].matchAll(/[A-Za-z_]\w*/g)].map((x) => x[0]).find((id) => records.has(id));
          if (record) args.set(r[2], record);
        }
        // An argument taken whole as JSON and handed to a reader of its own.
        for (const a of body.matchAll(/\bJson\s+(\w+)\s*,\s*call\.any\(\s*"(\w+)"\s*\)/g)) {
          for (const c of body.matchAll(new RegExp(`([\\w:]+)\\s*\\(\\s*${a[1]}\\s*\\)`, 'g'))) {
            const record = readsAs(lastName(c[1]));
            if (record) args.set(a[2], record);
          }
        }
        if (depth === 0) return;
        for (const c of body.matchAll(/\b(\w+)\s*\(\s*call\b/g)) {
          if (seen.has(c[1])) continue;
          seen.add(c[1]);
          const inner = bodyOf(c[1]);
          if (inner) visit(inner, depth - 1);
        }
      };
      visit(block(t, m.index! + m[0].length - 1), 3);
      if (args.size > 0) out.set(m[1], args);
    }
  }
  return out;
}

// ---- What the web sends

/** The member names of a sent value's type, each with the members of its own value. */
type Members = Map<string, Members>;

function membersOf(checker: ts.TypeChecker, type: ts.Type, at: ts.Node, depth = 0, seen = new Set<ts.Type>()): Members {
  const out: Members = new Map();
  if (depth > 5 || seen.has(type)) return out;
  seen = new Set(seen).add(type);
  if (type.isUnion()) {
    for (const t of type.types) for (const [k, v] of membersOf(checker, t, at, depth, seen)) out.set(k, merge(out.get(k), v));
    return out;
  }
  if (!(type.flags & ts.TypeFlags.Object)) return out;
  if (checker.isArrayType(type)) {
    const [element] = checker.getTypeArguments(type as ts.TypeReference);
    return element ? membersOf(checker, element, at, depth, seen) : out;
  }
  if (checker.isTupleType(type) || type.getCallSignatures().length > 0) return out;
  // Library types (Date, Uint8Array, ...) are values, not records.
  const decl = type.getSymbol()?.declarations?.[0];
  if (decl && /node_modules/.test(decl.getSourceFile().fileName)) return out;
  for (const p of checker.getPropertiesOfType(type)) {
    out.set(p.name, membersOf(checker, checker.getTypeOfSymbolAtLocation(p, at), at, depth + 1, seen));
  }
  return out;
}

function merge(a: Members | undefined, b: Members): Members {
  if (!a) return b;
  const out = new Map(a);
  for (const [k, v] of b) out.set(k, merge(out.get(k), v));
  return out;
}

/** One value the web hands a command argument: where, and its members. */
interface Sent {
  command: string;
  key: string;
  where: string;
  members: Members;
}

const stripNullish = (e: ts.Expression): ts.Expression => {
  while (ts.isParenthesizedExpression(e) || ts.isAsExpression(e) || ts.isNonNullExpression(e)) e = e.expression;
  if (ts.isBinaryExpression(e) && e.operatorToken.kind === ts.SyntaxKind.QuestionQuestionToken) return stripNullish(e.left);
  return e;
};

function objectLiterals(e: ts.Expression): ts.ObjectLiteralExpression[] {
  e = stripNullish(e);
  if (ts.isObjectLiteralExpression(e)) return [e];
  if (ts.isConditionalExpression(e)) return [...objectLiterals(e.whenTrue), ...objectLiterals(e.whenFalse)];
  return [];
}

/** What the command client and the screens send, per command and argument key. */
export function webSends(program: ts.Program, clientFiles: string[]): Sent[] {
  const checker = program.getTypeChecker();
  const sent: Sent[] = [];
  const where = (n: ts.Node) => {
    const sf = n.getSourceFile();
    const { line } = sf.getLineAndCharacterOfPosition(n.getStart());
    return `${sf.fileName.slice(web.length + 1)}:${line + 1}`;
  };
  // A client method's parameter handed on whole as an argument: (method declaration, index) -> sends.
  const passes = new Map<ts.Node, Array<{ index: number; command: string; key: string | null }>>();
  for (const file of clientFiles) {
    const sf = program.getSourceFile(file)!;
    const visit = (n: ts.Node) => {
      if (ts.isCallExpression(n) && ts.isIdentifier(n.expression) && /^invoke(Raw)?$/.test(n.expression.text)) {
        const [name, args] = n.arguments;
        if (name && ts.isStringLiteralLike(name) && args) {
          const fn = ts.findAncestor(n, (a) => ts.isArrowFunction(a) || ts.isFunctionExpression(a) || ts.isMethodDeclaration(a)) as
            ts.SignatureDeclaration | undefined;
          const method = fn && ts.isPropertyAssignment(fn.parent) ? fn.parent : fn && ts.isMethodDeclaration(fn) ? fn : null;
          for (const lit of objectLiterals(args)) {
            for (const p of lit.properties) {
              if (ts.isSpreadAssignment(p)) {
                // Options spread into the arguments: each of their members is an argument.
                const type = checker.getTypeAtLocation(p.expression);
                for (const [key, members] of membersOf(checker, type, p.expression, -1))
                  sent.push({ command: name.text, key, where: where(p), members });
                const bare = stripNullish(p.expression);
                const index =
                  fn && ts.isIdentifier(bare) ? fn.parameters.findIndex((q) => ts.isIdentifier(q.name) && q.name.text === bare.text) : -1;
                if (method && index >= 0) {
                  const list = passes.get(method) ?? [];
                  list.push({ index, command: name.text, key: null });
                  passes.set(method, list);
                }
                continue;
              }
              if (!(ts.isPropertyAssignment(p) || ts.isShorthandPropertyAssignment(p)) || !p.name || !ts.isIdentifier(p.name)) continue;
              const value = ts.isPropertyAssignment(p) ? p.initializer : p.name;
              const key = p.name.text;
              sent.push({ command: name.text, key, where: where(p), members: membersOf(checker, checker.getTypeAtLocation(value), value) });
              const bare = stripNullish(value);
              const index =
                fn && ts.isIdentifier(bare) ? fn.parameters.findIndex((q) => ts.isIdentifier(q.name) && q.name.text === bare.text) : -1;
              if (method && index >= 0) {
                const list = passes.get(method) ?? [];
                list.push({ index, command: name.text, key });
                passes.set(method, list);
              }
            }
          }
        }
      }
      ts.forEachChild(n, visit);
    };
    visit(sf);
  }
  // Every call of a client method: what the screen passes, which may hold more than the declared
  // type says (a type with an index signature takes any member).
  for (const sf of program.getSourceFiles()) {
    if (sf.isDeclarationFile || !sf.fileName.startsWith(join(web, 'src')) || /\.test\.tsx?$/.test(sf.fileName)) continue;
    const visit = (n: ts.Node) => {
      if (ts.isCallExpression(n) && ts.isPropertyAccessExpression(n.expression)) {
        const decls = checker.getSymbolAtLocation(n.expression.name)?.declarations ?? [];
        for (const d of decls) {
          for (const p of passes.get(d) ?? []) {
            const arg = n.arguments[p.index];
            if (!arg) continue;
            const members = membersOf(checker, checker.getTypeAtLocation(arg), arg, p.key === null ? -1 : 0);
            if (p.key !== null) sent.push({ command: p.command, key: p.key, where: where(arg), members });
            else for (const [key, inner] of members) sent.push({ command: p.command, key, where: where(arg), members: inner });
          }
        }
      }
      ts.forEachChild(n, visit);
    };
    visit(sf);
  }
  return sent;
}

// ---- The comparison

/** Each member sent that the reader does not read, as "<command> <key>.<path> (<where>)". */
export function misnamed(sent: Sent[], args: Map<string, NativeArgs>, records: Map<string, NativeRecord>): string[] {
  const out = new Set<string>();
  const walk = (members: Members, record: string, path: string, s: Sent) => {
    const r = records.get(record)!;
    for (const [name, inner] of members) {
      const f = r.fields.find((x) => x.names.includes(name));
      if (!f) out.add(`${s.command} ${path}.${name} (${s.where})`);
      else if (f.nested && inner.size > 0) walk(inner, f.nested, `${path}.${name}`, s);
    }
  };
  for (const s of sent) {
    const record = args.get(s.command)?.get(s.key);
    if (record && s.members.size > 0) walk(s.members, record, s.key, s);
  }
  return [...out].sort();
}

function webProgram(): { program: ts.Program; client: string[] } {
  const config = ts.readConfigFile(join(web, 'tsconfig.json'), ts.sys.readFile);
  const parsed = ts.parseJsonConfigFileContent(config.config, ts.sys, web);
  const roots = parsed.fileNames.filter((f) => f.startsWith(join(web, 'src')) && !/\.test\.tsx?$/.test(f) && !f.includes('/testing/'));
  const program = ts.createProgram({ rootNames: roots, options: { ...parsed.options, noEmit: true } });
  return { program, client: [join(web, 'src/shared/lib/commands.ts'), join(web, 'src/shared/lib/ipc.ts')] };
}

// ---- Tests

test('the readers are read as the program declares them, nested records and aliases included', () => {
  const records = nativeRecords([
    `struct Gst { std::string gst_number; bool is_primary = false; };
     struct NewCo {
       std::string name;
       std::optional<std::string> gstin;  // the company's
       std::vector<Gst> gsts{};
     };
     inline auto json_record(const Gst*) { return record<Gst>("Gst", field("gst_number", &Gst::gst_number)); }
     inline auto json_record(const ports::NewCo*) {
       using C = NewCo;
       return record<C>("NewCo", field("name", &C::name).alias("title"), field("gstin", &C::gstin),
                        field("gsts", &C::gsts).defaulted());
     }`,
  ]);
  expect(records.get('NewCo')).toEqual({
    fields: [
      { names: ['name', 'title'], nested: null },
      { names: ['gstin'], nested: null },
      { names: ['gsts'], nested: 'Gst' },
    ],
  });
  const args = nativeCommandArgs(
    [
      `Task<void> read_input(CommandCall& call, int x) { QX_ARG(ports::NewCo input, call.args().required<ports::NewCo>("input")); }
       Task<void> cmd_make_co(CommandCall& call) { QX_ARG(auto id, call.i64("id")); co_await read_input(call, 1); }
       Task<void> cmd_list_cos(CommandCall& call) { QX_ARG(auto q, call.args().optional<std::vector<std::string>>("names")); }`,
    ],
    records,
  );
  expect([...args]).toEqual([['make_co', new Map([['input', 'NewCo']])]]);
  const sent = (members: Members): Sent => ({ command: 'make_co', key: 'input', where: 'x.ts:1', members });
  const m = (o: Record<string, Members>) => new Map(Object.entries(o));
  expect(
    misnamed(
      [sent(m({ name: new Map(), gst: new Map() })), sent(m({ title: new Map(), gsts: m({ gst_number: new Map(), primary: new Map() }) }))],
      args,
      records,
    ),
  ).toEqual(['make_co input.gst (x.ts:1)', 'make_co input.gsts.primary (x.ts:1)']);
});

test('every record member the web UI sends to a command is one its reader reads', () => {
  const sources = cppFiles(join(repo, 'src')).map((f) => readFileSync(f, 'utf8'));
  const records = nativeRecords(sources);
  const wrappers = readdirSync(join(repo, 'src/desktop/ipc'))
    .filter((f) => f.endsWith('.cpp') && !f.endsWith('_test.cpp'))
    .map((f) => readFileSync(join(repo, 'src/desktop/ipc', f), 'utf8'));
  const args = nativeCommandArgs(wrappers, records, sources);
  const { program, client } = webProgram();
  const sent = webSends(program, client);

  // The readers were found: the company a screen creates is read with its GSTIN and GST rows.
  expect(records.get('NewCompany')?.fields.find((f) => f.names.includes('gsts'))?.nested).toBe('NewCompanyGst');
  expect(args.get('auth_create_company')?.get('input')).toBe('NewCompany');
  // Most commands that take a record are checked, not passed over.
  const checked = new Set(sent.filter((s) => args.get(s.command)?.has(s.key) && s.members.size > 0).map((s) => `${s.command} ${s.key}`));
  expect(checked.size).toBeGreaterThan(30);

  const found = misnamed(sent, args, records);
  const listed = (m: string) => NOT_RENAMED_YET.includes(m.replace(/ \(.*\)$/, ''));
  expect(
    found.filter((m) => !listed(m)),
    'sent by the web UI under a name the command does not read',
  ).toEqual([]);
  // The list only shrinks: a member now sent under its right name leaves it.
  expect(
    NOT_RENAMED_YET.filter((n) => !found.some((m) => m.startsWith(`${n} (`))),
    'now sent under the name the program reads: drop from the list',
  ).toEqual([]);
}, 300_000);
