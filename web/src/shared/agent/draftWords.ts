// The review drawer's words: keys and values of a draft in words, what approving a draft also
// creates, its warnings, and the confirmation's lines.
import type { DraftRow } from '../lib/agentRecords';
import { date, foreign, rupees } from '../lib/format';
import { kindNounOf } from './recordKinds';
import { alsoCreates, alsoCreatesText, kindNoun } from './draftState';

const CAPS = new Set(['gst', 'gstin', 'hsn', 'sac', 'pan', 'tds', 'tcs', 'igst', 'cgst', 'sgst', 'lut', 'rcm', 'itc', 'id', 'upi', 'ifsc']);

export function humanise(key: string): string {
  const words = key
    .replace(/_id$/, '')
    .split('_')
    .filter(Boolean)
    .map((w) => (CAPS.has(w.toLowerCase()) ? w.toUpperCase() : w.toLowerCase()));
  const t = words.join(' ');
  return t.charAt(0).toUpperCase() + t.slice(1);
}

export const isBlank = (v: unknown) =>
  v === null ||
  v === undefined ||
  v === '' ||
  (Array.isArray(v) && v.length === 0) ||
  (typeof v === 'object' && !Array.isArray(v) && Object.keys(v as object).length === 0);

const MONEY_KEY = /(amount|price|total|discount|balance|limit|fee|charge|cost|rate_value)$/;
const AS_WRITTEN_KEY = /(^|_)(phone|pin|postal|zip|number|code|gst|pan)/;
const NUMERIC = /^-?\d+(\.\d+)?$/;

export function money(v: unknown, currency: string | null | undefined): string {
  const c = (currency ?? '').toUpperCase();
  return !c || c === 'INR' ? rupees(v as number) : foreign(v as number, c);
}

export function formatValue(key: string, value: unknown, currency: string | null = null): string {
  if (value === true) return 'Yes';
  if (value === false) return 'No';
  if (typeof value === 'number' || (typeof value === 'string' && NUMERIC.test(value.trim()))) {
    if (MONEY_KEY.test(key)) return money(Number(value), currency);
    if (typeof value === 'string' && AS_WRITTEN_KEY.test(key)) return value;
    return String(Math.round(Number(value) * 10_000) / 10_000);
  }
  if (typeof value === 'string') {
    if (/^\d{4}-\d{2}-\d{2}([T ].*)?$/.test(value)) return date(value);
    if (key === 'currency') return value.toUpperCase();
    if (key === 'status' && value === value.toLowerCase()) return humanise(value);
    if (/^[a-z0-9]+(_[a-z0-9]+)*$/.test(value) && value.length < 40 && value.includes('_')) return humanise(value);
    return value;
  }
  if (Array.isArray(value)) return value.map((v) => formatValue(key, v, currency)).join(', ');
  if (value && typeof value === 'object') {
    const o = value as Record<string, unknown>;
    if (o.percentage !== undefined && o.percentage !== null) return `${Math.round(Number(o.percentage) * 100) / 100}%`;
    return Object.entries(o)
      .filter(([, v]) => !isBlank(v))
      .map(([k, v]) => `${humanise(k)}: ${formatValue(k, v, currency)}`)
      .join(', ');
  }
  return '';
}

export const titleNoun = (kind: string) => (kind ? kindNounOf(kind) : 'Record');

/** The row's name on a confirmation: party, else display title, else title, then its number
 *  and amount, joined by " · ". */
export function rowFacts(row: DraftRow): string {
  const name = row.party?.name || row.display_title || row.title;
  return [name, row.number, row.total_amount != null ? money(row.total_amount, row.currency) : null].filter(Boolean).join(' · ');
}

const LEDGER_WORD: Record<string, string> = { purchase_invoice: 'bill', sales_invoice: 'invoice', journal_entry: 'journal entry' };

/** The review confirmation's lines. */
export function approveConsequences(row: DraftRow, document: Record<string, unknown>): string[] {
  const noun = kindNoun(row.kind);
  const facts = rowFacts(row);
  const lines = [facts ? `Creates 1 ${noun}: ${facts}` : `Creates 1 ${noun}`];
  for (const g of alsoCreates([row])) lines.push(alsoCreatesText(g));
  const word = LEDGER_WORD[row.kind];
  if (word) {
    const status = String(document.status ?? '');
    lines.push(
      status === 'unpaid' || status === 'posted'
        ? `Posts to your ledger: the ${word} is recorded as ${status}`
        : `Nothing posts to your ledger: the ${word} is created as a draft`,
    );
  }
  return lines;
}

const typeWords = (t: string | null | undefined) =>
  (t ?? '')
    .replace(/_type$/, '')
    .split('_')
    .filter(Boolean)
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ');

/** The drawer's notices for a row: warnings and what approving also creates. */
export function draftNotices(row: DraftRow): Array<{ tone: 'warning' | 'info'; text: string }> {
  const out: Array<{ tone: 'warning' | 'info'; text: string }> = [];
  const h = row.hints;
  const noun = kindNoun(row.kind);
  if (h?.document_number_taken)
    out.push({
      tone: 'warning',
      text:
        row.kind === 'sales_invoice'
          ? 'An invoice with this number already exists. Change it, or clear it and let Quorvane assign the next one.'
          : 'This document number is already used.',
    });
  if (h?.possible_duplicate_id != null)
    out.push({
      tone: 'warning',
      text: `You may already have a ${noun} with this name. Approving a name that already exists is refused, so change it or use the existing record.`,
    });
  if (h?.seller_state_missing)
    out.push({
      tone: 'warning',
      text: 'Your company has no state set, so this is being charged as IGST. Add your state in company settings if this is an in-state sale.',
    });
  const seen = new Set<string>();
  const ledgers = (h?.new_ledgers ?? []).filter((l) => {
    const k = l.name.trim().replace(/\s+/g, ' ').toLowerCase();
    if (!k || l.possible_duplicate || seen.has(k)) return false;
    seen.add(k);
    return true;
  });
  if (ledgers.length === 1) {
    const t = typeWords(ledgers[0].kind) || 'a new account';
    out.push({ tone: 'info', text: `“${ledgers[0].name.trim()}” is not in your chart of accounts yet. Approving creates it as ${t}.` });
  } else if (ledgers.length > 1) {
    const byType = new Map<string, string[]>();
    for (const l of ledgers) {
      const t = typeWords(l.kind) || 'a new account';
      byType.set(t, [...(byType.get(t) ?? []), l.name.trim()]);
    }
    const groups = [...byType].map(([t, names]) => `${t}: ${names.join(', ')}`).join('; ');
    out.push({
      tone: 'info',
      text: `${ledgers.length} accounts are not in your chart of accounts yet. Approving creates them. ${groups}.`,
    });
  }
  const parties = new Set<string>();
  for (const p of h?.new_parties ?? []) {
    if (p.possible_duplicate || !p.name.trim() || (p.kind !== 'vendor' && p.kind !== 'client')) continue;
    const k = `${p.kind}:${p.name.trim().replace(/\s+/g, ' ').toLowerCase()}`;
    if (parties.has(k)) continue;
    parties.add(k);
    out.push({ tone: 'info', text: `“${p.name.trim()}” is not in your ${p.kind}s yet. Creating this ${noun} will add them.` });
  }
  return out;
}
