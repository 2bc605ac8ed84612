// The review's lines, their pure part: the line editor's form, what a save sends (only what
// changed, amounts equal within half a paisa), a missed line's fields, the flags under a line,
// and which pages a jump to a far line reads.
import type { StatementLine } from '../core/bankingApi';
import { formatDay, money } from '../core/bankingFormat';

export const LINE_FIELDS = ['transaction_date', 'value_date', 'reference', 'description', 'debit', 'credit', 'balance'] as const;
export type LineField = (typeof LINE_FIELDS)[number];
export type LineForm = Record<LineField, string>;

export const LINE_LABELS: Record<LineField, string> = {
  transaction_date: 'Date',
  value_date: 'Value date',
  description: 'Description',
  reference: 'Reference',
  debit: 'Debit',
  credit: 'Credit',
  balance: 'Balance',
};
const AMOUNTS = new Set<LineField>(['debit', 'credit', 'balance']);
const DATES = new Set<LineField>(['transaction_date', 'value_date']);

export const FULL_DATE = 'Enter the full date as DD/MM/YYYY.';

/** "2026-04-12" as "12/04/2026"; empty for none. */
export function dayToInput(day: string | null | undefined): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(day ?? '');
  return m ? `${m[3]}/${m[2]}/${m[1]}` : '';
}

/** "12/04/2026" as "2026-04-12"; null for blank; "partial" for a date not typed in full. */
export function inputToDay(text: string): string | null | 'partial' {
  const t = text.trim();
  if (!t) return null;
  const m = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/.exec(t);
  if (!m) return 'partial';
  const [d, mo, y] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(Date.UTC(y, mo - 1, d));
  if (date.getUTCFullYear() !== y || date.getUTCMonth() !== mo - 1 || date.getUTCDate() !== d) return 'partial';
  return `${m[3]}-${String(mo).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
}

/** The editor's form for a line; a zero debit or credit shows blank. */
export function lineForm(l: StatementLine | null): LineForm {
  const amount = (v: number | null | undefined, blankZero: boolean) => (v == null || (blankZero && v === 0) ? '' : String(v));
  return {
    transaction_date: dayToInput(l?.transaction_date),
    value_date: dayToInput(l?.value_date),
    reference: l?.reference ?? '',
    description: l?.description ?? '',
    debit: amount(l?.debit, true),
    credit: amount(l?.credit, true),
    balance: amount(l?.balance, false),
  };
}

type Value = string | number | null;

/** A field's value for the server: blank dates and texts null, other text trimmed; a blank
 *  balance null, a blank debit or credit 0; an amount a number without its commas, or as typed
 *  when it is not a number so that the server answers with its own sentence. */
function valueOf(f: LineField, text: string): Value | 'partial' {
  if (DATES.has(f)) return inputToDay(text);
  const t = text.trim();
  if (!AMOUNTS.has(f)) return t === '' ? null : t;
  if (t === '') return f === 'balance' ? null : 0;
  const n = Number(t.replace(/,/g, ''));
  return Number.isFinite(n) ? n : t;
}

function same(f: LineField, a: Value, b: Value): boolean {
  if (AMOUNTS.has(f) && typeof a === 'number' && typeof b === 'number') return Math.abs(a - b) < 0.005;
  return a === b;
}

export type Prepared = { ok: true; fields: Partial<Record<LineField, Value>> } | { ok: false; errors: Partial<Record<LineField, string>> };

/** What saving the form sends: for a line, only the fields that differ from it; for a new line,
 *  those neither null nor 0. A date not typed in full stops the save. */
export function prepareLine(form: LineForm, line: StatementLine | null): Prepared {
  const errors: Partial<Record<LineField, string>> = {};
  const fields: Partial<Record<LineField, Value>> = {};
  for (const f of LINE_FIELDS) {
    const v = valueOf(f, form[f]);
    if (v === 'partial') {
      errors[f] = FULL_DATE;
      continue;
    }
    if (line) {
      const was = (line[f] ?? null) as Value;
      if (!same(f, v, was)) fields[f] = v;
    } else if (v !== null && v !== 0) fields[f] = v;
  }
  return Object.keys(errors).length ? { ok: false, errors } : { ok: true, fields };
}

/** A value "as read": "blank" when empty, an amount as money, a day in full. */
export function asReadText(f: string, v: unknown, currency: string): string {
  if (v === null || v === undefined || v === '') return 'blank';
  if (AMOUNTS.has(f as LineField)) return money(currency, v);
  if (DATES.has(f as LineField)) return formatDay(String(v));
  return String(v);
}

/** The read values that differ from the line as it is now. */
export function readAs(l: StatementLine, currency: string): Array<{ field: LineField; text: string }> {
  const read = l.original_values ?? {};
  const out: Array<{ field: LineField; text: string }> = [];
  for (const f of LINE_FIELDS) {
    if (!(f in read)) continue;
    const was = read[f] as Value;
    if (!same(f, (was ?? null) as Value, (l[f] ?? null) as Value)) out.push({ field: f, text: asReadText(f, was, currency) });
  }
  return out;
}

export interface LineFlag {
  label: string;
  hover?: string;
}

/** The flags under a line's description. */
export function lineFlags(l: StatementLine, currency: string): LineFlag[] {
  const out: LineFlag[] = [];
  if (l.excluded) out.push({ label: 'Excluded' });
  if (l.origin === 'added') out.push({ label: 'Added' });
  if (l.edited) {
    const read = readAs(l, currency);
    out.push({
      label: 'Edited',
      hover: read.length ? read.map((r) => `Read as: ${LINE_LABELS[r.field]} ${r.text}`).join('; ') : 'Edited after reading.',
    });
  }
  if (l.already_imported)
    out.push({ label: 'Already imported', hover: 'This line is in the account already, so it is skipped when the statement is added.' });
  if (l.chain_break)
    out.push({
      label: 'Balance break',
      hover: 'The running balance stops following the line before here. An amount or balance was likely misread.',
    });
  if (l.date_out_of_order)
    out.push({ label: 'Date order', hover: 'Dated more than a week before the line above it. A day and month may be swapped.' });
  if (l.outside_period) out.push({ label: 'Outside period', hover: "Dated outside the statement's period. It is kept, with this flag." });
  return out;
}

/** The success toast of a missed line added. */
export function addedLineText(fields: Partial<Record<LineField, Value>>, currency: string): string {
  const parts: string[] = [];
  if (typeof fields.transaction_date === 'string') parts.push(formatDay(fields.transaction_date));
  if (typeof fields.description === 'string' && fields.description.trim()) parts.push(fields.description.trim());
  if (typeof fields.credit === 'number' && fields.credit > 0) parts.push(`${money(currency, fields.credit)} in`);
  else if (typeof fields.debit === 'number' && fields.debit > 0) parts.push(`${money(currency, fields.debit)} out`);
  return parts.length
    ? `Added the line of ${parts.join(', ')}. It is listed under Added, and reaches your books with the statement.`
    : 'Added the line. It is listed under Added, and reaches your books with the statement.';
}

/** Lines held after a load: at least 50, a whole number of steps of 50. */
export const heldAfter = (n: number) => Math.max(50, Math.ceil(n / 50) * 50);

/** The pages of 100 a reload of `held` lines reads: all at once, then cut to `held`. */
export const reloadPages = (held: number) => {
  const per = Math.min(100, held);
  return { per, pages: Array.from({ length: Math.ceil(held / per) }, (_, i) => i + 1) };
};

/** The pages to try, after page 1, for a line not on it: the page its id points to counting from
 *  the first line's id, then the one before and after, then every page in order; each once, never
 *  page 1 again, at most 50. */
export function jumpPages(lineId: number, firstId: number, total: number): number[] {
  const last = Math.max(1, Math.ceil(total / 100));
  const guess = Math.min(last, Math.max(1, Math.floor((lineId - firstId) / 100) + 1));
  const out: number[] = [];
  const add = (p: number) => {
    if (p >= 2 && p <= last && !out.includes(p) && out.length < 50) out.push(p);
  };
  add(guess);
  add(guess - 1);
  add(guess + 1);
  for (let p = 2; p <= last; p++) add(p);
  return out;
}
