// The small draft-state rules the card, the drawer and the chat's draft actions share: kinds in
// words, row names, what approving also creates, which cards a later one supersedes, the card's
// pill and footer note, and the store of unsent chat text.
import type { DraftHints, DraftRow } from '../lib/agentRecords';
import { count } from '../lib/format';
import { onUserChange } from '../lib/userChange';

export interface DraftGroup {
  group_key: string;
  total: number;
}

export interface DraftBlock {
  kind: string;
  action: string;
  batch_id: string | null;
  count: number;
  summary: string | null;
  noun_one: string | null;
  noun_many: string | null;
  new_parties: string[];
  group: DraftGroup | null;
  drafts: DraftRow[];
}

export interface GroupOutcome {
  approved: number;
  failed: number;
  queued: number;
  failedIds: number[];
}
export const isClean = (o: GroupOutcome | null | undefined) => !!o && o.failed === 0 && o.queued === 0;

const KIND_WORDS: Record<string, string> = {
  sales_invoice: 'invoice',
  purchase_invoice: 'bill',
  credit_note: 'credit note',
  debit_note: 'debit note',
  journal_entry: 'journal entry',
  vendor: 'vendor',
  client: 'client',
  quote: 'quote',
  sales_order: 'sales order',
  purchase_order: 'purchase order',
};

export function kindNoun(kind: string | null | undefined): string {
  const k = kind ?? '';
  return KIND_WORDS[k] ?? (k.replace(/_/g, ' ').trim() || 'record');
}

/** The noun for several of a kind: "journal entries", "invoices". */
export function kindNounMany(kind: string | null | undefined): string {
  const one = kindNoun(kind);
  return /[^aeiou]y$/.test(one) ? `${one.slice(0, -1)}ies` : `${one}s`;
}

export function partyNoun(kind: string): 'Client' | 'Vendor' | null {
  if (['sales_invoice', 'credit_note', 'quote', 'sales_order'].includes(kind)) return 'Client';
  if (['purchase_invoice', 'debit_note', 'purchase_order'].includes(kind)) return 'Vendor';
  return null;
}

export const isDecidable = (row: Pick<DraftRow, 'status'>) => row.status === 'pending' || row.status === 'failed';
export const isSettled = (status: string | null | undefined) => status === 'approved' || status === 'discarded';

const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

export function rowName(row: DraftRow, index: number, noun?: string | null): string {
  const named = row.party?.name || row.display_title || row.title;
  if (named) return named;
  if (row.kind === 'vendor' || row.kind === 'client') return `New ${row.kind}`;
  return `${capital(noun || kindNoun(row.kind))} ${index + 1}`;
}

export interface AlsoGroup {
  one: string;
  many: string;
  names: string[];
}

const foldName = (n: string) => n.trim().replace(/\s+/g, ' ').toLowerCase();

/** What approving these rows also creates: new ledgers, clients and vendors, each once. */
export function alsoCreates(rows: Array<{ hints: DraftHints | null }>): AlsoGroup[] {
  const groups: Record<'ledger' | 'client' | 'vendor', { names: string[]; seen: Set<string> }> = {
    ledger: { names: [], seen: new Set() },
    client: { names: [], seen: new Set() },
    vendor: { names: [], seen: new Set() },
  };
  const put = (g: keyof typeof groups, name: string, dup: boolean) => {
    const n = name.trim();
    if (!n || dup) return;
    const k = foldName(n);
    if (groups[g].seen.has(k)) return;
    groups[g].seen.add(k);
    groups[g].names.push(n);
  };
  for (const r of rows) {
    for (const l of r.hints?.new_ledgers ?? []) put('ledger', l.name, l.possible_duplicate);
    for (const p of r.hints?.new_parties ?? []) if (p.kind === 'client' || p.kind === 'vendor') put(p.kind, p.name, p.possible_duplicate);
  }
  return (['ledger', 'client', 'vendor'] as const)
    .filter((g) => groups[g].names.length > 0)
    .map((g) => ({ one: g, many: `${g}s`, names: groups[g].names }));
}

export function alsoCreatesText(g: AlsoGroup): string {
  if (g.names.length === 1) return `New ${g.one} “${g.names[0]}” will be created when you approve.`;
  return `${g.names.length} new ${g.one}s will be created when you approve: ${g.names.join(', ')}.`;
}

/** For each card (by message index), the draft ids that a later card of the chat carries. */
export function supersededByBlock(blocks: DraftBlock[]): Set<number>[] {
  const out = blocks.map(() => new Set<number>());
  const later = new Set<number>();
  for (let i = blocks.length - 1; i >= 0; i--) {
    for (const d of blocks[i].drafts) if (later.has(d.draft_id)) out[i].add(d.draft_id);
    for (const d of blocks[i].drafts) later.add(d.draft_id);
  }
  return out;
}

const CHANGE_LABELS: Record<string, string> = {
  party: 'party',
  line_items_added: 'line items added',
  line_items_removed: 'line items removed',
  line_items_updated: 'line items',
  document_date: 'date',
  document_number: 'number',
  is_active: 'active status',
  is_tds_exempt: 'TDS exemption',
  tds_applicable: 'TDS',
  tds_calculation_type: 'TDS calculation',
  tds_section_id: 'TDS section',
  default_tds_section_id: 'default TDS section',
  gst_number: 'GSTIN',
  pan: 'PAN',
  project_id: 'project',
  category_id: 'category',
  sub_category_id: 'sub category',
  client_id: 'client',
  payment_ref_number: 'payment reference',
  extra_discount: 'discount',
};

export function describeChanges(keys: string[], partyWord: string | null): string[] {
  const out: string[] = [];
  for (const k of keys) {
    const label = k === 'party' && partyWord ? partyWord.toLowerCase() : (CHANGE_LABELS[k] ?? k.replace(/_/g, ' '));
    if (!out.includes(label)) out.push(label);
  }
  return out;
}

export interface CardFacts {
  rows: DraftRow[];
  superseded: Set<number>;
  queued: Set<number>;
  action: string;
  group: DraftGroup | null;
  groupDone: 'approve' | 'discard' | null;
  outcome: GroupOutcome | null;
}

export type PillTone = 'success' | 'neutral' | 'error' | 'info';

export function cardPill(f: CardFacts): { label: string; tone: PillTone } {
  const decided = groupDecided(f);
  if (decided === 'approve') return { label: 'Approved', tone: 'success' };
  if (decided === 'discard') return { label: 'Discarded', tone: 'neutral' };
  if (f.outcome && f.outcome.failed > 0) return { label: 'Some failed', tone: 'error' };
  if (f.outcome && f.outcome.queued > 0) return { label: 'Queued', tone: 'info' };
  if (f.action === 'discarded' || (f.rows.length > 0 && f.rows.every((r) => r.status === 'discarded')))
    return { label: 'Discarded', tone: 'neutral' };
  const failed = f.rows.filter((r) => r.status === 'failed').length;
  if (failed > 0) return { label: `${failed} failed`, tone: 'error' };
  if (f.rows.some((r) => r.status === 'approving' || f.queued.has(r.draft_id))) return { label: 'Approving', tone: 'info' };
  const open = f.rows.filter(isDecidable);
  if (open.length === 0) return { label: 'Approved', tone: 'success' };
  if (open.every((r) => f.superseded.has(r.draft_id))) return { label: 'Edited later', tone: 'neutral' };
  return { label: 'Draft', tone: 'info' };
}

/** A group counts as decided when the panel marked it so and, for an approval, its outcome is
 *  missing or clean. */
export function groupDecided(f: Pick<CardFacts, 'groupDone' | 'outcome'>): 'approve' | 'discard' | null {
  if (f.groupDone === 'discard') return 'discard';
  if (f.groupDone === 'approve' && (!f.outcome || isClean(f.outcome))) return 'approve';
  return null;
}

export function cardNote(f: CardFacts): string | null {
  const decided = groupDecided(f);
  const o = f.outcome;
  if (o && !decided && (o.failed > 0 || o.queued > 0)) {
    const parts = [`${count(o.approved)} approved`];
    if (o.failed > 0) parts.push(`${count(o.failed)} failed`);
    if (o.queued > 0) parts.push(`${count(o.queued)} queued`);
    return `${parts.join(', ')}.`;
  }
  const total = f.group && f.group.total > f.rows.length ? f.group.total : f.rows.length;
  if (decided === 'approve') return o ? `${count(o.approved)} approved.` : `Approved all ${count(total)}.`;
  if (decided === 'discard') return `Discarded all ${count(total)}.`;
  if (f.action === 'discarded' || (f.rows.length > 0 && f.rows.every((r) => r.status === 'discarded')))
    return 'Discarded. Nothing was created.';
  if (f.rows.length > 0 && f.rows.every((r) => f.superseded.has(r.draft_id)))
    return 'How this read before a later edit. The current version is further down.';
  const approved = f.rows.filter((r) => r.status === 'approved').length;
  const open = f.rows.some(isDecidable);
  if (approved > 0 && !open) return approved === 1 ? 'Created.' : `${count(approved)} created.`;
  if (open) return 'Review to see exactly what approving will do.';
  return null;
}

// Unsent chat text, per chat, at most 50 kept (the oldest goes first).
const DRAFT_TEXTS_MAX = 50;
const texts = new Map<string, string>();
let textsCompany: number | null = null;

export const draftKey = (companyId: number, uploadId: number | string, conversationId: string | null) =>
  `${companyId}:${uploadId}:${conversationId ?? 'new'}`;
export const getDraft = (key: string | null | undefined) => (key ? (texts.get(key) ?? '') : '');

export function setDraft(key: string, text: string): void {
  texts.delete(key);
  if (!text) return;
  texts.set(key, text);
  while (texts.size > DRAFT_TEXTS_MAX) texts.delete(texts.keys().next().value as string);
}

export function moveDraft(from: string, to: string): void {
  if (from === to || !texts.has(from) || texts.has(to)) return;
  const t = texts.get(from)!;
  texts.delete(from);
  texts.set(to, t);
}

export function clearDrafts(companyId?: number | null): void {
  if (companyId == null) texts.clear();
  else for (const k of [...texts.keys()]) if (k.startsWith(`${companyId}:`)) texts.delete(k);
}

export function noteCompany(companyId: number | null): void {
  if (textsCompany !== null && companyId !== textsCompany) clearDrafts(textsCompany);
  textsCompany = companyId;
}

// A sign-out forgets every unsent text.
onUserChange(() => {
  clearDrafts();
  textsCompany = null;
});
