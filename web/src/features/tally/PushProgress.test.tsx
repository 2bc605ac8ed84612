import { expect, test } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import type { PushGroup, PushSnapshot } from '../../shared/lib/tallyRecords';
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
