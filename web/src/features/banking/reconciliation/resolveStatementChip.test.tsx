import { expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';
import type { FakeHost } from '../../../testing/fakeHost';

// The resolve panel's hints are the shell's tooltip, which opens on keyboard focus as well as on
// hover: the statement chip says where the line came from (a click lists only that file's lines),
// and each ignore reason says what it means.
test('the statement chip of an open line: its origin in a tooltip on focus, and a click filters to the file', async () => {
  const host: FakeHost = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () =>
      ok({
        data: [
          {
            id: 11,
            bank_detail_id: 3,
            reconciliation_status: 'unmatched',
            transaction_amount: 12500,
            source_statement: { id: 77, file_name: 'hdfc-april.pdf', period_start: '2026-04-01', period_end: '2026-04-30' },
            bank_transaction: { description: 'NEFT CR ACME TRADERS 4471', transaction_date: '2026-04-01', debit: 0 },
          },
        ],
        total_count: 1,
        page: 1,
        filters_count: { all: 1 },
      }),
    summary: () => ok({ data: { needs_review_count: 1, lines_count: 1, posted_count: 0 } }),
  });
  renderReconciliationPage();
  const row = await screen.findByRole('row', { name: 'NEFT CR ACME TRADERS 4471' }, { timeout: 60_000 });
  fireEvent.click(within(row).getByRole('button', { name: 'Resolve' }));
  const chip = await screen.findByRole('button', { name: 'hdfc-april.pdf' });
  fireEvent.keyDown(chip, { key: 'Tab' });
  fireEvent.focus(chip);
  const tip = await screen.findByRole('tooltip');
  expect(tip.textContent).toContain('Statement: hdfc-april.pdf');
  expect(tip.textContent).toContain('Covers: 01 Apr 2026 to 30 Apr 2026');
  expect(tip.textContent).toContain("Click to list only this file's lines.");
  fireEvent.click(screen.getByRole('tab', { name: 'Ignore' }));
  const personal = await screen.findByRole('radio', { name: 'Personal' });
  fireEvent.keyDown(personal, { key: 'Tab' });
  fireEvent.focus(personal);
  const hint = await screen.findByText('A personal spend or receipt, not the business’s.');
  expect(hint.getAttribute('role')).toBe('tooltip');
  fireEvent.click(chip);
  await waitFor(() =>
    expect(
      host
        .callsOf('banking_call')
        .filter((c) => (c.args?.call as { op: string }).op === 'entries_list')
        .some((c) => (c.args?.query as Array<[string, string]>).some(([k, v]) => k.startsWith('bank_statement_id') && v === '77')),
    ).toBe(true),
  );
});
