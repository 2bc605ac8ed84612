import { beforeEach, expect, test } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { useToast } from '../../../shared/lib/toast';
import type { FakeHost } from '../../../testing/fakeHost';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';

let host: FakeHost;
beforeEach(() => {
  useToast.setState({ toasts: [] });
  host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () =>
      ok({
        data: [
          {
            id: 11,
            bank_detail_id: 3,
            reconciliation_status: 'unmatched',
            transaction_amount: 12500,
            bank_transaction: { description: 'NEFT CR ACME TRADERS 4471', transaction_date: '2026-04-01', debit: 0 },
          },
        ],
        total_count: 1,
        page: 1,
        filters_count: { all: 1 },
      }),
    summary: () => ok({ data: { needs_review_count: 1, lines_count: 1, posted_count: 0 } }),
  });
});

const messages = () => useToast.getState().toasts.map((t) => `${t.type}: ${t.message}`);
async function exportAs(label: string) {
  await screen.findByRole('row', { name: 'NEFT CR ACME TRADERS 4471' }, { timeout: 60_000 });
  fireEvent.click(screen.getByRole('button', { name: 'Export' }));
  fireEvent.click(await screen.findByRole('menuitem', { name: label }));
}

// The export asks the system where to save; the lines of the list's filters, with the columns on
// screen, are written there by the program; a closed dialog is no failure.
test.each([
  { name: 'the dialog closed', picked: null, saved: null, toasts: [] },
  {
    name: 'saved',
    picked: '/home/me/lines.xlsx',
    saved: { reply: { path: '/home/me/lines.xlsx', bytes: 10 } },
    toasts: ['success: Export saved.'],
  },
  {
    name: 'refused by the program',
    picked: '/home/me/lines.xlsx',
    saved: {
      reject: {
        type: 'invalid_input',
        code: 'QX-UPLOAD-REJECTED',
        detail: 'The export is too large.',
        message: 'The export is too large.',
      },
    },
    toasts: ['error: The export is too large.'],
  },
])('Export as Excel: $name', async ({ picked, saved, toasts }) => {
  host.on('plugin:dialog|save', { reply: picked });
  if (saved) host.on('banking_export', saved as never);
  renderReconciliationPage();
  await exportAs('Excel (.xlsx)');
  await waitFor(() => expect(host.callsOf('plugin:dialog|save')).toHaveLength(1));
  const dialog = host.callsOf('plugin:dialog|save')[0].args!.options as { defaultPath: string; filters: unknown };
  expect(dialog.defaultPath).toBe('qxai-bank-reconciliation-entries.xlsx');
  expect(dialog.filters).toEqual([{ name: 'Excel workbook', extensions: ['xlsx'] }]);
  if (!saved) {
    await screen.findByRole('button', { name: 'Export' });
    expect(host.callsOf('banking_export')).toHaveLength(0);
  } else {
    await waitFor(() => expect(messages()).toEqual(toasts));
    const args = host.callsOf('banking_export')[0].args!;
    expect(args).toMatchObject({ companyId: 1, format: 'xlsx', path: picked });
    const keys = (args.query as Array<[string, string]>).map(([k]) => k);
    expect(keys).toContain('columns');
    expect(keys).not.toContain('format');
  }
  expect(messages()).toEqual(toasts);
});
