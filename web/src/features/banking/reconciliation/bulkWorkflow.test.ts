import { describe, expect, it } from 'vitest';
import type { BankReconciliationEntry, ReconciliationCandidate } from '../core/reconciliationDisplay';
import {
  acceptTakers,
  bulkBarActions,
  byRuleNote,
  doneNote,
  groupNote,
  groupOf,
  moneyTotals,
  nothingAppliesReason,
  postSummary,
  postTiles,
  primaryLabel,
  readBulkAnswer,
  readPostAnswer,
  skipOf,
  skipSummaries,
  takeCount,
  unpostSummary,
  unpostTiles,
  type LineGroup,
} from './bulkWorkflow';
import type { BulkKind } from '../lines';

let next = 1;
const line = (status: string, over: Partial<BankReconciliationEntry> = {}): BankReconciliationEntry => ({
  id: next++,
  bank_detail_id: 1,
  reconciliation_status: status,
  transaction_amount: 100,
  bank_transaction: { description: 'x', debit: 0 },
  ...over,
});
const pick = (id: number, over: Partial<ReconciliationCandidate> = {}): ReconciliationCandidate => ({
  record_type: 'SalesInvoice',
  record_id: id,
  llm_recommended: true,
  ...over,
});
const suggested = (doc: number, over: Partial<BankReconciliationEntry> = {}) => line('ambiguous', { candidates: [pick(doc)], ...over });
const can = { canUpdate: true, canDelete: true };

describe('bulk workflow', () => {
  it('sorts a line into its group', () => {
    const cases: Array<[BankReconciliationEntry, string]> = [
      [line('pending'), 'processing'],
      [line('awaiting_matching'), 'new'],
      [line('ignored'), 'ignored'],
      [line('posted'), 'in_books'],
      [line('matched', { returned_pair: { role: 'out' } }), 'issues'],
      [line('assigned', { post_failure_reason: 'Ledger closed' }), 'issues'],
      [line('failed'), 'issues'],
      [line('manual_match'), 'issues'],
      [suggested(1), 'suggested'],
      [line('assigned'), 'ready'],
      [line('matched', { candidate_type: 'SalesInvoice' }), 'ready'],
      [line('unmatched'), 'unmatched'],
      [line('ambiguous', { candidates: [pick(1, { llm_recommended: false })] }), 'unmatched'],
    ];
    for (const [l, g] of cases) expect(groupOf(l), `${l.reconciliation_status} ${JSON.stringify(l.returned_pair ?? '')}`).toBe(g);
  });

  it('says why an action leaves a line alone', () => {
    const cases: Array<[BulkKind, BankReconciliationEntry, string | null]> = [
      ['post', line('pending'), 'Matching is still running for it.'],
      ['delete', line('awaiting_matching'), 'Not matched yet. Run matching first.'],
      ['accept_ai', suggested(1), null],
      ['accept_ai', suggested(1, { returned_pair: { role: 'in' } }), 'Half of a returned pair: decide the pair first.'],
      ['accept_ai', suggested(1, { confirmable: false }), 'The AI pick is below your auto-accept threshold. Review it by hand.'],
      [
        'accept_ai',
        line('ambiguous', { confirmable: false, candidates: [pick(1, { linked_entry: { transaction_date: '2026-07-01' } })] }),
        'Its document is already matched to another line. Review it by hand.',
      ],
      ['accept_ai', line('ambiguous', { candidates: [] }), 'No document the AI recommends.'],
      ['accept_ai', line('matched'), 'Not a suggestion to confirm.'],
      ['post', line('assigned'), null],
      ['post', line('posted'), 'Already posted.'],
      ['post', line('drafted'), 'Its journal voucher is a draft. Post it in Accounting.'],
      ['post', line('ignored'), 'Ignored.'],
      ['post', line('unmatched'), 'Not matched, given a ledger or split yet.'],
      ['unpost', line('drafted'), null],
      ['unpost', line('assigned'), 'Not posted.'],
      ['set_ledger', line('failed'), null],
      ['set_ledger', line('posted'), 'Already in your books.'],
      ['set_ledger', line('matched'), 'Already matched or given a ledger.'],
      ['ignore', line('unmatched', { returned_pair: { role: 'in' } }), 'Half of a returned pair: set both aside from the pair instead.'],
      ['ignore', line('ignored'), 'Already ignored.'],
      ['ignore', line('drafted'), 'In your books: undo the posting first.'],
      ['ignore', line('assigned'), 'Already reconciled: mark it as a false match first.'],
      ['restore', line('ignored'), null],
      ['restore', line('posted'), 'Not ignored.'],
      ['delete', line('posted'), 'In your books: undo the posting first.'],
      ['delete', line('matched'), null],
    ];
    for (const [action, l, reason] of cases) expect(skipOf(action, l)?.reason ?? null, `${action} ${l.reconciliation_status}`).toBe(reason);
    expect(skipOf('accept_ai', suggested(1, { confirmable: false }), 0.9)?.kind[1]).toBe('suggestions below the 90% threshold');
    expect(skipOf('accept_ai', suggested(1, { confirmable: false }), null)?.kind[0]).toBe('suggestion below the auto-accept threshold');
  });

  it('counts skips by kind of line in first-seen order', () => {
    const skips = [line('posted'), line('ignored'), line('posted'), line('assigned', { returned_pair: { role: 'in' } })]
      .map((l) => skipOf('set_ledger', l))
      .filter((s) => s !== null);
    expect(skipSummaries(skips)).toEqual(['2 posted lines skipped', '1 ignored line skipped', '1 line in a returned pair skipped']);
  });

  it('offers the bar actions that take a line, with counts and skips', () => {
    // Three suggestions, two of them on one document: Accept takes two and says why not the third.
    const three = [suggested(5), suggested(5), suggested(6)];
    expect(acceptTakers(three).sharing).toHaveLength(1);
    const bar = bulkBarActions({ allMatching: false, lines: three }, can);
    expect(bar.find((a) => a.kind === 'accept_ai')).toEqual({
      kind: 'accept_ai',
      label: 'Accept AI matches',
      count: 2,
      summaries: ['1 line with the same document as another skipped'],
    });
    expect(bar.map((a) => a.kind)).toEqual(['accept_ai', 'set_ledger', 'ignore', 'delete']);
    expect(bulkBarActions({ allMatching: false, lines: three }, { canUpdate: true, canDelete: false }).map((a) => a.kind)).not.toContain(
      'delete',
    );
    const mixed = [line('posted'), line('assigned'), line('ignored')];
    expect(bulkBarActions({ allMatching: false, lines: mixed }, can).map((a) => [a.kind, a.count, a.summaries])).toEqual([
      ['post', 1, ['1 posted line skipped', '1 ignored line skipped']],
      ['unpost', 1, ['1 line with a ledger skipped', '1 ignored line skipped']],
      ['restore', 1, ['1 posted line skipped', '1 line with a ledger skipped']],
      ['delete', 2, ['1 posted line skipped']],
    ]);
    expect(takeCount('post', mixed)).toBe(1);

    // Every matching line picked: by the status groups, without counts.
    expect(bulkBarActions({ allMatching: true, groups: ['posted'], acceptableCount: null }, can)).toEqual([
      { kind: 'unpost', label: 'Undo posting', count: null, summaries: [] },
    ]);
    expect(bulkBarActions({ allMatching: true, groups: ['needs_review'], acceptableCount: 0 }, can).map((a) => a.kind)).toEqual([
      'set_ledger',
      'ignore',
      'delete',
    ]);
    expect(bulkBarActions({ allMatching: true, groups: null, acceptableCount: null }, can)).toHaveLength(7);
    expect(bulkBarActions({ allMatching: true, groups: ['new'], acceptableCount: null }, can)).toEqual([]);
  });

  it('says why nothing applies', () => {
    expect(nothingAppliesReason({ allMatching: false, lines: [line('pending'), line('pending')] }, can)).toBe(
      'Matching is still running for these lines. Try again when it finishes.',
    );
    expect(bulkBarActions({ allMatching: false, lines: [line('pending')] }, can)).toEqual([]);
    expect(nothingAppliesReason({ allMatching: false, lines: [line('awaiting_matching')] }, can)).toBe(
      'These lines are not matched yet. Run matching first.',
    );
    expect(nothingAppliesReason({ allMatching: false, lines: [line('pending'), line('awaiting_matching')] }, can)).toBe(
      'No bulk action fits these lines. Open each one to decide it.',
    );
    expect(nothingAppliesReason({ allMatching: true, groups: ['new'], acceptableCount: null }, can)).toBe(
      'No bulk action fits the lines matching these filters.',
    );
    expect(nothingAppliesReason({ allMatching: false, lines: [] }, { canUpdate: false })).toMatch(/^Deleting lines in bulk also needs/);
  });

  it('adds up money and reads answers line by line', () => {
    expect(
      moneyTotals([
        line('unmatched', { transaction_amount: 100.1 }),
        line('unmatched', { transaction_amount: '200.2' }),
        line('unmatched', { transaction_amount: 50, bank_transaction: { debit: 50 } }),
        line('unmatched', { transaction_amount: 'x', bank_transaction: { debit: 1 } }),
      ]),
    ).toEqual({ moneyIn: 300.3, moneyOut: 50 });

    // An undo the server calls "not posted" is a skip; a line Tally kept is refused before any send.
    const undo = readBulkAnswer(
      'unpost',
      {
        results: [
          { id: 1, ok: true },
          { id: 2, ok: false, error: 'This line is not posted.' },
          { id: 3, ok: false, error: 'Locked period.' },
        ],
        succeeded: 1,
        not_found_ids: [4],
      },
      [{ id: 9, reason: 'Not undone. Its voucher is still in Tally: busy' }],
    );
    expect(undo).toEqual({
      done: [{ id: 1, note: 'Posting undone: back to ready to post' }],
      refused: [
        { id: 9, reason: 'Not undone. Its voucher is still in Tally: busy' },
        { id: 3, reason: 'Locked period.' },
      ],
      skipped: [
        { id: 2, reason: 'This line is not posted.' },
        { id: 4, reason: 'No longer exists.' },
      ],
      headline: 'Posting undone on 1 line.',
    });
    expect(
      readBulkAnswer('ignore', {
        results: [
          { id: 1, ok: true },
          { id: 2, ok: false },
        ],
        succeeded: 1,
      }).headline,
    ).toBe('Ignore: 1 line done.');
    expect(readBulkAnswer('ignore', { results: [{ id: 2, ok: false }] }).refused).toEqual([{ id: 2, reason: 'Refused.' }]);

    const drafts = readPostAnswer('draft', {
      results: [
        { entry_id: 1, ok: true },
        { entry_id: 2, ok: false, skipped: true, error: 'Payments cannot be drafts.' },
      ],
      drafted: 1,
      posted: 0,
    });
    expect(drafts.headline).toBe('1 draft journal voucher created.');
    expect(drafts.skipped).toEqual([{ id: 2, reason: 'Payments cannot be drafts.' }]);
    expect(readPostAnswer('post', { results: [], posted: 3, drafted: 1 }).headline).toBe('3 lines posted to your books, 1 draft.');

    expect(primaryLabel('post', 1)).toBe('Post 1 line');
    expect(primaryLabel('post', 2, 'draft')).toBe('Create 2 drafts');
    expect(primaryLabel('accept_ai', 2)).toBe('Accept 2 matches');
    expect(primaryLabel('unpost', 1)).toBe('Undo posting for 1 line');
    expect(primaryLabel('set_ledger', 3)).toBe('Set ledger on 3 lines');
  });
});

describe('bulk post and undo summaries', () => {
  const account = { id: 1, bank_name: 'HDFC Bank', account_number: '50100012345678', bank_ledger_name: 'HDFC Bank' } as never;
  const dr = (over: Partial<BankReconciliationEntry>) => line('assigned', { bank_transaction: { description: 'x', debit: 100 }, ...over });

  it('counts each line once by what posting creates and adds the ledgers up', () => {
    const lines = [
      dr({ account_name: 'Rent', account_id: 9, transaction_amount: 100.105 }),
      dr({ account_name: 'Rent', account_id: 9, transaction_amount: 200 }),
      line('split_ledgers', { splits: [{ account_id: 2, account_name: 'Cash', amount: 100 }] }),
      line('drafted', { posted_record: { type: 'JournalEntry', draft: true } }),
      line('matched', { candidate_type: 'SalesInvoice', candidate_id: 4 }),
      line('matched', { candidate_type: 'PurchaseInvoice', candidate_id: 5, bank_transaction: { debit: 1 } }),
      line('matched', { candidate_type: 'SalesInvoice', candidate_id: 6, settlement: { kind: 'move', amount: 100 } }),
      line('matched', { candidate_type: 'JournalEntry', candidate_id: 7 }),
    ];
    const { ledgers, ...counts } = postSummary(lines, () => account, 'INR');
    expect(counts).toEqual({ receipts: 1, payments: 1, journals: 3, drafts: 1, moved: 1, confirmed: 1 });
    const rent = ledgers.find((r) => r.ledger === 'Rent');
    expect(rent).toMatchObject({ debit: 300.11, credit: 0 });
    // Ledgers keep the order they were first seen in.
    expect(ledgers[0].ledger).toBe('Rent');
    expect(postTiles({ ...counts, ledgers, receipts: 0 }).map((t) => t.label)).toEqual([
      'Payments on purchase invoices',
      'Journal vouchers',
      'Drafts posted',
      'Held payments moved to the bank',
      'Matches confirmed, nothing new',
    ]);
  });

  it('says what undoing the postings removes and which a rule posted', () => {
    const made = { created_by_reconciliation: true };
    const lines = [
      line('posted', { posted_record: { type: 'JournalEntry', ...made } }),
      line('posted', { posted_record: { type: 'InvoicePayment', ...made }, matched_by_rule: { id: 1, posted_by_rule: true } }),
      line('posted', { posted_record: { type: 'PaymentVoucher', ...made } }),
      line('drafted', { posted_record: { type: 'JournalEntry', draft: true, ...made } }),
      // The record someone else wrote: only the link goes.
      line('posted', { posted_record: { type: 'JournalEntry', created_by_reconciliation: false } }),
      // No flag on the record: the line's own metadata decides, and a missing one is a link.
      line('posted', { posted_record: { type: 'JournalEntry' }, metadata: { posted_by_reconciliation: true } }),
      line('posted', { posted_record: { type: 'JournalEntry' }, matched_by_rule: { id: 2, outcome: 'auto_post' } }),
    ];
    const s = unpostSummary(lines);
    expect(s).toEqual({ links: 2, payments: 2, drafts: 1, journals: 2, byRule: 2 });
    expect(unpostTiles(s).map((t) => `${t.count} ${t.label}`)).toEqual([
      '2 Journal vouchers deleted',
      '1 Draft journal vouchers deleted',
      '2 Invoice payments reversed',
      '2 Links to existing records undone',
    ]);
    expect(byRuleNote(1)).toBe(' 1 line was posted by a rule: rules never post them again, so they stay with you.');
    expect(byRuleNote(0)).toBe('');
  });

  it("words each line's note: in its group, and after the action is done", () => {
    const aiPick = (over: Partial<ReconciliationCandidate> = {}) =>
      line('ambiguous', { candidates: [pick(7, { record_number: 'INV-42', ...over })] });
    const grouped: Array<[string, LineGroup, BankReconciliationEntry, string | null]> = [
      ['the AI pick with its party', 'suggested', aiPick({ party_name: 'Rao Traders' }), 'AI picks INV-42 · Rao Traders'],
      ['no pick of the AI', 'suggested', aiPick({ llm_recommended: false }), null],
      [
        'a returned pair before a failure',
        'issues',
        line('matched', { returned_pair: { role: 'out' }, post_failure_reason: 'Ledger closed' }),
        'Money came back: decide the pair',
      ],
      [
        'a failure before an inactive ledger',
        'issues',
        line('assigned', { post_failure_reason: 'Ledger closed', ledger_inactive: true }),
        'Ledger closed',
      ],
      ['an inactive ledger', 'issues', line('assigned', { ledger_inactive: true }), 'Its ledger is no longer active'],
      ['a split', 'ready', line('assigned', { splits: [{}, {}] as never }), 'Split · 2 ledgers'],
      ['a party on account', 'ready', line('assigned', { party: { name: ' Rao Traders ' } as never }), 'Rao Traders · on account'],
      ['a blank ledger', 'ready', line('assigned', { account_name: '  ' }), null],
    ];
    for (const [name, group, l, note] of grouped) expect(groupNote(group, l), name).toBe(note);
    const done: Array<[string, BulkKind, BankReconciliationEntry, string | null]> = [
      ['unposted', 'unpost', line('posted'), 'Its posting · deleted'],
      [
        'unposted, made outside',
        'unpost',
        line('posted', { metadata: { posted_by_reconciliation: false } as never }),
        'Its posting · stays, only the link goes',
      ],
      ['posted to a ledger', 'post', line('assigned', { account_name: 'Bank charges' }), 'Bank charges'],
      [
        'posted against a document',
        'post',
        line('matched', { candidate_type: 'SalesInvoice', candidate_details: { record_number: 'INV-9' } as never }),
        '→ INV-9',
      ],
      ['posted with nothing to name', 'post', line('matched'), null],
      ['the AI pick accepted', 'accept_ai', aiPick(), 'AI picks INV-42'],
      ['ignored', 'ignore', line('unmatched'), null],
    ];
    for (const [name, action, l, note] of done) expect(doneNote(action, l), name).toBe(note);
  });
});
