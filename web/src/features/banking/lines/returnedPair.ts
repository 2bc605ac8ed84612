// Money that went out and came back: the two lines of a returned pair, in the words the badge,
// the strip and the drawer use. Pure, tested by a table.
import { formatDay, money, plural, readDay } from '../core/bankingFormat';
import { lineDirection, type BankReconciliationEntry, type Direction } from '../core/reconciliationDisplay';

export const isOriginal = (line: BankReconciliationEntry) => line.returned_pair?.role === 'original';

export function pairBadge(line: BankReconciliationEntry, currency: string): { label: string; title: string } {
  const pair = line.returned_pair ?? {};
  const day = formatDay(pair.date);
  const amount = money(currency, pair.amount ?? line.transaction_amount);
  const sentence = isOriginal(line)
    ? `Reversed on ${day}: ${amount} came back with the same bank reference.`
    : `Reverses the ${day} line of ${amount}, with the same bank reference.`;
  return { label: isOriginal(line) ? 'Reversed' : 'Reversal', title: `${sentence} Click to see both lines.` };
}

/** The whole days between the two lines, in words. */
export function gapWords(a: string | null | undefined, b: string | null | undefined): string {
  const x = readDay(a);
  const y = readDay(b);
  if (!x || !y) return 'Came back';
  const days = Math.round(Math.abs(y.getTime() - x.getTime()) / 86_400_000);
  return days === 0 ? 'Came back the same day' : `Came back ${plural(days, 'day')} later`;
}

export interface PairCard {
  label: 'Sent' | 'Came back';
  mine: boolean;
  day: string | null;
  narration: string;
  amount: number | string | null;
  side: Direction;
  line: BankReconciliationEntry | null;
}

/** The two cards, the original first; the other line is the page's row when listed. */
export function pairTimeline(
  line: BankReconciliationEntry,
  other: BankReconciliationEntry | null,
  loaded: boolean,
): { cards: [PairCard, PairCard]; gap: string } {
  const pair = line.returned_pair ?? {};
  const mineSide = lineDirection(line);
  const mine: PairCard = {
    label: isOriginal(line) ? 'Sent' : 'Came back',
    mine: true,
    day: line.bank_transaction?.transaction_date ?? null,
    narration: line.bank_transaction?.description?.trim() || 'Bank line',
    amount: line.transaction_amount,
    side: mineSide,
    line,
  };
  const theirs: PairCard = {
    label: isOriginal(line) ? 'Came back' : 'Sent',
    mine: false,
    day: other?.bank_transaction?.transaction_date ?? pair.date ?? null,
    narration: other?.bank_transaction?.description?.trim() || (loaded ? 'The other line of the pair' : ''),
    amount: other?.transaction_amount ?? pair.amount ?? null,
    side: other ? lineDirection(other) : mineSide === 'Dr' ? 'Cr' : 'Dr',
    line: other,
  };
  const cards: [PairCard, PairCard] = isOriginal(line) ? [mine, theirs] : [theirs, mine];
  return { cards, gap: gapWords(cards[0].day, cards[1].day) };
}
