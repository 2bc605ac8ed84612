import { expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';
import type { FakeHost } from '../../../testing/fakeHost';
import { useToast } from '../../../shared/lib/toast';

const line = (id: number, status: string, more: Record<string, unknown> = {}) => ({
  id,
  bank_detail_id: 3,
  reconciliation_status: status,
  transaction_amount: 100 + id,
  bank_transaction: { description: `NEFT CR PARTY ${id}`, transaction_date: '2026-04-01', debit: 0 },
  ...more,
});

const listOf = (rows: unknown[], more: Record<string, unknown> = {}) =>
  ok({ data: rows, total_count: rows.length, page: 1, filters_count: { all: rows.length }, ...more });

/** The list reads the page made, as query objects (the one-row presence check left out). */
const listReads = (host: FakeHost) =>
  host
    .callsOf('banking_call')
    .filter((c) => (c.args!.call as { op: string }).op === 'entries_list')
    .map((c) => Object.fromEntries(c.args!.query as Array<[string, string]>))
    .filter((q) => q.per_page !== '1');

test('the Type filter: one type ticked sends it, both ticked send none; Variance sorted descending sends signed_variance desc', async () => {
  const host = reconciliationHost({ bank_accounts_list: oneBankAccount, entries_list: () => listOf([line(1, 'unmatched')]) });
  localStorage.setItem('qx:v9:bank-reconciliation-lines-v9:columns', JSON.stringify(['description', 'variance']));
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR PARTY 1' }, { timeout: 60_000 });

  fireEvent.click(screen.getByRole('checkbox', { name: 'Money out (debit)' }));
  await waitFor(() => expect(listReads(host).at(-1)?.transaction_type).toBe('debit'));
  fireEvent.click(screen.getByRole('checkbox', { name: 'Money in (credit)' }));
  await waitFor(() => expect(listReads(host).at(-1)).not.toHaveProperty('transaction_type'));

  const variance = screen.getByRole('columnheader', { name: /Variance/ });
  expect(variance.getAttribute('title')).toBe(
    'Bank amount minus the matched document: minus when the bank is short, plus when it is over.',
  );
  fireEvent.click(within(variance).getByRole('button'));
  await waitFor(() => expect(listReads(host).at(-1)).toMatchObject({ sort_column: 'signed_variance', sort_direction: 'asc' }));
  fireEvent.click(within(variance).getByRole('button'));
  await waitFor(() => expect(listReads(host).at(-1)).toMatchObject({ sort_column: 'signed_variance', sort_direction: 'desc' }));
});

test('the filter bar stands Bank account, Matching rule, Type and Amount in that order', async () => {
  reconciliationHost({ bank_accounts_list: oneBankAccount, entries_list: () => listOf([line(1, 'unmatched')]) });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR PARTY 1' }, { timeout: 60_000 });
  const order = [
    screen.getByRole('button', { name: 'Bank account' }),
    screen.getByRole('button', { name: 'Matching rule' }),
    screen.getByRole('checkbox', { name: 'Money out (debit)' }),
    screen.getByRole('checkbox', { name: 'Money in (credit)' }),
    screen.getByRole('textbox', { name: 'Amount from' }),
  ];
  for (let i = 1; i < order.length; i++)
    expect(order[i - 1].compareDocumentPosition(order[i]) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
});

// The Action column never opens the row, wherever in it the click lands; a locked line (New,
// Processing) has no chevron, cannot be picked and never opens.
test('a click in the Action cell never opens the row; a locked row shows no chevron, cannot be picked and does not open', async () => {
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => listOf([line(1, 'unmatched'), line(2, 'awaiting_matching'), line(3, 'pending')]),
  });
  renderReconciliationPage();
  const open = await screen.findByRole('row', { name: 'NEFT CR PARTY 1' }, { timeout: 60_000 });
  const cells = within(open).getAllByRole('cell');
  fireEvent.click(cells[cells.length - 1]);
  expect(screen.queryByRole('region', { name: /Resolve/ })).toBeNull();
  expect(within(open).getByRole('button', { name: 'Resolve' }).getAttribute('aria-expanded')).toBe('false');

  for (const name of ['NEFT CR PARTY 2', 'NEFT CR PARTY 3']) {
    const row = screen.getByRole('row', { name });
    expect(row.textContent).not.toContain('›');
    expect((within(row).getByRole('checkbox') as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(within(row).getAllByRole('cell')[2]);
    expect(screen.getAllByRole('row').length).toBe(4);
  }
});

test('all matching counts the total less the New lines: 620 with 150 New is 470 and no note; 650 with none New asks to narrow', async () => {
  const rows = [line(1, 'unmatched'), line(2, 'unmatched')];
  for (const [total, fresh, count, note] of [
    [620, 150, '470 lines selected', false],
    [650, 0, '650 lines selected', true],
  ] as const) {
    reconciliationHost({
      bank_accounts_list: oneBankAccount,
      entries_list: () => ok({ data: rows, total_count: total, page: 1, filters_count: { all: total, new: fresh } }),
    });
    const view = renderReconciliationPage();
    await screen.findByRole('row', { name: 'NEFT CR PARTY 1' }, { timeout: 60_000 });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Select the lines on this page' }));
    const bar = await screen.findByRole('region', { name: 'Selected lines' });
    fireEvent.click(within(bar).getByRole('button', { name: 'Select all matching' }));
    await waitFor(() => expect(within(bar).getByText(count)).toBeTruthy());
    expect(within(bar).queryByText('Narrow the filters to 500 lines or fewer to act on them.') !== null).toBe(note);
    expect(within(bar).queryByRole('button', { name: 'Select all matching' })).toBeNull();
    view.unmount();
  }
});

// A failed reload over rows keeps them with the time they arrived; Retry reads again with the
// focus on the table's region, and a progress bar runs while the list reloads over rows.
test('a failed reload: Retry puts the focus on the Bank lines region, and a progress bar runs while the list reloads over rows', async () => {
  let answer: 'ok' | 'fail' | 'hold' = 'ok';
  let release: () => void = () => undefined;
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => {
      if (answer === 'fail') return { status: 503, body: { error: 'The lines are resting.' }, timed_out: false };
      if (answer === 'hold') return new Promise((r) => (release = () => r(listOf([line(1, 'unmatched')]))));
      return listOf([line(1, 'unmatched')]);
    },
  });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR PARTY 1' }, { timeout: 60_000 });
  const region = screen.getByRole('region', { name: 'Bank lines' });
  expect(within(region).queryByRole('progressbar')).toBeNull();

  answer = 'hold';
  fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
  await within(region).findByRole('progressbar', { name: 'Refreshing lines' });
  expect(screen.getByRole('row', { name: 'NEFT CR PARTY 1' })).toBeTruthy();
  release();
  await waitFor(() => expect(within(region).queryByRole('progressbar')).toBeNull());

  answer = 'fail';
  fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
  const alert = await within(region).findByRole('alert');
  expect(alert.textContent).toMatch(/Loaded at \d\d:\d\d\./);
  answer = 'ok';
  fireEvent.click(within(alert).getByRole('button', { name: 'Retry' }));
  expect(document.activeElement).toBe(region);
  await waitFor(() => expect(within(region).queryByRole('alert')).toBeNull());
});

test('a posted line whose record is a recorded payment with no view shows no View button and no View menu item', async () => {
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () =>
      listOf([
        line(1, 'posted', {
          posted_record: { type: 'InvoicePayment', id: 9, created_by_reconciliation: true },
        }),
      ]),
  });
  renderReconciliationPage();
  const row = await screen.findByRole('row', { name: 'NEFT CR PARTY 1' }, { timeout: 60_000 });
  expect(within(row).queryByRole('button', { name: 'View' })).toBeNull();
  fireEvent.click(within(row).getByRole('button', { name: 'More actions for NEFT CR PARTY 1' }));
  const menu = await screen.findByRole('menu', { name: 'Actions for NEFT CR PARTY 1' });
  const items = within(menu)
    .getAllByRole('menuitem')
    .map((i) => i.textContent);
  expect(items).toEqual(['View details', 'Save as rule', 'Undo posting']);
});

test('an open panel stays open over a refresh that keeps its line, and closes for good on one that drops it', async () => {
  let rows = [line(1, 'unmatched'), line(2, 'unmatched')];
  reconciliationHost({ bank_accounts_list: oneBankAccount, entries_list: () => listOf(rows) });
  renderReconciliationPage();
  const row = await screen.findByRole('row', { name: 'NEFT CR PARTY 1' }, { timeout: 60_000 });
  fireEvent.click(within(row).getAllByRole('cell')[2]);
  await screen.findByRole('region', { name: /^Resolve NEFT CR PARTY 1/ });
  const reloaded = async (names: string[]) => {
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() =>
      expect(
        screen
          .getAllByRole('row')
          .map((r) => r.getAttribute('aria-label'))
          .filter(Boolean),
      ).toEqual(names),
    );
  };
  await reloaded(['NEFT CR PARTY 1', 'NEFT CR PARTY 2']);
  expect(screen.getByRole('region', { name: /^Resolve NEFT CR PARTY 1/ })).toBeTruthy();
  rows = [line(2, 'unmatched')];
  await reloaded(['NEFT CR PARTY 2']);
  rows = [line(1, 'unmatched'), line(2, 'unmatched')];
  await reloaded(['NEFT CR PARTY 1', 'NEFT CR PARTY 2']);
  expect(screen.queryByRole('region', { name: /^Resolve NEFT CR PARTY 1/ })).toBeNull();
});

test('the totals hold their place while the summary is first read, then show its figures', async () => {
  let release: () => void = () => undefined;
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => listOf([line(1, 'unmatched')]),
    summary: () =>
      new Promise(
        (r) => (release = () => r(ok({ data: { needs_review_count: 4, lines_count: 9, posted_count: 3, posted_percent: 33.3 } }))),
      ),
  });
  renderReconciliationPage();
  const totals = await screen.findByRole('region', { name: 'Reconciliation totals' }, { timeout: 60_000 });
  expect(totals.getAttribute('aria-busy')).toBe('true');
  expect(totals.textContent).not.toContain('—');
  release();
  await waitFor(() => expect(totals.textContent).toContain('33%'));
  expect(totals.getAttribute('aria-busy')).toBe('false');
  expect(totals.textContent).toContain('3 of 9 lines posted');
});

test('once the live channel listens the page reads the runs again and, the first time, its lines and accounts', async () => {
  const host = reconciliationHost({ bank_accounts_list: oneBankAccount, entries_list: () => listOf([line(1, 'unmatched')]) });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR PARTY 1' }, { timeout: 60_000 });
  const ops = (op: string) => host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === op).length;
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0));
  await waitFor(() => expect(ops('runs_list')).toBe(2));
  await waitFor(() => expect(listReads(host).length).toBe(2));
  // The accounts are read again after the channel listens.
  const order = host.calls.map((c) => (c.command === 'banking_call' ? (c.args!.call as { op: string }).op : c.command));
  expect(order.lastIndexOf('bank_accounts_list')).toBeGreaterThan(order.indexOf('events_subscribe'));
});

test('a list read refused without a sentence: the table says "Could not load the bank lines." beside Retry, the toast adds "Try again."', async () => {
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: (args) =>
      Object.fromEntries(args!.query as Array<[string, string]>).per_page === '1'
        ? listOf([line(1, 'unmatched')])
        : { status: 422, body: {}, timed_out: false },
  });
  renderReconciliationPage();
  const region = await screen.findByRole('region', { name: 'Bank lines' }, { timeout: 60_000 });
  const alert = await within(region).findByRole('alert');
  expect(alert.textContent).toBe('Could not load the bank lines.Retry');
  expect(useToast.getState().toasts.map((t) => t.message)).toContain('Could not load the bank lines. Try again.');
});

test('a picked line is kept as last seen: when a refresh shows it ignored, the bar offers Restore, not Ignore', async () => {
  let ignored = false;
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => listOf([line(1, ignored ? 'ignored' : 'unmatched'), line(2, 'unmatched')]),
  });
  renderReconciliationPage();
  const row = await screen.findByRole('row', { name: 'NEFT CR PARTY 1' }, { timeout: 60_000 });
  fireEvent.click(within(row).getByRole('checkbox'));
  const bar = await screen.findByRole('region', { name: 'Selected lines' });
  expect(within(bar).getByRole('button', { name: 'Ignore (1)' })).toBeTruthy();
  ignored = true;
  fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
  await waitFor(() =>
    expect(within(screen.getByRole('row', { name: 'NEFT CR PARTY 1' })).getAllByText('Ignored').length).toBeGreaterThan(0),
  );
  await waitFor(() => expect(within(bar).getByRole('button', { name: 'Restore (1)' })).toBeTruthy());
  expect(within(bar).queryByRole('button', { name: 'Ignore (1)' })).toBeNull();
});
