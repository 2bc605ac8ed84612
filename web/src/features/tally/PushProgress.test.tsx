import { expect, test } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import type { PushGroup, PushSnapshot } from '../../shared/lib/tallyRecords';
import { installFakeHost } from '../../testing/fakeHost';
import { PushProgress } from './PushProgress';

const counts = { created: 0, updated: 0, skipped: 0, failed: 0, deleted: 0, restored: 0, skipped_deleted: 0, held: 0 };

function group(resource_type: string, subtype: string, label: string, created: number): PushGroup {
  return {
    resource_type,
    subtype,
    label,
    state: 'applied',
    total: created,
    batches_total: 1,
    batches_done: 1,
    counts: { ...counts, created },
    errors: [],
    held: [],
    warnings: [],
    unfinished: [],
    master: false,
    batches_sending: 0,
    records_answered: created,
  };
}

const snapshot = (groups: PushGroup[]): PushSnapshot => ({
  session_id: 's',
  state: 'done',
  summary: { total: 660, new: 660, failed: 0, held: 0 },
  started_at: '2026-11-05T10:00:00Z',
  finished_at: '2026-11-05T10:05:00Z',
  groups,
});

const CAPTION = "Records for Quorvane, counted by Quorvane's record kind (not by Tally voucher type)";
const NOTE =
  'A payment or receipt that settles no bill, or moves no cash or bank money, goes to Quorvane as a journal entry and is counted under Journals.';

// 600 Payment and 60 Journal vouchers in Tally, of which 100 payments settle no bill: the rows
// say Payments 500 and Journals 160, so the card says what they count.
test.each([
  [
    'payments and journals',
    [group('invoice_payment', 'payment', 'Payments', 500), group('journal_entry', 'journal', 'Journals', 160)],
    true,
  ],
  ['journals only', [group('journal_entry', 'journal', 'Journals', 100)], true],
  [
    'payments and contra, no journals',
    [group('invoice_payment', 'payment', 'Payments', 500), group('journal_entry', 'contra', 'Contra', 4)],
    false,
  ],
] as const)('the kinds caption names what the rows count: %s', (_why, groups, note) => {
  for (const past of [false, true]) {
    const view = render(<PushProgress snapshot={snapshot([...groups])} past={past} />);
    expect(screen.getByTestId('sync-kinds-caption').textContent).toBe(CAPTION);
    const rows = screen.getByRole('list', { name: CAPTION });
    expect(
      within(rows)
        .getAllByRole('listitem')
        .map((li) => li.getAttribute('data-group')),
    ).toEqual(groups.map((g) => `${g.resource_type}/${g.subtype}`));
    expect(screen.queryByTestId('sync-kinds-note')?.textContent ?? null).toBe(note ? NOTE : null);
    view.unmount();
  }
});

// A full re-sync of 60 ledgers: 12 new, 2 of them brought back, 3 updated, 40 skipped of which 1 was
// held and 3 had been deleted by the user in Quorvane, 2 refused. The row says each count once, and
// the counts that need words say them in a hint, on hover and on keyboard focus.
test('a kind’s counts line: created less restored, unchanged less held with the deleted ones named, and the hints', async () => {
  const { fireEvent, waitFor } = await import('@testing-library/react');
  const g: PushGroup = {
    ...group('ledger', 'ledger', 'Ledgers', 0),
    total: 60,
    counts: { ...counts, created: 12, restored: 2, updated: 3, skipped: 40, held: 1, skipped_deleted: 3, failed: 2 },
  };
  render(<PushProgress snapshot={snapshot([g, group('account', 'account', 'Groups', 0)])} past />);
  const rows = screen.getAllByRole('listitem');
  expect(rows[0].textContent).toContain('10 created · 2 restored · 3 updated · 39 unchanged (3 deleted by you) · 1 held · 2 failed');
  // nothing counted: the record count instead
  expect(rows[1].textContent).toContain('0 records');
  for (const [part, hint] of [
    ['2 restored', 'Brought back by this full re-sync.'],
    ['39 unchanged (3 deleted by you)', 'Already up to date.'],
    ['1 held', 'Held back for a reason given under the row.'],
  ]) {
    const el = within(rows[0]).getByText(part);
    fireEvent.keyDown(el, { key: 'Tab' });
    fireEvent.focus(el);
    expect((await screen.findByRole('tooltip')).textContent).toBe(hint);
    fireEvent.blur(el);
    fireEvent.mouseLeave(el);
    await waitFor(() => expect(screen.queryByRole('tooltip')).toBeNull());
  }
});

// A refused invoice whose number the server says is taken by another document: its line opens
// that document; a refusal the server names no document for offers no link, and a browser
// that does not open is said.
test('a failed record the server names a clashing document for opens that document in Quorvane', async () => {
  const { fireEvent, waitFor } = await import('@testing-library/react');
  const host = installFakeHost();
  host.on('plugin:shell|open', { reply: null }, { reject: 'no browser' });
  const g: PushGroup = {
    ...group('sales_invoice', 'sales', 'Sales invoices', 0),
    state: 'partial',
    total: 2,
    counts: { ...counts, failed: 2 },
    errors: [
      {
        external_id: 'v-1',
        batch_key: 'b-1',
        voucher_number: 'INV-7',
        message: 'Number already used',
        internal_record_type: 'SalesInvoice',
        internal_record_id: 42,
      },
      { external_id: 'v-2', batch_key: 'b-1', voucher_number: 'INV-8', message: 'Ledger missing' },
    ],
  };
  render(<PushProgress snapshot={snapshot([g])} webBase="https://app.example/acme" past />);
  fireEvent.click(screen.getByRole('button', { name: '2 failed' }));
  const lines = screen.getAllByRole('listitem').filter((li) => li.textContent?.startsWith('INV-'));
  expect(within(lines[1]).queryByRole('button', { name: 'Open in Quorvane' })).toBeNull();
  const open = within(lines[0]).getByRole('button', { name: 'Open in Quorvane' });
  fireEvent.click(open);
  await waitFor(() =>
    expect(host.callsOf('plugin:shell|open').map((c) => c.args)).toEqual([{ path: 'https://app.example/acme/sales-invoices/42' }]),
  );
  expect(within(lines[0]).queryByText('Open the Quorvane web app to view these.')).toBeNull();
  fireEvent.click(open);
  expect(await within(lines[0]).findByText('Open the Quorvane web app to view these.')).toBeTruthy();
});

// A local 10:14 AM on 05 Nov 2026, so the stamp reads the same in any time zone.
const STAMP_AT = new Date(2026, 10, 5, 10, 14).toISOString();
const START_AT = new Date(2026, 10, 5, 10, 0).toISOString();

test('the heading says what the run is doing, or how it ended, first case that holds', () => {
  const running = (p: Partial<PushSnapshot>): PushSnapshot => ({
    ...snapshot([group('sales_invoice', 'sales', 'Sales', 10)]),
    state: 'running',
    finished_at: undefined,
    ...p,
  });
  const stamp = { at: STAMP_AT, by: 'priya' };
  const failed = { total: 10, new: 8, failed: 2, held: 0 };
  const sending = { ...group('sales_invoice', 'sales', 'Sales', 10), state: 'pushing', batches_sending: 1 };
  const cases: Array<[string, PushSnapshot, boolean, string]> = [
    ['cancelling, one batch out', running({ cancelled: stamp, sent_batches: 1 }), false, 'Cancelling… · 1 batch already sent is finishing'],
    ['cancelling, two out', running({ cancelled: stamp, sent_batches: 2 }), false, 'Cancelling… · 2 batches already sent are finishing'],
    ['cancelling, none out', running({ cancelled: stamp, sent_batches: 0 }), false, 'Cancelling… · finishing up'],
    ['paused, none out', running({ paused: stamp }), false, 'Sync paused · on 05 Nov 2026, 10:14 AM by priya'],
    ['paused, three out', running({ paused: stamp, sent_batches: 3 }), false, 'Sync paused · 3 batches already sent are finishing'],
    ['running', running({ groups: [sending] }), false, 'Syncing your books… · importing Sales'],
    [
      'cancelled, no failures',
      { ...snapshot([]), groups: running({}).groups, cancelled: stamp },
      false,
      'Sync cancelled · on 05 Nov 2026, 10:14 AM by priya',
    ],
    [
      'cancelled with failures',
      { ...running({}), state: 'done_with_errors', cancelled: stamp, summary: failed },
      false,
      '2 records need attention',
    ],
    [
      'past',
      { ...running({}), state: 'done_with_errors', started_at: START_AT, summary: failed },
      true,
      'Sync on 05 Nov 2026, 10:00 AM · 2 records need attention',
    ],
    ['done', snapshot([group('sales_invoice', 'sales', 'Sales', 10)]), false, 'Synced'],
  ];
  for (const [why, s, past, want] of cases) {
    const view = render(<PushProgress snapshot={s} past={past} />);
    expect({ why, heading: screen.getByTestId('sync-heading').textContent?.replace(/^[⏸⚠✓]/, '') }).toEqual({ why, heading: want });
    view.unmount();
  }
});

test('the up-to-date banner shows above the last report, not on a past run, and goes once a later run finishes', () => {
  const last = snapshot([group('sales_invoice', 'sales', 'Sales', 10)]);
  const checked = Date.parse(last.finished_at!) + 60_000;
  const banner = /^Up to date — checked at \d\d:\d\d\. Nothing new in Tally; the report below is from your last sync\.$/;
  const view = render(<PushProgress snapshot={last} upToDateCheckedAtMs={checked} />);
  const region = screen.getByRole('region', { name: 'Sync progress' });
  expect(region.firstElementChild?.textContent).toMatch(banner);
  expect(screen.getByTestId('sync-summary').textContent).toBe('660 new of 660 records');
  view.rerender(<PushProgress snapshot={last} upToDateCheckedAtMs={checked} past />);
  expect(screen.queryByText(banner)).toBeNull();
  const later = { ...last, session_id: 's-auto', finished_at: new Date(checked + 5_000).toISOString() };
  view.rerender(<PushProgress snapshot={later} upToDateCheckedAtMs={checked} />);
  expect(screen.queryByText(banner)).toBeNull();
});

test('counts in the panel take the grouped digits everywhere: the toggles, the held line, the batch and the warnings', () => {
  const err = (i: number) => ({ external_id: `v-${i}`, batch_key: 'b', message: 'Refused' });
  const g: PushGroup = {
    ...group('sales_invoice', 'sales', 'Sales', 0),
    state: 'pushing',
    total: 6_00_000,
    batches_total: 1_200,
    batches_done: 1_000,
    batches_sending: 1,
    records_answered: 5_00_000,
    counts: { ...counts, created: 4_98_800, failed: 1_200 },
    errors: Array.from({ length: 1_200 }, (_, i) => err(i)),
    warnings: Array.from({ length: 1_000 }, (_, i) => err(i)),
    sent_at: START_AT,
  };
  const s: PushSnapshot = {
    ...snapshot([g]),
    state: 'running',
    finished_at: undefined,
    summary: { total: 6_00_000, new: 4_98_800, failed: 1_200, held: 0, in_progress: 1_00_000 },
    skips: { optional: 0, non_posting: 0, no_ledger_lines: 0, held: { stock: { 'Stock Journal': 1_500 } } },
  };
  render(<PushProgress snapshot={s} />);
  const row = screen.getAllByRole('listitem')[0];
  expect(within(row).getByRole('button', { name: '1,200 failed' })).toBeTruthy();
  expect(within(row).getByRole('button', { name: '1,000 need attention' })).toBeTruthy();
  expect(row.textContent).toContain('5,00,000 of 6,00,000 · batch 1,001 of 1,200');
  expect(screen.getByTestId('sync-summary').textContent).toMatch(/ · 1,000 need attention in Tally$/);
  screen.getByText('Held: 1,500 stock vouchers (Stock Journal 1,500) — Quorvane has no home for this type yet');
});

test('a kind being imported reads Queued while none of its batches is out, Waiting before any answer, else Importing', () => {
  const pushing = (p: Partial<PushGroup>): PushGroup => ({
    ...group('sales_invoice', 'sales', 'Sales', 0),
    state: 'pushing',
    total: 1_000,
    batches_total: 2,
    batches_done: 0,
    records_answered: 0,
    ...p,
  });
  const cases: Array<[string, PushGroup, string]> = [
    ['none sent yet', pushing({ batches_sending: 0 }), 'Queued'],
    ['first batch out, no answer', pushing({ batches_sending: 1, sent_at: START_AT }), 'Waiting'],
    ['first batch answering', pushing({ batches_sending: 1, sent_at: START_AT, records_answered: 200 }), 'Importing'],
    [
      'first done, the next not yet out',
      pushing({ batches_sending: 0, batches_done: 1, records_answered: 500, sent_at: START_AT }),
      'Queued',
    ],
  ];
  for (const [why, g, chip] of cases) {
    const view = render(<PushProgress snapshot={{ ...snapshot([g]), state: 'running', finished_at: undefined }} />);
    expect({ why, chip: within(screen.getAllByRole('listitem')[0]).queryByText(chip) != null }).toEqual({ why, chip: true });
    view.unmount();
  }
});
