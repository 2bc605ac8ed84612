// The reconciliation page's rules apart from its screen: the tone of a line's status, a typed
// amount bound, the rows a page shows (remembered between visits), what Run matching says, and
// the notice over accounts older than the matching year.
import { plural } from '../core/bankingFormat';
import type { StatusTone } from '../../../shared/ui/tables/core';
import { type LineTone } from '../core/reconciliationDisplay';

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
export { currencySymbol } from '../core/bankingFormat';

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

/** What Run matching does with the accounts in scope: a refusal when none can be matched, else
 *  the note naming the accounts left out because all their lines are older than the matching year. */
export function matchingPlan(
  matchable: number,
  outOfYear: string[],
  year: { start: string; end: string },
): { refusal: string | null; note: string | null } {
  const covers = `matching covers the current financial year, ${year.start} to ${year.end}.`;
  if (matchable === 0)
    return {
      refusal: outOfYear.length
        ? `Nothing to match: ${outOfYear.join(', ')} ${outOfYear.length === 1 ? 'only has' : 'have'} lines from before ${year.start}, and ${covers}`
        : 'There are no bank lines to match yet. Import a statement first.',
      note: null,
    };
  return {
    refusal: null,
    note: outOfYear.length
      ? `${outOfYear.join(', ')} skipped: ${outOfYear.length === 1 ? 'its' : 'their'} lines are older, and ${covers}`
      : null,
  };
}

/** The notice over accounts whose newest line is older than the matching year: how many open
 *  lines that leaves unmatched, and each account with the day of its newest line. */
export function outOfYearNotice(
  accounts: Array<{ label: string; openCount: number; newestDay: string }>,
  year: { start: string; end: string },
): { title: string; text: string } | null {
  if (!accounts.length) return null;
  const n = accounts.reduce((sum, a) => sum + a.openCount, 0);
  return {
    title: `${plural(n, 'line')} ${n === 1 ? 'is' : 'are'} outside the matching year`,
    text:
      accounts.map((a) => `${a.label}: newest line ${a.newestDay}`).join('; ') +
      `. Matching covers the current financial year, ${year.start} to ${year.end}, so these lines are listed as New and not matched. They stay on the account and its statements.`,
  };
}
