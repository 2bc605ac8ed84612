import { beforeEach, describe, expect, it } from 'vitest';
import { appError, installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { deleteBulkUpload, mirrorLedgers, pushCreated, readAllCreated } from './tallyRuns';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});

const record = (id: number, invoice_type: string, number: string) => ({
  id,
  invoice_type,
  document_number: number,
  issued_date: '2026-03-02',
  reversible: true,
});

/** The created records, paged as the cloud pages them, narrowed by type. */
function createdPages(records: Array<ReturnType<typeof record>>) {
  host.on('bulk_import_created_invoices', (args) => {
    const { page, perPage, invoiceType } = args as { page: number; perPage: number; invoiceType?: string };
    const of = records.filter((r) => invoiceType === undefined || r.invoice_type === invoiceType);
    return { data: of.slice((page - 1) * perPage, page * perPage), total_count: of.length, counts: { sales: 1 } };
  });
}

const commands = () => host.calls.map((c) => c.command);

describe('the delete of a bulk-import upload', () => {
  it("takes this computer's vouchers out of Tally, undoes the batch, waits for it and then deletes the upload", async () => {
    createdPages([record(7, 'sales', 'MS-7'), record(8, 'purchase', 'MS-8'), record(9, 'vendor', '')]);
    host.on('uploads_pushed', { reply: { '7': 'Sales', '99': 'Sales' } });
    host.on('uploads_delete_posted', { reply: null });
    host.on('bulk_import_undo', { reply: { data: { status: 'completed' } } });
    host.on(
      'bulk_import_get',
      { reply: { data: { status: 'completed' } } },
      { reply: { data: { status: 'undoing', totals: { undo_success_count: 1, undo_expected_count: 3 } } } },
      { reply: { data: { status: 'undone' } } },
    );
    host.on('uploads_bulk_operation', { reply: { success: true } });
    const steps: string[] = [];
    await deleteBulkUpload(
      5,
      'imp-1',
      (s) => steps.push(s),
      async () => undefined,
    );

    expect(host.callsOf('uploads_delete_posted').map((c) => c.args)).toEqual([
      { kind: 'sales', id: '7', revertCloud: false, hintNumber: 'MS-7', hintDate: '2026-03-02' },
    ]);
    expect(host.callsOf('bulk_import_undo')[0].args).toEqual({ batchId: 'imp-1', removeTallyCopies: false });
    expect(host.callsOf('bulk_import_get')).toHaveLength(3);
    expect(steps).toContain('Undoing 1 of 3');
    expect(host.callsOf('uploads_bulk_operation')[0].args).toEqual({ request: { operation: 'delete', ids: [5] } });
    const order = commands().filter((c) => ['uploads_delete_posted', 'bulk_import_undo', 'uploads_bulk_operation'].includes(c));
    expect(order).toEqual(['uploads_delete_posted', 'bulk_import_undo', 'uploads_bulk_operation']);
  });

  it.each([
    ['a voucher Tally would not delete', 'uploads_delete_posted', undefined],
    ['an undo that failed', 'bulk_import_get', 'undo_failed'],
  ])('keeps the upload after %s', async (_what, failing, status) => {
    createdPages([record(7, 'sales', 'MS-7')]);
    host.on('uploads_pushed', { reply: { '7': 'Sales' } });
    host.on(
      'uploads_delete_posted',
      failing === 'uploads_delete_posted'
        ? { reject: appError('invalid_input', 'QX-UPLOAD-TALLY-DELETE', 'Tally could not delete the voucher: locked') }
        : { reply: null },
    );
    host.on('bulk_import_undo', { reply: {} });
    host.on('bulk_import_get', { reply: { data: { status } } });
    host.on('uploads_bulk_operation', { reply: {} });
    await expect(
      deleteBulkUpload(
        5,
        'imp-1',
        () => undefined,
        async () => undefined,
      ),
    ).rejects.toThrow(failing === 'uploads_delete_posted' ? /locked/ : /undo failed/);
    expect(host.callsOf('uploads_bulk_operation')).toHaveLength(0);
    if (failing === 'uploads_delete_posted') expect(host.callsOf('bulk_import_undo')).toHaveLength(0);
  });

  it('reports a delete the cloud passed over as a failure', async () => {
    createdPages([]);
    host.on('uploads_bulk_operation', { reply: { success: true, processed_ids: [], skipped_ids: [5] } });
    await expect(
      deleteBulkUpload(
        5,
        'imp-1',
        () => undefined,
        async () => undefined,
      ),
    ).rejects.toThrow('The cloud kept the upload, so it was not deleted.');
  });

  it('deletes an upload whose import created nothing straight away', async () => {
    createdPages([]);
    host.on('uploads_bulk_operation', { reply: {} });
    await deleteBulkUpload(
      5,
      'imp-1',
      () => undefined,
      async () => undefined,
    );
    expect(commands()).toEqual(['bulk_import_created_invoices', 'uploads_bulk_operation']);
  });
});

describe('reading what a batch created', () => {
  it('reads 100 a page until a short page', async () => {
    const many = Array.from({ length: 130 }, (_, i) => record(i + 1, 'sales', `S-${i + 1}`));
    createdPages(many);
    expect(await readAllCreated('imp-1', 'sales')).toHaveLength(130);
    expect(host.callsOf('bulk_import_created_invoices').map((c) => c.args)).toEqual([
      { batchId: 'imp-1', page: 1, perPage: 100, invoiceType: 'sales' },
      { batchId: 'imp-1', page: 2, perPage: 100, invoiceType: 'sales' },
    ]);
  });
});

describe('sending what a batch created to Tally', () => {
  beforeEach(() => {
    host.on('bulk_import_get', { reply: { data: { status: 'completed' } } });
    // A failed reset does not stop the run.
    host.on('uploads_push_session_reset', { reject: appError('internal', 'QX-X') });
    host.on('uploads_pushed', { reply: { '1': 'Sales' } });
  });

  it('sends each record not in Tally yet with the ledger of its kind, notes a refusal and goes on', async () => {
    createdPages([record(1, 'sales', 'S-1'), record(2, 'sales', 'S-2'), record(3, 'purchase', 'P-3'), record(4, 'purchase', 'P-4')]);
    host.on('uploads_push_to_tally', (args) => {
      if (args?.id === '3') throw appError('invalid_input', 'QX-UPLOAD-REJECTED', 'The bill has no party.');
      if (args?.id === '4') return { outcome: 'linked' };
      return { outcome: 'imported', notice: 'Posted into Tally. Its registration waits for the disk.' };
    });
    const run = await pushCreated(
      'imp-1',
      { sales: 'Sales Local', purchase: ' ' },
      () => false,
      () => undefined,
    );
    expect(host.callsOf('uploads_push_to_tally').map((c) => c.args)).toEqual([
      { kind: 'sales', id: '2', expenseLedger: 'Sales Local' },
      { kind: 'purchase', id: '3', expenseLedger: 'Purchase' },
      { kind: 'purchase', id: '4', expenseLedger: 'Purchase' },
    ]);
    expect(run.sent).toBe(1);
    expect(run.already).toBe(2);
    expect(run.failed.map((f) => [f.record.id, f.words])).toEqual([[3, 'The bill has no party.']]);
    expect(run.ended).toBeNull();
    expect(run.notices).toEqual(['Posted into Tally. Its registration waits for the disk.']);
  });

  it('fetches the documents ahead in chunks of 100 per kind, the next within 50 of the end, and goes on when a prefetch fails', async () => {
    const sales = Array.from({ length: 150 }, (_, i) => record(i + 2, 'sales', `S-${i + 2}`));
    createdPages([record(1, 'sales', 'S-1'), ...sales, record(900, 'purchase', 'P-900')]);
    host.on('uploads_prefetch_invoices', { reject: appError('cloud_unavailable', 'QX-UPLOAD-NET-001') }, { reply: 50 });
    host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
    host.on('uploads_link_retry', { reply: { pending: 151, resolving: true, needs_push: 0, unregistered: 0 } });
    const run = await pushCreated(
      'imp-1',
      {},
      () => false,
      () => undefined,
    );
    // Record 1 is in Tally already and is not fetched; the bills are fetched apart from the invoices.
    const asked = host.callsOf('uploads_prefetch_invoices').map((c) => c.args as { kind: string; ids: string[] });
    expect(asked.map((a) => [a.kind, a.ids.length, a.ids[0], a.ids.at(-1)])).toEqual([
      ['sales', 100, '2', '101'],
      ['sales', 50, '102', '151'],
      ['purchase', 1, '900', '900'],
    ]);
    // The second chunk is asked as the push reaches the 51st invoice, while 50 fetched remain.
    const flow = host.calls.filter((c) => c.command === 'uploads_prefetch_invoices' || c.command === 'uploads_push_to_tally');
    expect(flow.findIndex((c) => c.command === 'uploads_prefetch_invoices' && (c.args as { ids: string[] }).ids[0] === '102')).toBe(51);
    // The failed first chunk cost nothing: every invoice went, and the linking was started.
    expect(run.sent).toBe(151);
    expect(run.already).toBe(1);
    expect(commands().at(-1)).toBe('uploads_link_retry');
  });

  it('starts no linking when nothing went into Tally', async () => {
    createdPages([record(1, 'sales', 'S-1')]);
    host.on('uploads_link_retry', { reply: { pending: 0, resolving: true, needs_push: 0, unregistered: 0 } });
    const run = await pushCreated(
      'imp-1',
      {},
      () => false,
      () => undefined,
    );
    expect(run.already).toBe(1);
    expect(host.callsOf('uploads_prefetch_invoices')).toEqual([]);
    expect(host.callsOf('uploads_link_retry')).toEqual([]);
  });

  it('ends the run when Tally goes away, and when stopped', async () => {
    createdPages([record(2, 'sales', 'S-2'), record(3, 'sales', 'S-3')]);
    host.on('uploads_push_to_tally', { reject: appError('tally_unreachable', 'QX-TALLY-PREFLIGHT-FAILED', 'Tally is not answering.') });
    const away = await pushCreated(
      'imp-1',
      {},
      () => false,
      () => undefined,
    );
    expect(away.ended).toBe('Tally is not answering.');
    expect(host.callsOf('uploads_push_to_tally')).toHaveLength(1);

    const stopped = await pushCreated(
      'imp-1',
      {},
      () => true,
      () => undefined,
    );
    expect(stopped.ended).toBe('Stopped.');
    expect(host.callsOf('uploads_push_to_tally')).toHaveLength(1);
  });

  it('ends the run when this computer cannot note a post: the rest would end the same way', async () => {
    createdPages([record(2, 'sales', 'S-2'), record(3, 'sales', 'S-3')]);
    const full =
      "Nothing was sent to Tally, because this computer's disk is full and Quorvane notes every post on this computer before Tally takes it. Free some space, then send it again.";
    host.on('uploads_push_to_tally', { reject: appError('invalid_input', 'QX-UPLOAD-TALLY-SAVE', full) });
    const run = await pushCreated(
      'imp-1',
      {},
      () => false,
      () => undefined,
    );
    expect(run.ended).toBe(full);
    expect(run.failed).toEqual([]);
    expect(host.callsOf('uploads_push_to_tally')).toHaveLength(1);
  });

  it('refuses a batch that has not finished', async () => {
    host.on('bulk_import_get', { reply: { data: { status: 'processing' } } });
    await expect(
      pushCreated(
        'imp-1',
        {},
        () => false,
        () => undefined,
      ),
    ).rejects.toThrow('Only a finished import can be sent to Tally.');
    expect(host.callsOf('uploads_push_to_tally')).toHaveLength(0);
  });
});

describe('mirroring Tally ledgers onto the chart', () => {
  beforeEach(() => {
    host.on(
      'accounts_list',
      { reply: { data: [{ id: 3, name: 'Income', children: [{ id: 4, name: 'sales local' }] }], total_count: 2 } },
      { reply: { data: [{ id: 5, name: 'Purchase' }], total_count: 3 } },
      { reply: { data: [{ id: 6, name: 'Indirect Expenses', children: [] }], total_count: 3 } },
    );
    host.on('accounts_create', (args) => ({ data: { id: 60, name: (args?.body as { name: string }).name } }));
  });

  it("uses the chart's account of the same name, makes one for a ledger it lacks under the account of its Tally group, and reads every page", async () => {
    const got = await mirrorLedgers([
      { name: 'Sales Local', group: 'Sales Accounts' },
      { name: 'Purchase', group: 'Purchase Accounts' },
      { name: 'Freight', group: 'Indirect Expenses' },
      { name: 'Cartage', group: 'Direct Expenses' },
    ]);
    expect(Object.fromEntries(got)).toEqual({
      'Sales Local': { account_id: 4, account_name: 'sales local' },
      Purchase: { account_id: 5, account_name: 'Purchase' },
      Freight: { account_id: 60, account_name: 'Freight' },
      Cartage: { account_id: 60, account_name: 'Cartage' },
    });
    expect(host.callsOf('accounts_list').map((c) => c.args)).toEqual([
      { page: 1, perPage: 200 },
      { page: 2, perPage: 200 },
      { page: 3, perPage: 200 },
    ]);
    // The chart holds an account for Indirect Expenses, none for Direct Expenses.
    expect(host.callsOf('accounts_create').map((c) => c.args)).toEqual([
      { body: { name: 'Freight', account_group: 'expense', account_type: 'operating_expenses', parent_id: 6 } },
      { body: { name: 'Cartage', account_group: 'expense', account_type: 'cost_of_goods_sold', parent_id: null } },
    ]);
  });

  it('names the ledger when the cloud refuses its twin', async () => {
    host.on('accounts_create', { reject: appError('invalid_input', 'QX-UPLOAD-REJECTED', 'Name has already been taken') });
    await expect(mirrorLedgers([{ name: 'Freight', group: 'Indirect Expenses' }])).rejects.toThrow(
      'Freight could not be made in the chart of accounts: Name has already been taken',
    );
  });

  it('refuses a ledger outside the standard groups that the chart lacks', async () => {
    await expect(mirrorLedgers([{ name: 'Odd', group: 'My group' }])).rejects.toThrow(/not one of Tally's own groups/);
    expect(host.callsOf('accounts_create')).toHaveLength(0);
  });
});
