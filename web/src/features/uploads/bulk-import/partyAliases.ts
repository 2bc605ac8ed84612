// The validate step's party spellings: the same party written more than one way across a
// workbook ("Mehta Fabrics", "MEHTA FABRICS.") is asked about once, and the company remembers
// the answer (a party alias): "merge" books the spelling under the canonical name, "keep" leaves
// it a party of its own, which the look-alike check no longer asks about.
import { NO_EDITS, withOverride, type PreviewInvoice, type SheetEdits } from './importRules';

export type PartyType = 'client' | 'vendor';

export interface PartyAlias {
  id?: number;
  party_type: PartyType | string;
  alias_name: string;
  canonical_name?: string | null;
  party_id?: number | null;
  decision: 'merge' | 'keep' | string;
  updated_at?: string | null;
}

export interface AliasDecision {
  party_type: PartyType;
  alias_name: string;
  canonical_name: string;
  party_id: number | null;
  decision: 'merge' | 'keep';
}

/** Two spellings look alike when they agree once case, spaces and punctuation are set aside. */
export const lookAlikeKey = (name: string) => name.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, '');

export const partyOf = (inv: PreviewInvoice): string => (typeof inv.party === 'string' ? inv.party.trim() : '');
export const partyTypeOf = (inv: PreviewInvoice): PartyType => (inv.invoice_type === 'purchase' ? 'vendor' : 'client');

export interface LookAlikeGroup {
  key: string;
  partyType: PartyType;
  /** The spellings met, the most used first. */
  spellings: Array<{ name: string; invoices: number }>;
}

const aliasOf = (aliases: PartyAlias[], type: PartyType, name: string) =>
  aliases.find((a) => a.party_type === type && a.alias_name === name);

/** The spellings still to be asked about: look-alikes of one party type, leaving out those the
 *  company keeps apart. */
export function lookAlikes(invoices: PreviewInvoice[], aliases: PartyAlias[], keptHere: Set<string> = new Set()): LookAlikeGroup[] {
  const groups = new Map<string, LookAlikeGroup>();
  for (const inv of invoices) {
    const name = partyOf(inv);
    if (!name || inv.status === 'skipped') continue;
    const type = partyTypeOf(inv);
    const key = `${type}:${lookAlikeKey(name)}`;
    const g = groups.get(key) ?? { key, partyType: type, spellings: [] };
    const s = g.spellings.find((x) => x.name === name);
    if (s) s.invoices += 1;
    else g.spellings.push({ name, invoices: 1 });
    groups.set(key, g);
  }
  const out: LookAlikeGroup[] = [];
  for (const g of groups.values()) {
    const asked = g.spellings.filter(
      (s) => aliasOf(aliases, g.partyType, s.name)?.decision !== 'keep' && !keptHere.has(`${g.partyType}:${s.name}`),
    );
    if (asked.length < 2) continue;
    out.push({ ...g, spellings: asked.sort((a, b) => b.invoices - a.invoices || a.name.localeCompare(b.name)) });
  }
  return out;
}

/** The edits that book every invoice written with a remembered "merge" spelling under its
 *  canonical name; null when no invoice needs it. */
export function withRememberedMerges(
  invoices: PreviewInvoice[],
  aliases: PartyAlias[],
  edits: Record<string, SheetEdits>,
): { edits: Record<string, SheetEdits>; changed: number } | null {
  let next = edits;
  let changed = 0;
  for (const inv of invoices) {
    const name = partyOf(inv);
    const alias = name ? aliasOf(aliases, partyTypeOf(inv), name) : undefined;
    const canonical = alias?.decision === 'merge' ? alias.canonical_name?.trim() : null;
    if (!canonical || canonical === name) continue;
    const sheet = String(inv.sheet_id);
    next = { ...next, [sheet]: withOverride(next[sheet] ?? NO_EDITS, inv.group_key, 'party', canonical) };
    changed += 1;
  }
  return changed ? { edits: next, changed } : null;
}

/** The edits that book the group's invoices under one spelling, and the decisions to remember. */
export function mergeGroup(
  group: LookAlikeGroup,
  canonical: string,
  invoices: PreviewInvoice[],
  edits: Record<string, SheetEdits>,
): { edits: Record<string, SheetEdits>; decisions: AliasDecision[] } {
  const others = group.spellings.map((s) => s.name).filter((n) => n !== canonical);
  let next = edits;
  for (const inv of invoices) {
    if (partyTypeOf(inv) !== group.partyType || !others.includes(partyOf(inv))) continue;
    const sheet = String(inv.sheet_id);
    next = { ...next, [sheet]: withOverride(next[sheet] ?? NO_EDITS, inv.group_key, 'party', canonical) };
  }
  return {
    edits: next,
    decisions: others.map((alias_name) => ({
      party_type: group.partyType,
      alias_name,
      canonical_name: canonical,
      party_id: null,
      decision: 'merge',
    })),
  };
}

/** The decisions that keep each spelling of the group a party of its own. */
export const keepGroup = (group: LookAlikeGroup): AliasDecision[] =>
  group.spellings.map((s) => ({
    party_type: group.partyType,
    alias_name: s.name,
    canonical_name: s.name,
    party_id: null,
    decision: 'keep',
  }));
