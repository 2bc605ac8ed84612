// The reconciliation page's rules apart from its screen: the tone of a line's status, a typed
// amount bound, the rows a page shows (remembered between visits).
import type { StatusTone } from '../../shared/ui/tables/core';
import { money } from './bankingFormat';
import { type LineTone } from './reconciliationDisplay';

export const TONE: Record<LineTone, StatusTone> = {
  muted: 'gray',
  amber: 'amber',
  danger: 'red',
  orange: 'amber',
  navy: 'blue',
  green: 'green',
};
/** A typed amount bound: commas dropped; empty or unreadable is none. */
export function amountBound(text: string): number | undefined {
  const t = text.replace(/,/g, '').trim();
  const n = Number(t);
  return t && Number.isFinite(n) ? n : undefined;
}
export const currencySymbol = (code: string) => money(code, 0).split(' ')[0];

export const PER_PAGE_KEY = 'app-qxai_rowsPerPage_bank-reconciliation-entries';
export const PER_PAGE_CHOICES = [10, 25, 50, 100];
export function rememberedPerPage(): number {
  try {
    const n = Number(localStorage.getItem(PER_PAGE_KEY));
    return PER_PAGE_CHOICES.includes(n) ? n : 25;
  } catch {
    return 25;
  }
}
