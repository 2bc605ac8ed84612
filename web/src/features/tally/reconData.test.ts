import { expect, test } from 'vitest';
import { actionsFor, targetFor, SPECS } from './reconActions';
import { causeSentence, checkProgress, drCr, headerSentence, type CheckInputs, runProgress, runToShow, sideLine } from './reconWords';
import { checkAsked, checkSettled, readRunPage, toRuns, type Item } from './reconRead';

const item = (over: Partial<Item>): Pick<Item, 'bucket' | 'reasonCode' | 'state' | 'waitingForDesktop'> => ({
  bucket: 'in_both_different',
  reasonCode: null,
  state: 'open',
  waitingForDesktop: false,
  ...over,
});

test('the actions a difference offers, by bucket, reason and state', () => {
  const cases: Array<[Partial<Item>, string[]]> = [
    [{ reasonCode: 'pushed_diverged' }, ['Take Tally', 'Re-push', 'Accept', 'Exclude', 'Note']],
    [{ bucket: 'only_in_quorvane', reasonCode: 'ready_to_push' }, ['Push', 'Not for Tally', 'Note']],
    [{ bucket: 'only_in_tally', reasonCode: 'never_delivered' }, ['Re-import', 'Adopt', 'Link to document', 'Exclude', 'Note']],
    [{ bucket: 'deleted_in_tally', reasonCode: 'pushed_but_gone' }, ['Re-push', 'Wait', 'Remove here', 'Keep here only', 'Note']],
    [{ reasonCode: 'opening_edited_in_quorvane' }, ["Use Tally's opening", 'Keep mine', 'Exclude', 'Note']],
    [{ bucket: 'something_new' }, ['Exclude', 'Note']],
    [{ state: 'excluded' }, ['Reopen', 'Note']],
    [{ state: 'resolved' }, []],
    [{ waitingForDesktop: true }, []],
  ];
  for (const [over, want] of cases)
    expect(
      actionsFor(item(over)).map((s) => s.label),
      JSON.stringify(over),
    ).toEqual(want);
});

test('targets from what the person typed', () => {
  expect(targetFor(SPECS.link, 'PurchaseInvoice 91')).toEqual({ target_type: 'PurchaseInvoice', target_id: '91' });
  expect(targetFor(SPECS.link, 'SalesInvoice#7')).toEqual({ target_type: 'SalesInvoice', target_id: '7' });
  expect(targetFor(SPECS.link, 'PurchaseInvoice')).toBeNull();
  expect(targetFor(SPECS.createMaster, ' Sundry Debtors ')).toEqual({ group: 'Sundry Debtors' });
  expect(targetFor(SPECS.exclude, 'because')).toBeNull();
  expect(targetFor(SPECS.note, '  ')).toBeNull();
});

test('runs are listed newest first whatever order they came in, the larger id first on a tie', () => {
  const runs = toRuns({
    data: [
      { id: 3, created_at: '2026-11-05T10:00:00Z', status: 'matched' },
      { id: 9, created_at: '2026-11-06T10:00:00Z', status: 'receiving' },
      { id: 12, created_at: '2026-11-05T10:00:00Z', status: 'failed' },
      { created_at: '2026-12-01T00:00:00Z', status: 'matched' },
    ],
  });
  expect(runs.map((r) => r.id)).toEqual(['9', '12', '3']);
  // The newest is still arriving: the newest matched one stays on screen.
  expect(runToShow(runs)?.id).toBe('3');
  expect(runToShow([])).toBeNull();
});

test('headlines, progress and causes in words', () => {
  const page = readRunPage({ data: { run: { id: 1, status: 'matched', tally_vouchers: 40 }, header: { quorvane_holds: 38 } } });
  expect(headerSentence(page)).toBe('Tally has 40 vouchers, Quorvane holds 38');
  const failed = readRunPage({ run: { id: 1, status: 'failed' } });
  expect(headerSentence(failed)).toBe('Quorvane could not match this run');
  const waiting = toRuns([{ id: 1, status: 'waiting_for_import', matching: { total: 40, done: 40 } }])[0];
  expect(runProgress(waiting)).toBe('40 vouchers checked · writing the differences');
  const receiving = toRuns([{ id: 1, status: 'receiving', manifest_chunks_expected: 3, manifest_chunks_received: 5 }])[0];
  expect(runProgress(receiving)).toBe('3 of 3 parts received from this computer');
  expect(causeSentence({ bucket: 'only_in_tally', reasonCode: 'never_delivered', count: 2, amount: null })).toBe(
    '2 vouchers in Tally are not in Quorvane (never imported)',
  );
  expect(causeSentence({ bucket: 'deleted_in_tally', reasonCode: 'removed_in_quorvane', count: 1, amount: null })).toBe(
    '1 voucher you removed in Quorvane is still in Tally',
  );
  // Causes without a bucket or with no count are not listed.
  expect(readRunPage({ causes: [{ bucket: 'x', count: 0 }, { count: 3 }, { bucket: 'y', count: 1 }] }).causes.map((c) => c.bucket)).toEqual(
    ['y'],
  );
});

test('the check button follows the sync and the run it made', () => {
  const base: CheckInputs = {
    starting: false,
    setupPhase: null,
    syncRunning: false,
    recordsAnswered: null,
    recordsTotal: null,
    newest: null,
    asked: true,
  };
  const run = (over: Record<string, unknown>) => toRuns([{ id: 1, ...over }])[0];
  const cases: Array<[Partial<CheckInputs>, { label: string; pct: number | null } | null]> = [
    [
      { starting: true, setupPhase: { phase: 'pulling', window_index: 3, window_count: 12 } },
      { label: 'Reading Tally · 3 of 12', pct: 25 },
    ],
    [{ starting: true }, { label: 'Reading Tally…', pct: null }],
    [
      { syncRunning: true, recordsAnswered: 50, recordsTotal: 200 },
      { label: 'Syncing · 25%', pct: 25 },
    ],
    [
      { newest: run({ status: 'receiving', manifest_chunks_expected: 4, manifest_chunks_received: 1 }) },
      { label: 'Sending · 1 of 4', pct: 25 },
    ],
    [{ newest: run({ status: 'waiting_for_import', matching: { total: 40, done: 40 } }) }, { label: 'Writing differences…', pct: 100 }],
    [{ newest: run({ status: 'waiting_for_import' }) }, { label: 'Waiting to match…', pct: null }],
    [{ newest: run({ status: 'matched' }) }, { label: 'Sending…', pct: null }],
    [{ asked: false }, null],
  ];
  for (const [over, want] of cases) expect(checkProgress({ ...base, ...over }), JSON.stringify(over)).toEqual(want);
});

test('a balance check settles on the run the cloud made after it, whatever the local clock says', () => {
  const run = (id: number, status: string, created: string) => toRuns([{ id, status, created_at: created }])[0];
  const old = run(7, 'matched', '2026-11-05T10:00:00Z');
  // The click as a computer 10 minutes ahead of the cloud sees it.
  const ahead = Date.parse('2026-11-05T10:20:00Z');
  const asked = checkAsked([old], ahead);
  const cases: Array<[string, ReturnType<typeof toRuns>, boolean]> = [
    ['the run from before the click', [old], false],
    ['a new run still matching', [run(8, 'waiting_for_import', '2026-11-05T10:10:12Z'), old], false],
    ['a new run matched 12 s after the click, by the cloud', [run(8, 'matched', '2026-11-05T10:10:12Z'), old], true],
    ['a new run that failed', [run(8, 'failed', '2026-11-05T10:10:12Z'), old], true],
    ['a run older than the one seen at the click', [run(6, 'matched', '2026-11-05T09:00:00Z')], false],
    ['no run at all', [], false],
  ];
  for (const [why, runs, want] of cases) expect(checkSettled(runs, asked), why).toBe(want);
  // With no run listed at the click, the first one matched settles it.
  expect(checkSettled([run(1, 'matched', '2020-01-01T00:00:00Z')], checkAsked([], ahead))).toBe(true);
});

test('a ledger balance reads with its side: debits Dr, credits Cr, nothing for zero', () => {
  const cases: Array<[string | null, string]> = [
    ['118000', '1,18,000.00 Dr'],
    ['-2500.5', '2,500.50 Cr'],
    ['0.00', '0.00'],
    ['-0.001', '0.00'],
    [null, '—'],
    ['abc', '—'],
  ];
  for (const [v, want] of cases) expect(drCr(v), String(v)).toBe(want);
});

test('counts in the reconciliation words take the grouped digits wherever they are said', () => {
  const run = toRuns([
    {
      id: '1',
      status: 'waiting_for_import',
      matching: { total: 12000, done: 4500 },
      manifest_chunks_expected: 1200,
      manifest_chunks_received: 1100,
    },
  ])[0];
  const receiving = { ...run, status: 'receiving', matching: null };
  const check = (newest: typeof run) =>
    checkProgress({ starting: false, setupPhase: null, syncRunning: false, recordsAnswered: null, recordsTotal: null, newest, asked: true })
      ?.label;
  expect({
    cause: causeSentence({ bucket: 'only_in_tally', reasonCode: null, count: 1500, amount: null }),
    own: causeSentence({ bucket: 'deleted_in_tally', reasonCode: 'removed_in_quorvane', count: 2500, amount: null }),
    matching: runProgress(run),
    parts: runProgress(receiving),
    checkMatching: check(run),
    checkSending: check(receiving),
  }).toEqual({
    cause: '1,500 vouchers in Tally are not in Quorvane',
    own: '2,500 vouchers you removed in Quorvane are still in Tally',
    matching: '4,500 of 12,000 vouchers checked',
    parts: '1,100 of 1,200 parts received from this computer',
    checkMatching: 'Matching · 4,500 of 12,000',
    checkSending: 'Sending · 1,100 of 1,200',
  });
});

test('a voucher date is said as the calendar day it begins with, any other date text as it came', () => {
  const side = (date: string) => sideLine({ number: 'S/1', date, total: '100', name: null, code: null });
  expect([side('2026-11-05'), side('2026-11-05T00:00:00+05:30'), side('05/11/2026'), side('5-Nov-26')]).toEqual([
    'S/1 · 05 Nov 2026 · 100.00',
    'S/1 · 05 Nov 2026 · 100.00',
    'S/1 · 05/11/2026 · 100.00',
    'S/1 · 5-Nov-26 · 100.00',
  ]);
});

test('a document target takes the first two parts as typed; an empty first part sends none', () => {
  const link = SPECS.link;
  expect([
    targetFor(link, 'PurchaseInvoice 91'),
    targetFor(link, 'PurchaseInvoice#91'),
    targetFor(link, '#91 x'),
    targetFor(link, 'one'),
  ]).toEqual([{ target_type: 'PurchaseInvoice', target_id: '91' }, { target_type: 'PurchaseInvoice', target_id: '91' }, null, null]);
});
