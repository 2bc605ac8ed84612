import { describe, expect, it } from 'vitest';
import type { BankReconciliationEntry, ReconciliationCandidate } from '../core/reconciliationDisplay';
import {
  canChangeMatch,
  changeMatchStrip,
  decidedCase,
  ignoredWords,
  otherCandidates,
  ruleNote,
  createHandOff,
  createKindOf,
  firstSplitRows,
  keptPick,
  lineRuleSentence,
  lineRulesKey,
  nextSplitAmount,
  panelBody,
  panelTabs,
  readAmount,
  searchStartTerm,
  searchable,
  splitAllocation,
  splitBody,
  visibleCandidates,
  type SplitRow,
} from './resolvePanel';

const line = (over: Partial<BankReconciliationEntry> = {}): BankReconciliationEntry => ({
  id: 7,
  bank_detail_id: 1,
  reconciliation_status: 'unmatched',
  transaction_amount: 1000,
  bank_transaction: { description: 'UPI DR ACME', debit: 1000 },
  ...over,
});
const cand = (id: number, ai = false): ReconciliationCandidate => ({ record_type: 'SalesInvoice', record_id: id, llm_recommended: ai });
const rows = (...amounts: string[]): SplitRow[] => amounts.map((amount, i) => ({ key: i + 1, accountId: i + 1, amount, narration: '' }));
const fmt = (n: number) => n.toFixed(2);

describe('resolve panel', () => {
  it('shows a body by status and tabs by right', () => {
    const cases: Array<[Partial<BankReconciliationEntry>, boolean, string]> = [
      [{ reconciliation_status: 'pending' }, false, 'pending'],
      [{ reconciliation_status: 'awaiting_matching' }, false, 'awaiting'],
      [{ reconciliation_status: 'unmatched' }, false, 'tabs'],
      [{ reconciliation_status: 'failed' }, false, 'tabs'],
      [{ reconciliation_status: 'ambiguous', returned_pair: { role: 'out' } }, false, 'decided'],
      [{ reconciliation_status: 'matched' }, true, 'change'],
      [{ reconciliation_status: 'posted' }, false, 'decided'],
    ];
    for (const [over, changing, body] of cases) expect(panelBody(line(over), changing), JSON.stringify(over)).toBe(body);

    const all = { canUpdate: true, createJournal: true, createPayment: true, createPurchaseInvoice: true, createSalesInvoice: false };
    expect(panelTabs('Dr', all).map((t) => t.label)).toEqual([
      'Match',
      'Matching rules',
      'Assign ledger',
      'Create payment voucher',
      'Payment to supplier',
      'Create invoice',
      'Split',
      'Ignore',
    ]);
    // Money in needs the sales-invoice right for its invoice tab; hidden, never disabled.
    expect(panelTabs('Cr', all).map((t) => t.label)).toEqual([
      'Match',
      'Matching rules',
      'Assign ledger',
      'Create receipt voucher',
      'Receipt from customer',
      'Split',
      'Ignore',
    ]);
    expect(panelTabs('Dr', { ...all, canUpdate: false }).map((t) => t.id)).toEqual(['match', 'rules']);
    expect(createKindOf('invoice', 'Cr')).toBe('sales_invoice');
    expect(createKindOf('party', 'Dr')).toBe('payment');
    expect(createKindOf('split', 'Dr')).toBeNull();
  });

  it('words the create hand-off by kind and side', () => {
    expect(createHandOff('journal_entry', 'Dr')).toEqual({
      text: 'The payment voucher form, with this line’s date, amount and reference filled in, opens in a drawer. When you save it, the new payment voucher is linked to this line.',
      button: 'Create payment voucher',
    });
    expect(createHandOff('sales_invoice', 'Cr').button).toBe('Create sales invoice');
    expect(createHandOff('payment', 'Cr').text).toMatch(/^Book this money against the customer, with or without the invoices it settles\./);
  });

  it('keeps the AI pick in view and follows a live refresh', () => {
    const five = [cand(1), cand(2), cand(3), cand(4), cand(5, true)];
    const pick = keptPick(line({ candidates: five }), null);
    expect(pick).toBe('SalesInvoice:5');
    const { shown, more } = visibleCandidates(five, pick, false);
    expect(shown.map((c) => c.record_id)).toEqual([1, 2, 3, 5]);
    expect(more).toBe(2);
    expect(visibleCandidates(five, pick, true).shown).toHaveLength(5);
    // One suggestion, not the AI's: it is picked.
    expect(keptPick(line({ candidates: [cand(9)] }), null)).toBe('SalesInvoice:9');
    // A refresh that keeps the picked document keeps the pick; one that drops it moves to the default.
    expect(keptPick(line({ candidates: [cand(1, true), cand(2)] }), 'SalesInvoice:2')).toBe('SalesInvoice:2');
    expect(keptPick(line({ candidates: [cand(1), cand(3, true)] }), 'SalesInvoice:2')).toBe('SalesInvoice:3');
    expect(keptPick(line({ candidates: [] }), 'SalesInvoice:2')).toBeNull();
  });

  it('starts Search books on the description less its bank words', () => {
    const cases: Array<[string | null, string]> = [
      ['NEFT CR ACME TRADERS INV-1042', 'ACME TRADERS INV-1042'],
      ['IMPS/P2A/ACME', 'P2A/ACME'],
      ['NEFT CR', ''],
      ['upi-dr: by Mehta Foods Pvt Ltd', 'Mehta Foods Pvt'],
      ['CRED CLUB PAYMENT', 'CRED CLUB PAYMENT'],
      [null, ''],
    ];
    for (const [text, term] of cases) expect(searchStartTerm(text), String(text)).toBe(term);
    expect([searchable(''), searchable('ab'), searchable(' abc ')]).toEqual([true, false, true]);
  });

  it('allocates a split and builds its body', () => {
    const cases: Array<[SplitRow[], string, string]> = [
      [rows('600', '300'), '100.00 unallocated of 1000.00', '100'],
      [rows('600', '500'), '100.00 over-allocated of 1000.00', ''],
      [rows('1,000', ''), 'Fully allocated of 1000.00', ''],
      [rows('600.25', 'abc'), '399.75 unallocated of 1000.00', '399.75'],
    ];
    for (const [r, text, next] of cases) {
      expect(splitAllocation(1000, r, fmt).text, text).toBe(text);
      expect(nextSplitAmount(1000, r), text).toBe(next);
    }
    expect(splitAllocation(1000, rows('600', '500'), fmt).tone).toBe('red');
    expect(readAmount('1,234.50')).toBe(1234.5);
    expect(readAmount('')).toBe(0);

    expect(firstSplitRows(line()).map((r) => r.amount)).toEqual(['1000', '']);
    expect(
      firstSplitRows(line({ splits: [{ account_id: 4, amount: 250.5, narration: 'Tea' }] })).map((r) => [
        r.accountId,
        r.amount,
        r.narration,
      ]),
    ).toEqual([[4, '250.5', 'Tea']]);

    expect(splitBody([{ key: 1, accountId: null, amount: '5', narration: '' }])).toBe('Pick a ledger on every line.');
    // The other rules (two rows, above zero, summing to the line) are the server's to refuse.
    expect(
      splitBody([
        { key: 1, accountId: 3, amount: '1,000', narration: ' Rent ' },
        { key: 2, accountId: 4, amount: '', narration: '' },
      ]),
    ).toEqual({
      lines: [
        { account_id: 3, amount: 1000, narration: 'Rent' },
        { account_id: 4, amount: 0 },
      ],
    });
  });

  it('words a fitting rule and reads the list again only for what it depends on', () => {
    const rule = { id: 1, name: 'Rent', ledger: { id: 2, name: 'Office Rent', usable: true }, reason: null };
    expect(lineRuleSentence({ ...rule, outcome: 'auto_post', acts: true })).toBe('Acts on this line: gives it this ledger and posts it.');
    expect(lineRuleSentence({ ...rule, outcome: 'confirm_ai', acts: true })).toBe(
      'Acts on this line: confirms the AI’s suggested document.',
    );
    expect(lineRuleSentence({ ...rule, outcome: 'suggest', acts: false, reason: 'An earlier rule takes this line first.' })).toBe(
      'An earlier rule takes this line first.',
    );
    expect(lineRuleSentence({ ...rule, outcome: 'suggest', acts: false })).toBe('Does not act on this line.');

    const base = line({ candidates: [cand(1)] });
    expect(lineRulesKey({ ...base, candidates: [cand(2)], transaction_amount: 5 })).toBe(lineRulesKey(base));
    for (const changed of [
      { ...base, reconciliation_status: 'failed' },
      { ...base, matched_by_rule: { id: 4 } },
      { ...base, suggested_ledger: { rule_id: 9 } },
      { ...base, bank_transaction: { description: 'UPI DR OTHER' } },
    ])
      expect(lineRulesKey(changed)).not.toBe(lineRulesKey(base));
  });
});

describe('decided line', () => {
  it('sorts a decided line into its view and offers Change match only where a document is linked', () => {
    const cases: Array<[Partial<BankReconciliationEntry>, string, boolean, boolean]> = [
      // [line, view, change match offered, link-only posting]
      [{ reconciliation_status: 'matched' }, 'matched', true, false],
      [{ reconciliation_status: 'manual_match' }, 'matched', true, false],
      [{ reconciliation_status: 'assigned' }, 'ledger', false, false],
      [{ reconciliation_status: 'split_ledgers' }, 'ledger', false, false],
      [{ reconciliation_status: 'posted' }, 'books', false, false],
      [{ reconciliation_status: 'posted' }, 'books', true, true],
      [{ reconciliation_status: 'drafted' }, 'books', true, true],
      [{ reconciliation_status: 'ignored', returned_pair: { role: 'original' } }, 'ignored', false, false],
      [{ reconciliation_status: 'unmatched', returned_pair: { role: 'return' } }, 'pair', false, false],
    ];
    for (const [over, view, change, linkOnly] of cases) {
      const l = line(over);
      expect(decidedCase(l), JSON.stringify(over)).toBe(view);
      expect(canChangeMatch(l, linkOnly), JSON.stringify(over)).toBe(change);
    }
  });

  it('names the linked document and leaves it out of the other suggestions', () => {
    const linked = { ...cand(3), record_number: '2026/INV/0003', party_name: 'Acme' };
    const l = line({
      reconciliation_status: 'matched',
      candidate_type: 'SalesInvoice',
      candidate_id: 3,
      candidates: [linked, cand(4), cand(5, true)],
    });
    expect(changeMatchStrip(l)).toBe('Matched to Sales invoice 2026/INV/0003 · Acme. Nothing changes until you match another document.');
    expect(otherCandidates(l).map((c) => c.record_id)).toEqual([4, 5]);
    // Without the candidate listed, the document's label; without either, the posted record; else its document.
    expect(
      changeMatchStrip(line({ candidate_type: 'PurchaseInvoice', candidate_id: 9, candidate_details: { vendor_name: 'Staples' } })),
    ).toBe('Matched to PINV-9 · Staples. Nothing changes until you match another document.');
    expect(changeMatchStrip(line({ posted_record: { type: 'JournalEntry', number: 'JV/12', voucher_type: 'Payment' } }))).toMatch(
      /^Matched to .*JV\/12\./,
    );
    expect(changeMatchStrip(line())).toBe('Matched to its document. Nothing changes until you match another document.');
  });

  it('words the rule note and an ignored line', () => {
    expect(ruleNote(line())).toBeNull();
    expect(ruleNote(line({ matched_by_rule: { id: 1, name: 'Rent', deleted: true } }))).toEqual({
      name: '“Rent” (since deleted)',
      postError: null,
      text: 'Done by the rule “Rent”. Undoing it stops that rule acting on this line.',
    });
    expect(
      ruleNote(line({ matched_by_rule: { id: 1, name: 'Rent', posted_by_rule: true }, rule_post_error: ' Ledger archived ' })),
    ).toEqual({
      name: '“Rent”',
      postError: 'Ledger archived',
      text: 'Posted by the rule “Rent”. Undoing the posting hands this line to you; the rule never posts it again.',
    });
    expect(ignoredWords(line({ ignored_reason: 'returned' }))).toBe('Ignored: money came back.');
    expect(ignoredWords(line())).toBe('Ignored.');
  });
});
