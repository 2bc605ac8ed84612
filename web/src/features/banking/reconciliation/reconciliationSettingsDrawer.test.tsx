import { expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';

const LINES = () =>
  ok({
    data: [
      {
        id: 11,
        bank_detail_id: 3,
        reconciliation_status: 'unmatched',
        transaction_amount: 500,
        bank_transaction: { description: 'NEFT CR ACME TRADERS', transaction_date: '2026-04-01', debit: 0 },
      },
    ],
    total_count: 1,
    page: 1,
    filters_count: { all: 1 },
  });

// The settings are never the defaults while they are unknown: a failed read offers Retry and no
// Save; once read, each field shows the company's own value, and Save sends them all as numbers.
test('settings: a failed read has Retry and no Save; the saved values show and are sent back as numbers', async () => {
  let failing = true;
  const host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: LINES,
    setting_show: () =>
      failing
        ? { status: 503, body: { error: 'Resting.' }, timed_out: false }
        : ok({
            data: {
              amount_tolerance: 0.01,
              date_tolerance_days: 3,
              fuzzy_ambiguity_gap: 0.05,
              fuzzy_match_threshold: 0.8,
              auto_accept_threshold: 0.95,
            },
          }),
    setting_update: (args) => ok({ data: (args!.body as { reconciliation_setting: unknown }).reconciliation_setting }),
  });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR ACME TRADERS' }, { timeout: 60_000 });
  fireEvent.click(screen.getByRole('button', { name: 'Reconciliation settings' }));
  const drawer = await screen.findByRole('dialog', { name: 'Reconciliation Settings' });
  const failed = await within(drawer).findByRole('alert');
  expect(failed.textContent).toContain("Couldn't load your reconciliation settings");
  expect((within(drawer).getByRole('button', { name: 'Save Settings' }) as HTMLButtonElement).disabled).toBe(true);

  failing = false;
  fireEvent.click(within(failed).getByRole('button', { name: 'Retry loading reconciliation settings' }));
  const date = (await within(drawer).findByRole('combobox', { name: 'Select date tolerance' })) as HTMLSelectElement;
  expect(date.selectedOptions[0].textContent).toBe('+3 Days');
  fireEvent.change(within(drawer).getByRole('combobox', { name: 'Select amount tolerance' }), { target: { value: '0.05' } });
  const listReads = () => host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === 'entries_list').length;
  const before = listReads();
  fireEvent.click(within(drawer).getByRole('button', { name: 'Save Settings' }));
  await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Reconciliation Settings' })).toBeNull());
  const sent = host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === 'setting_update');
  expect(sent.map((c) => c.args!.body)).toEqual([
    {
      reconciliation_setting: {
        amount_tolerance: 0.05,
        date_tolerance_days: 3,
        fuzzy_ambiguity_gap: 0.05,
        fuzzy_match_threshold: 0.8,
        auto_accept_threshold: 0.95,
      },
    },
  ]);
  await waitFor(() => expect(listReads()).toBeGreaterThan(before));
});

test('the rules banner: 5 rules with 4 on reads "4 of 5 rules active" with the first three named and 1 more; Run now applies them', async () => {
  const rule = (id: number, enabled: boolean) => ({
    id,
    name: `Rule ${id}`,
    enabled,
    outcome: 'auto_assign',
    position: id,
    keywords: [`SHOP ${id}`],
  });
  const host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: LINES,
    rules_list: () => ok({ data: [rule(1, true), rule(2, false), rule(3, true), rule(4, true), rule(5, true)], stats: { total_count: 5 } }),
    rules_apply: () => ok({ data: { queued: true } }),
  });
  renderReconciliationPage();
  const banner = await screen.findByRole('region', { name: 'Matching rules' }, { timeout: 60_000 });
  expect(banner.textContent).toContain('4 of 5 rules active · Rule 1, Rule 3, Rule 4 and 1 more');
  fireEvent.click(within(banner).getByRole('button', { name: 'Run now' }));
  await waitFor(() =>
    expect(host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === 'rules_apply')).toHaveLength(1),
  );
});
