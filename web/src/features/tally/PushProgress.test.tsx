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
