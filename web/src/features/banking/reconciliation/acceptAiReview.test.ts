import { describe, expect, it } from 'vitest';
import type { BankReconciliationEntry, ReconciliationCandidate } from '../core/reconciliationDisplay';
import {
  acceptItems,
  acceptResultsNotice,
  confirmAiRulesSentence,
  defaultPicks,
  hiddenNote,
  pickAlso,
  togglePick,
  verdictCounts,
  verdictOf,
  verdictWords,
} from './acceptAiReview';

let next = 1;
const pick = (doc: number, over: Partial<ReconciliationCandidate> = {}): ReconciliationCandidate => ({
  record_type: 'SalesInvoice',
  record_id: doc,
  llm_recommended: true,
  llm_confidence: 0.95,
  ...over,
});
const suggestion = (
  over: Partial<BankReconciliationEntry> = {},
  p: ReconciliationCandidate | null = pick(next),
): BankReconciliationEntry => ({
  id: next++,
  bank_detail_id: 1,
  reconciliation_status: 'ambiguous',
  transaction_amount: 10,
  candidates: p ? [p] : [],
  ...over,
});

describe('accept AI review', () => {
  it('gives each suggestion its status', () => {
    const cases: Array<[BankReconciliationEntry, number | null, string]> = [
      [suggestion({ returned_pair: { role: 'in' }, confirmable: true }), 0.9, 'returned_pair'],
      [suggestion({}, null), 0.9, 'no_pick'],
      [suggestion({ confirmable: true }), 0.9, 'ready'],
      [suggestion({ confirmable: false }, pick(1, { linked_entry: { transaction_date: '2026-07-01' } })), 0.9, 'doc_taken'],
      [suggestion({ confirmable: false }, pick(1, { llm_confidence: null })), 0.9, 'no_score'],
      [suggestion({ confirmable: false }), 0.9, 'below_threshold'],
      // An older server without the flag: the threshold decides when known.
      [suggestion({}, pick(1, { llm_confidence: 0.85 })), 0.9, 'below_threshold'],
      [suggestion({}, pick(1, { llm_confidence: 0.85 })), null, 'ready'],
    ];
    for (const [l, threshold, status] of cases) expect(acceptItems([l], threshold)[0].status).toBe(status);
    expect(acceptItems([{ ...suggestion(), reconciliation_status: 'matched' }], 0.9)).toEqual([]);
    expect(verdictWords('below_threshold', 0.9).words).toBe('Below the 90% threshold — review by hand');
  });

  it('ticks one line per document and moves the document on a tick', () => {
    const a = suggestion({ confirmable: true }, pick(50));
    const b = suggestion({ confirmable: true }, pick(50));
    const c = suggestion({ confirmable: true }, pick(51));
    const low = suggestion({ confirmable: false });
    const items = acceptItems([a, b, c, low], 0.9);
    const ticks = defaultPicks(items);
    expect([...ticks]).toEqual([a.id, c.id]);
    expect(items.map((i) => verdictOf(i, items, ticks))).toEqual(['will_match', 'shares_document', 'will_match', 'below_threshold']);

    const moved = togglePick(items, ticks, b.id);
    expect([...moved].sort()).toEqual([b.id, c.id].sort());
    expect(togglePick(items, moved, low.id)).toEqual(moved); // not ready: ticking does nothing
    expect(togglePick(items, moved, c.id).has(c.id)).toBe(false);

    expect(verdictCounts(items, ticks, 0.9)).toEqual([
      { verdict: 'will_match', count: 2, words: 'will be matched', tone: 'green' },
      { verdict: 'shares_document', count: 1, words: 'another line here takes this document', tone: 'amber' },
      { verdict: 'below_threshold', count: 1, words: 'below the 90% threshold — review by hand', tone: 'amber' },
    ]);
  });

  it('ticks newly shown lines as the defaults would, keeping the user’s own ticks', () => {
    const first = [suggestion({ confirmable: true }, pick(70)), suggestion({ confirmable: true }, pick(71))];
    const more = [suggestion({ confirmable: true }, pick(70)), suggestion({ confirmable: true }, pick(72))];
    const before = acceptItems(first, null);
    const now = acceptItems([...first, ...more], null);
    // The user unticked the first line: its document is free, so the new line on it is ticked.
    const mine = new Set([first[1].id]);
    expect([...pickAlso(before, now, mine, true)].sort()).toEqual([first[1].id, more[0].id, more[1].id].sort());
    // Untouched ticks are simply the defaults again.
    expect([...pickAlso(before, now, defaultPicks(before), false)].sort()).toEqual([first[0].id, first[1].id, more[1].id].sort());
    expect(hiddenNote(1)).toBe('1 more suggestion is not shown, and is not accepted.');
    expect(hiddenNote(10)).toBe('10 more suggestions are not shown, and are not accepted.');
  });

  it('names the confirm-AI rules and the next step', () => {
    const rule = (name: string, min: number | null, over = {}) => ({
      id: 1,
      name,
      enabled: true,
      outcome: 'confirm_ai',
      min_ai_confidence: min,
      ...over,
    });
    expect(confirmAiRulesSentence([rule('Sure picks', 0.95)], 0.9)).toBe(
      'Your rule "Sure picks" does this automatically at 95% and above.',
    );
    expect(confirmAiRulesSentence([rule('Sure picks', null)], null)).toBe('Your rule "Sure picks" does this automatically.');
    expect(confirmAiRulesSentence([rule('A', 0.95), rule('B', null), rule('C', 0.8), rule('Off', 0.5, { enabled: false })], 0.9)).toBe(
      'Your rules "A" (95%), "B" (90%) and "C" (80%) do this automatically, each at its own percentage and above.',
    );
    expect(confirmAiRulesSentence([rule('X', 0.9, { outcome: 'suggest' })], 0.9)).toBeNull();

    const inv = suggestion({}, pick(1));
    const bill = suggestion({}, pick(2, { record_type: 'PurchaseInvoice' }));
    const journal = suggestion({}, pick(3, { record_type: 'JournalEntry' }));
    expect(acceptResultsNotice([inv, bill, journal], 0, 0)).toBe(
      '2 invoices still need their receipts or payments recorded: use Post to books.',
    );
    expect(acceptResultsNotice([journal], 1, 2)).toBe(
      '1 line not matched: each is listed with the reason. 2 lines skipped: each is listed with the reason. Each line is now matched to its document.',
    );
    expect(acceptResultsNotice([inv], 0, 0)).toBe('1 invoice still needs its receipt or payment recorded: use Post to books.');
  });
});
