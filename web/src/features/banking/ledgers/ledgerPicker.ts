// The ledger picker's rules: the order of the ledgers, what the field shows, searching, when a
// ledger may be made from the typed name, and the party list's rows and words.
import type { LedgerOption } from '../core/bankingApi';

export type PartyKind = 'vendor' | 'client';
export interface PickedParty {
  kind: PartyKind;
  id: number;
  name: string;
}

export const RECEIVABLES_NOTE = 'Invoices are settled by matching them, so Accounts receivable and payable are not listed.';

const GROUP_ORDER = ['expense', 'income', 'liability', 'asset', 'equity'];
const groupRank = (g: string | null) => {
  const i = GROUP_ORDER.indexOf((g ?? '').toLowerCase());
  return i < 0 ? GROUP_ORDER.length : i;
};

/** By group (expense, income, liability, asset, equity, then any other), then by name. */
export function sortLedgers(ledgers: readonly LedgerOption[]): LedgerOption[] {
  return [...ledgers].sort(
    (a, b) => groupRank(a.account_group) - groupRank(b.account_group) || a.name.localeCompare(b.name, 'en', { sensitivity: 'base' }),
  );
}

/** The ledgers a picker offers: less the left-out id, narrowed by the caller's filter, in order. */
export function pickerLedgers(
  all: readonly LedgerOption[],
  leaveOut?: number | null,
  filter?: (l: LedgerOption) => boolean,
): LedgerOption[] {
  return sortLedgers(all.filter((l) => l.id !== leaveOut && (!filter || filter(l))));
}

/** Search over name, code and parent. */
export function matchesLedger(l: LedgerOption, typed: string): boolean {
  const t = typed.trim().toLowerCase();
  if (!t) return true;
  return [l.name, l.code ?? '', l.parent_name ?? ''].some((v) => v.toLowerCase().includes(t));
}

export const partyNoun = (k: PartyKind) => (k === 'vendor' ? 'supplier' : 'customer');

/** What the closed field reads. */
export function chosenLabel(opts: {
  party?: PickedParty | null;
  ledger?: LedgerOption | null;
  value?: number | null;
  fallbackLabel?: string | null;
  placeholder: string;
}): { text: string; chosen: boolean } {
  if (opts.party) return { text: `${opts.party.name} · ${partyNoun(opts.party.kind)}, on account`, chosen: true };
  if (opts.ledger) return { text: opts.ledger.name, chosen: true };
  if (opts.value != null && opts.fallbackLabel) return { text: opts.fallbackLabel, chosen: true };
  return { text: opts.placeholder, chosen: false };
}

/** "Create ledger" is offered only when allowed, with the right, and once the list has loaded
 *  without error (so a name still loading is never made twice). */
export const canOfferCreate = (o: { allowCreate: boolean; mayCreate: boolean; loaded: boolean; failed: boolean }) =>
  o.allowCreate && o.mayCreate && o.loaded && !o.failed;

export interface PartyRow {
  id: number;
  name: string;
  gstin: string | null;
}

/** Vendors by `name`, clients by `client_name`, trimmed; rows without a positive id or a name dropped. */
export function partyRowsOf(kind: PartyKind, data: unknown): PartyRow[] {
  if (!Array.isArray(data)) return [];
  const out: PartyRow[] = [];
  for (const r of data as Array<Record<string, unknown>>) {
    const id = Number(r?.id);
    const raw = kind === 'vendor' ? r?.name : r?.client_name;
    const name = typeof raw === 'string' ? raw.trim() : '';
    if (!Number.isInteger(id) || id <= 0 || !name) continue;
    const gst = typeof r.gst_number === 'string' && r.gst_number.trim() ? r.gst_number.trim() : null;
    out.push({ id, name, gstin: gst });
  }
  return out;
}

/** The words of an empty party list. */
export function partyEmptyText(kind: PartyKind, failed: boolean, term: string): string {
  const many = kind === 'vendor' ? 'suppliers' : 'customers';
  if (failed) return `The ${many} could not be loaded. Try again.`;
  if (term.trim()) return `No ${partyNoun(kind)} matches "${term.trim()}".`;
  return `No ${many} yet. Add one first, then book this line to them.`;
}

export const partyFootnote = (kind: PartyKind) =>
  kind === 'vendor'
    ? 'The money is booked to the supplier on account, and applied to their bills later in Payments.'
    : 'The money is booked to the customer on account, and applied to their invoices later in Payments.';

/** A customer for money in, a supplier for money out. */
export const partyKindFor = (direction: 'Dr' | 'Cr'): PartyKind => (direction === 'Cr' ? 'client' : 'vendor');

export interface LedgerSuggestion {
  id: number;
  name: string;
  /** "Rule" when a matching rule proposed it, else "History". */
  source: 'Rule' | 'History';
  reason: string | null;
  /** Whole percent, none when the service sent no confidence. */
  percent: number | null;
  tone: 'green' | 'navy';
}

/** The ledger proposed for an unmatched line, as the inline select offers it. A proposal without
 *  a ledger id or name cannot be used, and one naming the line's own bank ledger is never offered. */
export function ledgerSuggestion(
  s:
    | {
        account_id?: number | null;
        name?: string | null;
        confidence?: number | string | null;
        source?: string | null;
        reason?: string | null;
      }
    | null
    | undefined,
  bankLedgerId?: number | null,
): LedgerSuggestion | null {
  const id = Number(s?.account_id);
  const name = typeof s?.name === 'string' ? s.name.trim() : '';
  if (!s || !Number.isInteger(id) || id <= 0 || !name || id === bankLedgerId) return null;
  const raw = s.confidence == null || s.confidence === '' ? NaN : Number(s.confidence);
  const percent = Number.isFinite(raw) ? Math.round(raw * 100) : null;
  const reason = typeof s.reason === 'string' && s.reason.trim() ? s.reason.trim() : null;
  return {
    id,
    name,
    source: s.source === 'rule' ? 'Rule' : 'History',
    reason,
    percent,
    tone: percent != null && percent >= 90 ? 'green' : 'navy',
  };
}

/** What the closed inline select reads and is called (its name holds the words it shows, so a
 * voice user can say them). */
export function inlineSelectWords(s: LedgerSuggestion | null): { text: string; ariaLabel: string; searchPlaceholder: string } {
  return s
    ? { text: s.name, ariaLabel: `Suggested ledger ${s.name}. Change ledger`, searchPlaceholder: 'Or search another ledger' }
    : { text: 'Select ledger', ariaLabel: 'Select ledger', searchPlaceholder: 'Search ledger, code or parent' };
}
