// The Tally leg shared by every screen that sends a record of the cloud service on to Tally:
// one send at a time (Tally takes one request at a time), the "sending" and "sent" state of each
// record under its send key so every view of one record agrees, and the choice of the Tally
// ledger a ledger of the books goes to.
import { create } from 'zustand';
import { resetsWithUser } from '../lib/userChange';

export type TallySendState = 'sending' | 'sent';

export const useTallySends = resetsWithUser(create<{ sends: Record<string, TallySendState> }>()(() => ({ sends: {} })));

const setSend = (key: string, state: TallySendState | null) =>
  useTallySends.setState((s) => {
    const sends = { ...s.sends };
    if (state) sends[key] = state;
    else delete sends[key];
    return { sends };
  });

let queue: Promise<unknown> = Promise.resolve();

/** Runs one send under its key after any send before it has ended; a send that throws leaves the
 *  key as it was before (a record sent earlier stays sent). */
export function runTallySend<T>(key: string, send: () => Promise<T>, tookIt: (result: T) => boolean = () => true): Promise<T> {
  const before = useTallySends.getState().sends[key] ?? null;
  const run = queue.then(async () => {
    setSend(key, 'sending');
    try {
      const result = await send();
      setSend(key, tookIt(result) ? 'sent' : before);
      return result;
    } catch (e) {
      setSend(key, before);
      throw e;
    }
  });
  queue = run.catch(() => undefined);
  return run;
}

export const useTallySendState = (key: string): TallySendState | null => useTallySends((s) => s.sends[key] ?? null);

/** Forgets the send state of every key `gone` picks (a record taken back out of Tally). */
export function forgetSends(gone: (key: string, state: TallySendState) => boolean): void {
  useTallySends.setState((s) => {
    const keys = Object.keys(s.sends).filter((k) => gone(k, s.sends[k]));
    if (keys.length === 0) return s;
    const sends = { ...s.sends };
    for (const k of keys) delete sends[k];
    return { sends };
  });
}

/** The words of a journal entry sent to Tally. */
export const journalDialog = {
  /** "Payment voucher sent to Tally." and the like; a journal entry for any other type. */
  sentFor(voucherType: string | null): string {
    const t = (voucherType ?? '').trim().toLowerCase();
    const noun =
      t === 'payment' ? 'Payment voucher' : t === 'receipt' ? 'Receipt voucher' : t === 'contra' ? 'Contra voucher' : 'Journal entry';
    return `${noun} sent to Tally.`;
  },
  alreadyThere: 'This journal entry is already in Tally. It is linked, and no new voucher was made.',
};

/** A ledger name as Tally compares it: trimmed, inner white space one space, lower case. */
export function normaliseName(name: string): string {
  return name.trim().replace(/\s+/g, ' ').toLowerCase();
}

export type TallyLedgerChoices = Record<string, string>;

/** The one Tally ledger whose name reads as `name`, or null when none or several do. */
function uniqueIn(tally: string[], name: string): string | null {
  const want = normaliseName(name);
  const hits = tally.filter((t) => normaliseName(t) === want);
  return hits.length === 1 ? hits[0] : null;
}

/** The Tally ledger for each row ledger (by its normalised name): the user's pick, else the
 *  ledger it was last sent to when Tally holds exactly one of that name, else Tally's one ledger
 *  of its own name. A row ledger with none is left out. */
export function resolveTallyLedgers(
  rowLedgers: string[],
  tallyLedgers: string[],
  remembered: Record<string, string>,
  picks: TallyLedgerChoices = {},
): { choices: TallyLedgerChoices; unresolved: number } {
  const links: Record<string, string> = {};
  for (const [k, v] of Object.entries(remembered)) links[normaliseName(k)] = v;
  const choices: TallyLedgerChoices = {};
  const names = [...new Set(rowLedgers.map(normaliseName))];
  for (const key of names) {
    const raw = rowLedgers.find((r) => normaliseName(r) === key)!;
    const choice = picks[key] ?? (links[key] ? uniqueIn(tallyLedgers, links[key]) : null) ?? uniqueIn(tallyLedgers, raw);
    if (choice) choices[key] = choice;
  }
  return { choices, unresolved: names.filter((n) => !choices[n]).length };
}
