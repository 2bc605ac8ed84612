import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { ToastContainer } from '../../../shared/ui/feedback';
import type { ExportReport } from '../../../shared/lib/uploadsRecords';
import { BulkImportWizard } from './BulkImportWizard';

let host: FakeHost;
const batch = {
  id: 'imp-1',
  status: 'ready',
  file_name: 'march-sales.xlsx',
  total_sheets: 1,
  invoice_import_sheets: [
    {
      id: 41,
      sheet_name: 'March',
      sheet_kind: 'invoice',
      confirmed_type: 'sales',
      headers: ['No', 'Date', 'Party', 'Amount'],
      sample_rows: [['MS-1', '2026-03-02', 'Mehta', '100']],
      column_mapping: { No: 'invoice_number', Date: 'date', Party: 'party', Amount: 'amount' },
    },
  ],
  totals: { total_rows: 2 },
};
const invoices = [
  {
    group_key: 'r2',
    sheet_id: 41,
    row_numbers: [2],
    status: 'ready',
    invoice_number: 'MS-1',
    date: '2026-03-02',
    party: 'Mehta',
    amount: '100',
    issues: [],
  },
  {
    group_key: 'r3',
    sheet_id: 41,
    row_numbers: [3],
    status: 'issue',
    invoice_number: 'MS-2',
    date: '2026-03-03',
    party: 'Kiran',
    amount: '',
    issues: [{ field: 'amount', message: 'The amount is missing' }],
  },
];

beforeEach(() => {
  host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', gst: '27AAPFU0939F1ZV' } });
  host.on('bulk_import_get', { reply: { data: batch } });
  host.on('bulk_import_update_sheet', { reply: { data: {} } });
  host.on('bulk_import_preview', { reply: { data: { invoices, totals: { stated_total: null } } } });
});

async function toStep2() {
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BulkImportWizard batchId="imp-1" onClose={() => undefined} />
      <ToastContainer />
    </QueryClientProvider>,
  );
  fireEvent.click(await screen.findByRole('button', { name: 'Continue' }));
  await screen.findByText('The amount is missing');
}

test('Step 1 saves each sheet’s mapping before Step 2 projects the invoices', async () => {
  await toStep2();
  expect(host.callsOf('bulk_import_update_sheet')[0].args).toEqual({
    sheetId: '41',
    patch: { column_mapping: batch.invoice_import_sheets[0].column_mapping, confirmed_type: 'sales', skipped: false },
  });
  expect(host.callsOf('bulk_import_preview')[0].args).toMatchObject({ batchId: 'imp-1', body: { only_groups: null } });
});

test('Step 1 offers each sheet’s type as the cloud read it, where the user confirms it, and saves the type shown: a sales sheet kept as it is offered is saved as sales', async () => {
  const sheet = batch.invoice_import_sheets[0];
  host.on('bulk_import_get', {
    reply: {
      data: {
        ...batch,
        total_sheets: 3,
        invoice_import_sheets: [
          sheet,
          { ...sheet, id: 42, sheet_name: 'Bills', confirmed_type: 'purchase' },
          // One the cloud could not tell: the user chooses before going on.
          { ...sheet, id: 43, sheet_name: 'Other', confirmed_type: null },
        ],
      },
    },
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BulkImportWizard batchId="imp-1" onClose={() => undefined} />
    </QueryClientProvider>,
  );
  const typeOf = (name: string) =>
    within(screen.getByRole('region', { name: `Sheet ${name}` })).getByLabelText('This sheet holds') as HTMLSelectElement;
  await screen.findByRole('region', { name: 'Sheet March' });
  const shown = (name: string) => typeOf(name).selectedOptions[0].textContent;
  expect([shown('March'), shown('Bills'), shown('Other')]).toEqual(['Sales invoices', 'Purchase bills', 'Choose…']);
  const other = within(screen.getByRole('region', { name: 'Sheet Other' }));
  expect(other.getByText('Choose whether this sheet holds sales invoices or purchase bills.')).toBeTruthy();
  const proceed = screen.getByRole('button', { name: 'Continue' }) as HTMLButtonElement;
  expect(proceed.disabled).toBe(true);
  fireEvent.change(typeOf('Other'), { target: { value: 'purchase' } });
  fireEvent.change(typeOf('Bills'), { target: { value: 'sales' } });
  expect(proceed.disabled).toBe(false);
  fireEvent.click(proceed);
  await waitFor(() => expect(host.callsOf('bulk_import_update_sheet')).toHaveLength(3));
  expect(
    host.callsOf('bulk_import_update_sheet').map((c) => [c.args?.sheetId, (c.args?.patch as { confirmed_type: string }).confirmed_type]),
  ).toEqual([
    ['41', 'sales'],
    ['42', 'sales'],
    ['43', 'purchase'],
  ]);
});

test('the report is written where the save dialog says, with what the grid shows, and the user is told where', async () => {
  host.on('plugin:dialog|save', { reply: '/home/priya/march report.xlsx' });
  host.on('bulk_import_export_xlsx', { reply: null });
  await toStep2();
  fireEvent.click(screen.getByRole('button', { name: 'Download report' }));
  await screen.findByText('Saved to /home/priya/march report.xlsx · 2 rows');
  const dialog = host.callsOf('plugin:dialog|save')[0].args as { options: { defaultPath: string } };
  expect(dialog.options.defaultPath).toMatch(/^march-sales - validation report - \d{4}-\d{2}-\d{2}\.xlsx$/);
  const { path, report } = host.callsOf('bulk_import_export_xlsx')[0].args as { path: string; report: ExportReport };
  expect(path).toBe('/home/priya/march report.xlsx');
  expect(report.sheets?.[0].rows?.map((r) => [r.row_number, r.status, r.issues])).toEqual([
    [2, 'READY', ''],
    [3, 'ISSUE', 'The amount is missing'],
  ]);
});

test('a cancelled save dialog writes nothing; a refused write shows its reason', async () => {
  host.on('plugin:dialog|save', { reply: null }, { reply: '/tmp/r.xlsx' });
  host.on('bulk_import_export_xlsx', {
    reject: { type: 'invalid_input', code: 'QX-IMPORT-XLSX-001', correlation_id: 'c', detail: 'Permission denied' },
  });
  await toStep2();
  fireEvent.click(screen.getByRole('button', { name: 'Download report' }));
  await waitFor(() => expect(host.callsOf('plugin:dialog|save')).toHaveLength(1));
  expect(host.callsOf('bulk_import_export_xlsx')).toHaveLength(0);
  fireEvent.click(screen.getByRole('button', { name: 'Download report' }));
  await screen.findByText('Permission denied');
});

test('a failed save of the edits keeps the user on Step 2', async () => {
  host.on(
    'bulk_import_update_sheet',
    { reply: { data: {} } },
    {
      reject: { type: 'invalid_input', code: 'QX-UPLOAD-REJECTED', correlation_id: 'c', detail: 'The sheet is locked.' },
    },
  );
  await toStep2();
  fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
  await screen.findByText('The sheet is locked.');
  expect(screen.queryByText('Step 3: Review and create')?.getAttribute('aria-current')).toBeFalsy();
  expect(screen.getByText('The amount is missing')).toBeTruthy();
});

test('importing an undone batch again reopens it and clears the skipped and update groups first', async () => {
  host.on('bulk_import_get', { reply: { data: { ...batch, status: 'undone', totals: { success_count: 0 } } } });
  host.on('bulk_import_created_invoices', { reply: { data: [], total_count: 0 } });
  host.on('bulk_import_reopen', { reply: { data: { ...batch, status: 'ready' } } });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BulkImportWizard batchId="imp-1" onClose={() => undefined} />
    </QueryClientProvider>,
  );
  fireEvent.click(await screen.findByRole('button', { name: 'Import again' }));
  await waitFor(() => expect(host.callsOf('bulk_import_update_sheet')).toHaveLength(1));
  const changes = host.calls.map((c) => c.command).filter((c) => c === 'bulk_import_reopen' || c === 'bulk_import_update_sheet');
  expect(changes).toEqual(['bulk_import_reopen', 'bulk_import_update_sheet']);
  expect(host.callsOf('bulk_import_update_sheet')[0].args).toEqual({ sheetId: '41', patch: { skipped_groups: [], update_groups: [] } });
});

test("the sheet's arithmetic is read, its question answered and checked, and the reading used and saved with Step 1", async () => {
  host.on('bulk_import_ai_match', {
    reply: {
      data: {
        sheet_model: { explanation: 'Amount is the invoice total with GST.', columns: {} },
        confidence: 0.82,
        questions: [
          {
            key: 'tax',
            text: 'Does the amount include GST?',
            options: [
              { key: 'yes', label: 'Yes' },
              { key: 'no', label: 'No' },
            ],
          },
        ],
        evaluation: { rows: 2, explained_rows: 1, unexplained_rows: 1 },
      },
    },
  });
  host.on('bulk_import_evaluate_model', {
    reply: {
      data: {
        evaluation: { rows: 2, explained_rows: 2, unexplained_rows: 0 },
        column_mapping: { No: 'invoice_number', Date: 'date', Party: 'party', Amount: 'amount' },
        questions: [],
      },
    },
  });
  host.on('bulk_import_get', {
    reply: {
      data: { ...batch, status: 'awaiting_mapping', invoice_import_sheets: [{ ...batch.invoice_import_sheets[0], column_mapping: {} }] },
    },
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BulkImportWizard batchId="imp-1" onClose={() => undefined} />
    </QueryClientProvider>,
  );
  fireEvent.change(await screen.findByPlaceholderText('e.g. the amounts include GST'), { target: { value: ' with tax ' } });
  fireEvent.click(screen.getByRole('button', { name: "Read the sheet's arithmetic" }));
  await screen.findByText('Amount is the invoice total with GST.');
  expect(host.callsOf('bulk_import_ai_match')[0].args).toEqual({
    sheetId: '41',
    body: { want_sheet_model: true, note_from_accountant: 'with tax', already_answered: {} },
  });
  screen.getByText('How the sheet reads · 82% sure');
  fireEvent.click(screen.getByRole('radio', { name: 'Yes' }));
  fireEvent.click(screen.getByRole('button', { name: 'Check against every row' }));
  await screen.findByText('0');
  expect(host.callsOf('bulk_import_evaluate_model')[0].args).toEqual({
    sheetId: '41',
    body: { sheet_model: { explanation: 'Amount is the invoice total with GST.', columns: {} }, sheet_model_answers: { tax: 'yes' } },
  });
  expect((screen.getByRole('button', { name: 'Continue' }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(screen.getByRole('button', { name: 'Use this reading' }));
  fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
  await waitFor(() => expect(host.callsOf('bulk_import_update_sheet')).toHaveLength(1));
  expect(host.callsOf('bulk_import_update_sheet')[0].args).toEqual({
    sheetId: '41',
    patch: {
      column_mapping: { No: 'invoice_number', Date: 'date', Party: 'party', Amount: 'amount' },
      confirmed_type: 'sales',
      skipped: false,
      sheet_model: { explanation: 'Amount is the invoice total with GST.', columns: {} },
      sheet_model_answers: { tax: 'yes' },
    },
  });
});

test('Step 2 adds an invoice and projects it alone, deletes one, and saves both with Continue', async () => {
  host.on(
    'bulk_import_preview',
    { reply: { data: { invoices, totals: { stated_total: null } } } },
    {
      reply: {
        data: {
          invoices: [
            {
              group_key: 'added-1',
              sheet_id: 41,
              row_numbers: [],
              status: 'issue',
              invoice_number: '',
              issues: [{ field: 'amount', message: 'The amount is missing' }],
            },
          ],
        },
      },
    },
  );
  await toStep2();
  fireEvent.click(screen.getByRole('button', { name: 'Add an invoice' }));
  await screen.findByLabelText('Invoice number of new invoice 1');
  const partial = host.callsOf('bulk_import_preview')[1].args as { body: { only_groups: string[]; sheet_edits: Record<string, unknown> } };
  expect(partial.body.only_groups).toEqual(['added-1']);
  expect(partial.body.sheet_edits['41']).toMatchObject({ added_invoices: [{ group_key: 'added-1' }] });

  fireEvent.click(screen.getByRole('button', { name: 'Delete row 3' }));
  expect(screen.queryByLabelText('Total amount of row 3')).toBeNull();
  screen.getByRole('button', { name: 'Bring back the 1 deleted' });
  const saves = host.callsOf('bulk_import_update_sheet').length;
  fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
  await waitFor(() => expect(host.callsOf('bulk_import_update_sheet')).toHaveLength(saves + 1));
  expect(host.callsOf('bulk_import_update_sheet')[saves].args).toMatchObject({
    sheetId: '41',
    patch: { deleted_groups: ['r3'], added_invoices: [{ group_key: 'added-1' }] },
  });
});

test("a sheet's dates are read in the format chosen for the whole sheet, and the sheet projected again", async () => {
  const undated = [{ ...invoices[0], status: 'issue', date: '02/03/2026', issues: [{ field: 'date', message: 'The date is not a date' }] }];
  host.on('bulk_import_preview', { reply: { data: { invoices: undated } } }, { reply: { data: { invoices: [invoices[0]] } } });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BulkImportWizard batchId="imp-1" onClose={() => undefined} />
    </QueryClientProvider>,
  );
  fireEvent.click(await screen.findByRole('button', { name: 'Continue' }));
  fireEvent.click(await screen.findByRole('button', { name: 'Apply to the sheet' }));
  await waitFor(() => expect(screen.queryByRole('button', { name: 'Apply to the sheet' })).toBeNull());
  const saves = host.callsOf('bulk_import_update_sheet');
  expect(saves.at(-1)?.args).toEqual({ sheetId: '41', patch: { date_format: 'DD-MM-YYYY' } });
  expect((host.callsOf('bulk_import_preview')[1].args as { body: { only_groups: unknown } }).body.only_groups).toBeNull();
});

test('the ledger chosen in Step 3 is mirrored onto the chart and saved on its sheet before the create', async () => {
  host.on('tally_ledgers', { reply: [{ name: 'Sales Local', group: 'Sales Accounts', recommended: true }] });
  host.on('accounts_list', { reply: { data: [{ id: 9, name: 'Sales Local' }], total_count: 1 } });
  host.on('bulk_import_process', { reply: { data: {} } });
  await toStep2();
  fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
  const choice = await screen.findByLabelText('Ledger for March');
  await screen.findByRole('option', { name: 'Sales Local · Sales Accounts' });
  fireEvent.change(choice, { target: { value: 'Sales Local' } });
  fireEvent.click(screen.getByRole('button', { name: 'Create 1 invoice' }));
  await waitFor(() => expect(host.callsOf('bulk_import_process')).toHaveLength(1));
  expect(host.callsOf('bulk_import_update_sheet').at(-1)?.args).toEqual({
    sheetId: '41',
    patch: { ledger_column_map: { Amount: { tally_ledger: 'Sales Local', account_id: 9, account_name: 'Sales Local' } } },
  });
  const order = host.calls.map((c) => c.command).filter((c) => c === 'bulk_import_update_sheet' || c === 'bulk_import_process');
  expect(order.at(-1)).toBe('bulk_import_process');
});

test('the selected created records leave Tally first, then only they are undone, and the user is told what was kept', async () => {
  host.on('bulk_import_get', { reply: { data: { ...batch, status: 'completed', totals: { success_count: 2 } } } });
  host.on('bulk_import_created_invoices', {
    reply: {
      data: [
        { id: 7, invoice_type: 'sales', document_number: 'MS-7', issued_date: '2026-03-02', reversible: true },
        { id: 8, invoice_type: 'sales', document_number: 'MS-8', issued_date: '2026-03-03', reversible: true },
      ],
      total_count: 2,
      counts: { sales: 2 },
    },
  });
  host.on('uploads_pushed', { reply: { '7': 'Sales' } });
  host.on('uploads_tally_present', { reply: [7] });
  host.on('tally_ledgers', { reply: [] });
  host.on('uploads_delete_posted', { reply: null });
  host.on('bulk_import_undo', {
    reply: { data: { deleted: { sales: 1 }, skipped: [{ id: 8, identifier: 'MS-8', reason: 'it has a payment' }] } },
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BulkImportWizard batchId="imp-1" onClose={() => undefined} />
    </QueryClientProvider>,
  );
  await screen.findByText('In Tally');
  fireEvent.click(await screen.findByLabelText('Select MS-7'));
  fireEvent.click(screen.getByLabelText('Select MS-8'));
  fireEvent.click(screen.getByRole('button', { name: 'Remove the 2 selected' }));
  await screen.findByText('Removed 1 sales invoice. MS-8 was kept: it has a payment.');
  expect(host.callsOf('uploads_delete_posted').map((c) => c.args)).toEqual([
    { kind: 'sales', id: '7', revertCloud: false, hintNumber: 'MS-7', hintDate: '2026-03-02' },
  ]);
  expect(host.callsOf('bulk_import_undo')[0].args).toEqual({ batchId: 'imp-1', invoiceIds: [7, 8], removeTallyCopies: false });
  const order = host.calls.map((c) => c.command).filter((c) => c === 'uploads_delete_posted' || c === 'bulk_import_undo');
  expect(order).toEqual(['uploads_delete_posted', 'bulk_import_undo']);
});

test('an invoice of two rows is split into one per row, and the sheet projected whole', async () => {
  const joined = { ...invoices[0], row_numbers: [2, 3] };
  host.on(
    'bulk_import_preview',
    { reply: { data: { invoices: [joined] } } },
    { reply: { data: { invoices: [invoices[0], { ...invoices[1], group_key: 'r3', status: 'ready', issues: [] }] } } },
  );
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BulkImportWizard batchId="imp-1" onClose={() => undefined} />
    </QueryClientProvider>,
  );
  fireEvent.click(await screen.findByRole('button', { name: 'Continue' }));
  fireEvent.click(await screen.findByRole('button', { name: 'Split rows 2, 3 into one invoice per row' }));
  await screen.findByLabelText('Total amount of row 3');
  const body = (
    host.callsOf('bulk_import_preview')[1].args as {
      body: { only_groups: unknown; sheet_edits: Record<string, { split_groups: string[] }> };
    }
  ).body;
  expect(body.only_groups).toBeNull();
  expect(body.sheet_edits['41'].split_groups).toEqual(['r2']);
  screen.getByRole('button', { name: 'Join the split invoices again' });
});

test('the validate step books remembered spellings under their party, asks about new look-alikes once, and remembers the answer', async () => {
  const party = (group: string, name: string, extra: Record<string, unknown> = {}) => ({
    ...invoices[0],
    group_key: group,
    invoice_number: `MS-${group}`,
    party: name,
    ...extra,
  });
  const first = [
    party('r2', 'Mehta Fabrics'),
    party('r3', 'MEHTA FABRICS.'),
    party('r4', 'Mehta Fabrics'),
    party('r5', 'Kiran Traders'),
    party('r6', 'Kiran traders'),
    party('r7', 'Om Sai & Co'),
    party('r8', 'Om Sai and Co'),
  ];
  // A remembered merge books "Om Sai and Co" as "Om Sai & Co"; a remembered keep leaves the two
  // Kiran spellings apart.
  host.on('party_aliases_list', {
    reply: {
      data: [
        { id: 1, party_type: 'client', alias_name: 'Om Sai and Co', canonical_name: 'Om Sai & Co', party_id: null, decision: 'merge' },
        { id: 2, party_type: 'client', alias_name: 'Kiran traders', canonical_name: 'Kiran traders', party_id: null, decision: 'keep' },
      ],
    },
  });
  const projected = (edits: Record<string, { field_overrides?: Record<string, Record<string, string>> }>) =>
    first.map((i) => ({ ...i, party: edits['41']?.field_overrides?.[i.group_key]?.party ?? i.party }));
  host.on('bulk_import_preview', (args) => ({
    data: { invoices: projected((args?.body as { sheet_edits: never }).sheet_edits), totals: { stated_total: null } },
  }));
  host.on(
    'party_aliases_upsert',
    { reject: { type: 'cloud_unavailable', code: 'QX-UPLOAD-NET-001', correlation_id: 'c' } },
    { reply: { data: [] } },
  );
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BulkImportWizard batchId="imp-1" onClose={() => undefined} />
    </QueryClientProvider>,
  );
  fireEvent.click(await screen.findByRole('button', { name: 'Continue' }));
  const panel = await screen.findByRole('region', { name: 'Look-alike parties' });
  await waitFor(() => expect(panel.textContent).toContain('1 invoice is booked under a party name the company chose before.'));
  // Only the Mehta spellings are asked about.
  const groups = () => screen.queryAllByRole('group', { name: /^Spellings of/ });
  await waitFor(() => expect(groups().map((g) => g.getAttribute('aria-label'))).toEqual(['Spellings of Mehta Fabrics']));
  fireEvent.click(screen.getByRole('button', { name: 'Same party' }));
  // The cloud did not take the decision: this import still merges, and the user is told it is asked again.
  await screen.findByText('The decision could not be saved, so it will be asked again at the next import.');
  expect(host.callsOf('party_aliases_upsert')[0].args).toEqual({
    body: {
      aliases: [{ party_type: 'client', alias_name: 'MEHTA FABRICS.', canonical_name: 'Mehta Fabrics', party_id: null, decision: 'merge' }],
    },
  });
  const lastEdits = (
    host.callsOf('bulk_import_preview').at(-1)?.args?.body as {
      sheet_edits: Record<string, { field_overrides: Record<string, Record<string, string>> }>;
    }
  ).sheet_edits['41'].field_overrides;
  expect(lastEdits).toEqual({ r3: { party: 'Mehta Fabrics' }, r8: { party: 'Om Sai & Co' } });
  await waitFor(() => expect(groups()).toEqual([]));
});

test('the Done step asks Tally which pushed vouchers it holds, forgets the links of reversed records, and the Push to Tally panel retries the linking and releases what Tally never saved', async () => {
  host.on('bulk_import_get', { reply: { data: { ...batch, status: 'completed', totals: { success_count: 3 } } } });
  const created = [
    { id: 7, invoice_type: 'sales', document_number: 'MS-7', derived_status: 'booked', reversible: true },
    { id: 8, invoice_type: 'sales', document_number: 'MS-8', derived_status: 'booked', reversible: true },
    { id: 9, invoice_type: 'purchase', document_number: 'PB-9', derived_status: 'reversed', reversible: false },
    { id: 10, invoice_type: 'vendor', document_number: '', derived_status: 'booked', reversible: true },
  ];
  host.on('bulk_import_created_invoices', (args) => {
    const type = (args as { invoiceType?: string }).invoiceType;
    const data = created.filter((r) => type === undefined || r.invoice_type === type);
    return { data, total_count: data.length, counts: { sales: 2, purchase: 1, vendor: 1 } };
  });
  host.on('uploads_pushed', { reply: { '7': 'Sales', '8': 'Sales' } });
  host.on('uploads_tally_present', { reply: [7] });
  host.on('uploads_forget_links', { reply: 1 });
  host.on('tally_ledgers', { reply: [] });
  // The counts as the queue stands: read again while anything moves, whenever the panel asks.
  let stage: 'pushed' | 'retried' | 'released' = 'pushed';
  host.on('uploads_link_status', () =>
    stage === 'pushed'
      ? { pending: 1, resolving: false, needs_push: 1, unregistered: 1 }
      : stage === 'retried'
        ? { pending: 1, resolving: false, needs_push: 1, unregistered: 0 }
        : { pending: 0, resolving: false, needs_push: 0, unregistered: 0 },
  );
  host.on('uploads_link_retry', () => {
    stage = 'retried';
    return { pending: 4, resolving: true, needs_push: 1, unregistered: 0 };
  });
  host.on('uploads_release_unsaved', () => {
    stage = 'released';
    return [{ kind: 'sales', id: '8' }];
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BulkImportWizard batchId="imp-1" onClose={() => undefined} />
    </QueryClientProvider>,
  );
  const list = await screen.findByRole('table', { name: 'Created records' });
  await within(list).findByText('In Tally');
  const tallyOf = (n: string) => within(within(list).getByText(n).closest('tr')!).getAllByRole('cell').at(-1)!.textContent;
  expect([tallyOf('MS-7'), tallyOf('MS-8'), tallyOf('PB-9')]).toEqual(['In Tally', 'Not in Tally', '—']);
  expect(host.callsOf('uploads_tally_present')[0].args).toEqual({ ids: [7, 8] });
  await waitFor(() => expect(host.callsOf('uploads_forget_links').map((c) => c.args)).toEqual([{ recordIds: ['9'] }]));

  // The panel counts the batch's own invoices and bills only.
  const panel = await screen.findByRole('group', { name: 'Linking with Tally' });
  await within(panel).findByText('1 voucher was acknowledged by Tally but never saved.');
  expect(within(panel).getByText('1 voucher waits to be linked to Tally.')).toBeTruthy();
  expect(host.callsOf('uploads_link_status')[0].args).toEqual({ recordIds: ['7', '8', '9'] });
  expect(within(panel).getByText('1 voucher is in Tally, and Quorvane has not accepted it yet.')).toBeTruthy();
  fireEvent.click(within(panel).getByRole('button', { name: 'Retry linking' }));
  // The batch's own counts are read again after the sweep started.
  await waitFor(() => expect(within(panel).queryByText('1 voucher is in Tally, and Quorvane has not accepted it yet.')).toBeNull());
  expect(host.callsOf('uploads_link_retry')).toHaveLength(1);
  expect(host.callsOf('uploads_link_status').every((c) => JSON.stringify(c.args) === JSON.stringify({ recordIds: ['7', '8', '9'] }))).toBe(
    true,
  );
  fireEvent.click(await within(panel).findByRole('button', { name: 'Release it for a fresh push' }));
  await within(panel).findByText('1 voucher released. Send to Tally again to post it afresh.');
  expect(host.callsOf('uploads_release_unsaved')[0].args).toEqual({ recordIds: ['7', '8', '9'] });
  await within(panel).findByText('Every voucher sent from this computer is linked.');
});

test('Send to Tally fetches the bills ahead a hundred at a time, the next chunk within fifty of the end, and a failed prefetch stops nothing', async () => {
  host.on('bulk_import_get', { reply: { data: { ...batch, status: 'completed', totals: { success_count: 151 } } } });
  const bills = Array.from({ length: 151 }, (_, i) => ({
    id: 1000 + i,
    invoice_type: 'purchase',
    document_number: `PB-${i}`,
    reversible: true,
  }));
  host.on('bulk_import_created_invoices', (args) => {
    const { page, perPage, invoiceType } = args as { page: number; perPage: number; invoiceType?: string };
    const of = bills.filter((b) => invoiceType === undefined || b.invoice_type === invoiceType);
    return { data: of.slice((page - 1) * perPage, page * perPage), total_count: of.length, counts: { purchase: bills.length } };
  });
  host.on('uploads_pushed', { reply: { '1000': 'Purchase' } });
  host.on('uploads_tally_present', { reply: [1000] });
  host.on('tally_ledgers', { reply: [] });
  host.on('uploads_push_session_reset', { reply: null });
  host.on(
    'uploads_prefetch_invoices',
    { reject: { type: 'cloud_unavailable', code: 'QX-UPLOAD-NET-001', correlation_id: 'c' } },
    { reply: 50 },
  );
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
  host.on('uploads_link_retry', { reply: { pending: 150, resolving: true, needs_push: 0, unregistered: 0 } });
  host.on('uploads_link_status', { reply: { pending: 0, resolving: false, needs_push: 0, unregistered: 0 } });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BulkImportWizard batchId="imp-1" onClose={() => undefined} />
    </QueryClientProvider>,
  );
  const push = await screen.findByRole('region', { name: 'Push to Tally' });
  fireEvent.click(within(push).getByRole('button', { name: 'Send to Tally' }));
  await waitFor(() => expect(within(push).getByRole('status').textContent).toBe('150 sent to Tally · 1 already there'), {
    timeout: 60_000,
  });
  const asked = host.callsOf('uploads_prefetch_invoices').map((c) => c.args as { kind: string; ids: string[] });
  expect(asked.map((a) => [a.kind, a.ids.length, a.ids[0]])).toEqual([
    ['purchase', 100, '1001'],
    ['purchase', 50, '1101'],
  ]);
  const flow = host.calls.map((c) => c.command).filter((c) => c === 'uploads_prefetch_invoices' || c === 'uploads_push_to_tally');
  expect(flow.indexOf('uploads_prefetch_invoices', 1)).toBe(51);
  expect(host.callsOf('uploads_push_to_tally')).toHaveLength(150);
  expect(host.callsOf('uploads_link_retry')).toHaveLength(1);
});

test('Retry linking pressed the moment the panel says the vouchers wait, while a sweep is under way, is sent at once and the panel reads on, with the batch’s own counts, until every voucher is linked', async () => {
  host.on('bulk_import_get', { reply: { data: { ...batch, status: 'completed', totals: { success_count: 5 } } } });
  const created = [1, 2, 3, 4, 5].map((n) => ({
    id: 100 + n,
    invoice_type: 'sales',
    document_number: `DT-10${n}`,
    derived_status: 'booked',
    reversible: true,
  }));
  host.on('bulk_import_created_invoices', { reply: { data: created, total_count: 5, counts: { sales: 5 } } });
  host.on('uploads_pushed', { reply: Object.fromEntries(created.map((r) => [String(r.id), 'Sales'])) });
  host.on('uploads_tally_present', { reply: created.map((r) => r.id) });
  host.on('uploads_forget_links', { reply: 0 });
  host.on('tally_ledgers', { reply: [] });
  // The batch's five wait while the sweep after the push is under way. Once the press is in, the
  // next read of the batch's counts is held until the test lets it go, then all five are linked.
  let pressed = false;
  let letGo: () => void = () => undefined;
  const held = new Promise<void>((r) => (letGo = r));
  host.on('uploads_link_status', async () => {
    if (!pressed) return { pending: 5, resolving: true, needs_push: 0, unregistered: 0 };
    await held;
    return { pending: 0, resolving: false, needs_push: 0, unregistered: 0 };
  });
  // The retry counts every link of the company: two more wait from another import.
  host.on('uploads_link_retry', () => {
    pressed = true;
    return { pending: 7, resolving: true, needs_push: 0, unregistered: 0 };
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BulkImportWizard batchId="imp-1" onClose={() => undefined} />
    </QueryClientProvider>,
  );
  const panel = await screen.findByRole('group', { name: 'Linking with Tally' });
  await within(panel).findByText('5 vouchers wait to be linked to Tally.');
  expect(within(panel).getByText('Reading the vouchers’ ids back from Tally…')).toBeTruthy();
  fireEvent.click(within(panel).getByRole('button', { name: 'Retry linking' }));
  await waitFor(() => expect(host.callsOf('uploads_link_retry')).toHaveLength(1));
  await waitFor(() => expect(host.callsOf('uploads_link_status').length).toBeGreaterThan(1));
  const list = within(panel).getByRole('list', { name: 'Link status' });
  expect(list.textContent).toContain('5 vouchers wait to be linked to Tally.');
  expect(list.textContent).toContain('Reading the vouchers’ ids back from Tally…');
  letGo();
  await within(panel).findByText('Every voucher sent from this computer is linked.');
  expect(host.callsOf('uploads_link_retry')).toHaveLength(1);
});

test('the report writes one row per source row, counts the rows of the file, and names the columns not imported', async () => {
  const sheet = {
    ...batch.invoice_import_sheets[0],
    headers: ['No', 'Date', 'Party', 'Notes', 'Amount'],
    sample_rows: [['MS-1', '2026-03-02', 'Mehta', 'first half', '60']],
  };
  host.on('bulk_import_get', { reply: { data: { ...batch, invoice_import_sheets: [sheet], totals: { total_rows: 3 } } } });
  const twoRows = { ...invoices[0], row_numbers: [2, 3] };
  const third = { ...invoices[1], row_numbers: [4] };
  host.on('bulk_import_preview', { reply: { data: { invoices: [twoRows, third], totals: { stated_total: null } } } });
  host.on('plugin:dialog|save', { reply: '/home/priya/march report.xlsx' });
  host.on('bulk_import_export_xlsx', { reply: null });
  await toStep2();
  fireEvent.click(screen.getByRole('button', { name: 'Download report' }));
  await screen.findByText('Saved to /home/priya/march report.xlsx · 3 rows');
  const { report } = host.callsOf('bulk_import_export_xlsx')[0].args as { report: ExportReport };
  const data = report.sheets![0];
  expect(data.columns).toEqual([
    'No\n→ Invoice number',
    'Date\n→ Invoice date',
    'Party\n→ Party name',
    'Notes\n(not imported)',
    'Amount\n→ Total amount',
  ]);
  expect(data.rows!.map((r) => [r.row_number, r.status, r.issues, r.cells![0], r.cells![3]])).toEqual([
    [2, 'READY', '', 'MS-1', null],
    [3, 'READY', '', 'MS-1', null],
    [4, 'ISSUE', 'The amount is missing', 'MS-2', null],
  ]);
  const about = report.summary![0] as { rows: Array<{ label: string; value: unknown }> };
  const figure = (label: string) => about.rows.find((r) => r.label === label)?.value;
  expect([figure('Rows in the file'), figure('Invoices')]).toEqual([3, 2]);
});

test('Step 1 shows the uploaded file’s own rows of each sheet, asked by name and index, and the cloud’s five sample rows until they come', async () => {
  const sheet = batch.invoice_import_sheets[0];
  const sample = Array.from({ length: 6 }, (_, i) => [`MS-${i + 1}`, '2026-03-02', 'Mehta', '100']);
  host.on('bulk_import_get', { reply: { data: { ...batch, invoice_import_sheets: [{ ...sheet, sheet_index: 1, sample_rows: sample }] } } });
  let answer: (v: unknown) => void = () => {};
  host.on('uploads_workbook', () => new Promise((done) => (answer = done)));
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BulkImportWizard batchId="imp-1" fileUrl="https://files.example/march-sales.xlsx" onClose={() => undefined} />
    </QueryClientProvider>,
  );
  await screen.findByText('MS-5');
  expect(screen.queryByText('MS-6')).toBeNull();
  await waitFor(() =>
    expect(host.callsOf('uploads_workbook').map((c) => c.args)).toEqual([
      { url: 'https://files.example/march-sales.xlsx', sheet: 'March', index: 1 },
    ]),
  );
  const rows = [['No', 'Date', 'Party', 'Amount'], ...Array.from({ length: 8 }, (_, i) => [`MS-${i + 1}`, '2026-03-02', 'Mehta', '100'])];
  answer({ sheets: ['Notes', 'March'], sheet: 'March', rows, first_row: 1, total_rows: 9, total_cols: 4, truncated: false });
  expect(await screen.findByText('MS-8')).toBeTruthy();
  // The headings row is the column picks above, not a row of the sheet.
  expect(screen.queryAllByRole('cell', { name: 'Amount' })).toHaveLength(0);
});
