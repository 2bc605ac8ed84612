import { beforeEach, expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { FakeHost } from '../../../testing/fakeHost';
import { ToastContainer } from '../../../shared/ui/feedback';
import { BankLineTallySendHost, clearSendAfterPost } from '../lines';
import { reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';
import { linkedStatus } from '../../../testing/linkStatus';

// One bank line, the quarter's SMS alert charges given the Bank Charges ledger, posted, sent to
// Tally, its posting undone and posted again in bulk. The fake cloud numbers each voucher the
// reconciliation makes afresh (journal entries 619, 620, ...) and says a voucher is in Tally
// exactly when the fake Tally holds it.
const NARRATION = 'CHGS GST ON SMS ALERTS';
const OPEN = {
  id: 12,
  bank_detail_id: 3,
  reconciliation_status: 'assigned',
  transaction_amount: 118,
  account_id: 40,
  account_name: 'Bank Charges',
  bank_transaction: { description: NARRATION, transaction_date: '2026-04-02', debit: 118 },
};
const LINK = linkedStatus();

let host: FakeHost;
let journal: number | null; // the voucher the posted line made, none while it is open
let nextJournal: number;
let inTally: Set<number>; // the journal entries whose voucher the fake Tally holds
let listSays: boolean | null; // what the cloud's list says of the voucher, when it lags behind Tally

const line = () =>
  journal == null
    ? OPEN
    : {
        ...OPEN,
        reconciliation_status: 'posted',
        posted_record: {
          type: 'JournalEntry',
          id: journal,
          created_by_reconciliation: true,
          voucher_type: 'Payment',
          number: String(journal),
          in_tally: listSays ?? inTally.has(journal),
        },
      };

function post(ids: number[]) {
  journal = nextJournal++;
  return ok({ data: { results: ids.map((id) => ({ entry_id: id, ok: true })), posted: ids.length } });
}

beforeEach(() => {
  clearSendAfterPost();
  journal = null;
  nextJournal = 619;
  inTally = new Set();
  listSays = null;
  host = reconciliationHost({
    bank_accounts_list: () =>
      ok({
        data: [{ id: 3, bank_name: 'HDFC Bank', account_number: '50100012345678', bank_ledger_name: 'HDFC Bank', archived_at: null }],
        total_count: 1,
      }),
    entries_list: () => ok({ data: [line()], total_count: 1, page: 1, filters_count: { all: 1 }, matchable_new_count: 0 }),
    entry_show: () => ok({ data: line() }),
    summary: () => ok({ data: { needs_review_count: 0, lines_count: 1, posted_count: journal == null ? 0 : 1 } }),
    tally_ledger_links: () => ok({ data: {} }),
    entries_post: (args) => post((args?.body as { ids: number[] }).ids),
    entry_unpost: () => {
      journal = null;
      return ok({ data: line() });
    },
    entries_bulk: (args) => {
      const body = args?.body as { bulk_action: string; ids: number[] };
      if (body.bulk_action === 'unpost') journal = null;
      return ok({ data: { results: body.ids.map((id) => ({ id, ok: true })), succeeded: body.ids.length } });
    },
  });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  host.on('tally_link_status', { reply: LINK });
  host.on('tally_connection', {
    reply: {
      connected: true,
      installed: true,
      running: true,
      odbc_enabled: true,
      port_reachable: true,
      product: 'prime',
      address: '127.0.0.1:9000',
    },
  });
  host.on('tally_ledgers', () => [{ name: 'Bank Charges' }, { name: 'HDFC Bank' }]);
  host.on('agent_journal_plan', (args) => ({
    journal_entry_id: args!.journalEntryId,
    postable: true,
    balanced: true,
    lines: [
      { index: 0, side: 'debit', amount_paise: 11800, account_name: 'Bank Charges', party: null, suggested_ledger: null },
      { index: 1, side: 'credit', amount_paise: 11800, account_name: 'HDFC Bank', party: null, suggested_ledger: null },
    ],
  }));
  host.on('agent_push_journal', (args) => {
    inTally.add((args!.request as { journalEntryId: number }).journalEntryId);
    return { outcome: 'imported' };
  });
  host.on('agent_remove_journal_from_tally', (args) => inTally.delete(args!.journalEntryId as number));
  host.on('agent_tally_states', (args) =>
    (args!.records as Array<{ kind: string; resourceId: number }>).map((r) => ({
      kind: r.kind,
      resource_id: r.resourceId,
      state: inTally.has(r.resourceId) ? 'in_tally' : 'not_sent',
    })),
  );
  renderReconciliationPage(
    <>
      <BankLineTallySendHost />
      <ToastContainer />
    </>,
  );
});

const row = () => screen.findByRole('row', { name: NARRATION }, { timeout: 60_000 });

async function postAndSend() {
  fireEvent.click(within(await row()).getByRole('button', { name: 'Create payment voucher' }));
  const dialog = await screen.findByRole('dialog');
  const send = (await within(dialog).findByRole('button', { name: 'Create and send to Tally' })) as HTMLButtonElement;
  await waitFor(() => expect(send.disabled).toBe(false));
  fireEvent.click(send);
  await screen.findByText('Payment voucher sent to Tally.', undefined, { timeout: 60_000 });
  await waitFor(async () => expect(within(await row()).getByText('In Tally')).toBeTruthy());
}

// The three ways to undo a posting: the row's menu, the line's own panel, the bulk review.
const UNDO = {
  'row menu': async () => {
    fireEvent.click(within(await row()).getByRole('button', { name: `More actions for ${NARRATION}` }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Undo posting' }));
    await confirmUndo();
  },
  'line panel': async () => {
    fireEvent.click(await row());
    const panel = await screen.findByRole('region', { name: new RegExp(NARRATION) });
    fireEvent.click(await within(panel).findByRole('button', { name: 'Undo posting' }));
    await confirmUndo();
  },
  'bulk review': async () => {
    fireEvent.click(await screen.findByRole('button', { name: 'Review in bulk' }));
    const review = await screen.findByRole('dialog', { name: 'Review lines in bulk' });
    fireEvent.click(await within(review).findByRole('button', { name: /^Undo posting/ }));
    const drawer = await screen.findByRole('dialog', { name: 'Undo posting' });
    fireEvent.click(within(drawer).getByRole('button', { name: 'Undo posting for 1 line' }));
    const ask = await within(drawer).findByRole('alertdialog', { name: 'Undo posting for 1 line?' });
    fireEvent.click(within(ask).getByRole('button', { name: 'Undo posting' }));
    await within(drawer).findByText('Posting undone on 1 line.', undefined, { timeout: 60_000 });
    fireEvent.click(within(drawer).getByRole('button', { name: 'Done' }));
  },
};

async function confirmUndo() {
  const ask = await screen.findByRole('dialog', { name: 'Undo this posting?' });
  fireEvent.click(within(ask).getByRole('button', { name: 'Undo posting' }));
  await screen.findByText('Posting undone.', undefined, { timeout: 60_000 });
}

// The bulk post drawer, opened from the bulk review's overview or from the bar over the line picked.
const OPEN_POST = {
  review: async () => {
    fireEvent.click(await screen.findByRole('button', { name: 'Review in bulk' }));
    const review = await screen.findByRole('dialog', { name: 'Review lines in bulk' });
    fireEvent.click(await within(review).findByRole('button', { name: /^Review and post/ }));
  },
  bar: async () => {
    fireEvent.click(within(await row()).getByRole('checkbox'));
    const bar = await screen.findByRole('region', { name: 'Selected lines' });
    fireEvent.click(within(bar).getByRole('button', { name: 'Post to books (1)' }));
  },
};

/** Posts the line in bulk, ticking the send or not; with `send` null the drawer is posted as it
 *  opens, as a user who does not look posts it. Tells whether the send was ticked on opening. */
async function bulkPost(send: boolean | null, from: keyof typeof OPEN_POST = 'review'): Promise<boolean> {
  await OPEN_POST[from]();
  const drawer = await screen.findByRole('dialog', { name: 'Post to books' });
  const tick = within(drawer).getByRole('checkbox', { name: 'Send to Tally after posting (1 of 1 line)' }) as HTMLInputElement;
  const ticked = tick.checked;
  if (send !== null) expect(ticked).toBe(false);
  if (send) {
    fireEvent.click(tick);
    // Each ledger the voucher moves goes to the Tally ledger of its own name.
    for (const ledger of ['HDFC Bank', 'Bank Charges'])
      await waitFor(() => expect(within(drawer).getByRole('combobox', { name: `Tally ledger for ${ledger}` }).textContent).toBe(ledger));
  }
  const go = within(drawer).getByRole('button', { name: 'Post 1 line' }) as HTMLButtonElement;
  await waitFor(() => expect(go.disabled).toBe(false));
  fireEvent.click(go);
  await within(drawer).findByText('1 line posted to your books.', undefined, { timeout: 60_000 });
  fireEvent.click(within(drawer).getByRole('button', { name: 'Done' }));
  return ticked;
}

test.each([
  { undo: 'row menu', send: false, reads: 'Not sent to Tally', tally: [] },
  { undo: 'row menu', send: true, reads: 'In Tally', tally: [620] },
  { undo: 'line panel', send: false, reads: 'Not sent to Tally', tally: [] },
  { undo: 'bulk review', send: false, reads: 'Not sent to Tally', tally: [] },
] as const)(
  'sent, undone from the $undo and posted again in bulk with the send ticked $send: the row reads $reads',
  async ({ undo, send, reads, tally }) => {
    await postAndSend();
    expect([...inTally]).toEqual([619]);
    await UNDO[undo]();
    await waitFor(async () => expect(within(await row()).getByText('Ledger set')).toBeTruthy());
    expect([...inTally]).toEqual([]);
    await bulkPost(send);
    if (send) await screen.findByText('1 of 1 sent to Tally.', undefined, { timeout: 60_000 });
    await waitFor(async () => expect(within(await row()).getByText('Posted')).toBeTruthy());
    await waitFor(async () => expect(within(await row()).getByText(reads)).toBeTruthy());
    expect([...inTally]).toEqual(tally);
  },
);

test.each(['row menu', 'line panel'] as const)(
  'posted in bulk and sent, undone from the %s and posted in bulk again as the drawer opens: unticked, Tally is left as it was',
  async (undo) => {
    await bulkPost(true, 'bar');
    await screen.findByText('1 of 1 sent to Tally.', undefined, { timeout: 60_000 });
    await waitFor(async () => expect(within(await row()).getByText('In Tally')).toBeTruthy());
    expect([...inTally]).toEqual([619]);
    await UNDO[undo]();
    await waitFor(async () => expect(within(await row()).getByText('Ledger set')).toBeTruthy());
    expect([...inTally]).toEqual([]);
    // The tick was for the last batch: this one opens without it and sends nothing.
    expect(await bulkPost(null, 'bar')).toBe(false);
    await waitFor(async () => expect(within(await row()).getByText('Not sent to Tally')).toBeTruthy());
    expect([...inTally]).toEqual([]);
    expect(host.callsOf('agent_push_journal')).toHaveLength(1);
  },
);

// Every way out of the real post before it runs: the tick and the Tally ledger picked go with it.
const pick = (role: 'radio' | 'tab', name: string | RegExp) => async (drawer: HTMLElement) =>
  fireEvent.click(await within(drawer).findByRole(role, { name }));
test.each([
  { away: 'drafts chosen', leave: pick('radio', 'Create drafts'), back: pick('radio', 'Post entries') },
  { away: 'the overview shown', leave: pick('tab', 'Overview'), back: pick('tab', /^Post to books/) },
])('the send ticked and a Tally ledger picked, then $away: back on the post, neither is kept', async ({ leave, back }) => {
  await OPEN_POST.bar();
  const drawer = await screen.findByRole('dialog', { name: 'Post to books' });
  const tick = () => within(drawer).getByRole('checkbox', { name: 'Send to Tally after posting (1 of 1 line)' }) as HTMLInputElement;
  const cell = () => within(drawer).getByRole('combobox', { name: 'Tally ledger for Bank Charges' });
  fireEvent.click(tick());
  await waitFor(() => expect(cell().textContent).toBe('Bank Charges'));
  fireEvent.click(cell());
  fireEvent.click(await screen.findByRole('option', { name: 'HDFC Bank' }));
  await waitFor(() => expect(cell().textContent).toBe('HDFC Bank'));
  await leave(drawer);
  await back(drawer);
  expect(tick().checked).toBe(false);
  fireEvent.click(tick());
  await waitFor(() => expect(cell().textContent).toBe('Bank Charges'));
});

// Undo asks Tally itself, not the list, whether the voucher is there, and checks the company open
// in Tally before it deletes anything. The line is posted without a send from here, so only
// Tally's own state decides.
test.each([
  { case: 'the list says In Tally, but it was deleted in Tally', list: true, tally: [], open: 1, removed: [], undone: true },
  { case: 'the list says not sent, but Tally took it meanwhile', list: false, tally: [619], open: 1, removed: [619], undone: true },
  { case: 'Tally has another company open', list: true, tally: [619], open: 2, removed: [], undone: false },
])('undo when $case', async ({ list, tally, open, removed, undone }) => {
  listSays = list;
  fireEvent.click(within(await row()).getByRole('button', { name: 'Create payment voucher' }));
  const dialog = await screen.findByRole('dialog');
  fireEvent.click(within(dialog).getByRole('button', { name: 'Create payment voucher' }));
  await waitFor(async () => expect(within(await row()).getByText(list ? 'In Tally' : 'Not sent to Tally')).toBeTruthy(), {
    timeout: 60_000,
  });
  for (const id of tally) inTally.add(id);
  host.on('tally_active_company', { reply: { id: open, name: open === 1 ? 'Sharma Textiles' : 'Mehta Traders' } });

  fireEvent.click(within(await row()).getByRole('button', { name: `More actions for ${NARRATION}` }));
  fireEvent.click(await screen.findByRole('menuitem', { name: 'Undo posting' }));
  const ask = await screen.findByRole('dialog', { name: 'Undo this posting?' });
  fireEvent.click(within(ask).getByRole('button', { name: 'Undo posting' }));
  await screen.findByText(
    undone ? 'Posting undone.' : 'Not undone. Its voucher is still in Tally: The active company changed, so nothing was undone.',
    undefined,
    { timeout: 60_000 },
  );
  expect(host.callsOf('agent_tally_states').at(-1)!.args!.records).toEqual([{ kind: 'journal_entry', resourceId: 619 }]);
  expect(host.callsOf('agent_remove_journal_from_tally').map((c) => c.args!.journalEntryId)).toEqual(removed);
  expect(host.callsOf('banking_call').some((c) => (c.args?.call as { op: string }).op === 'entry_unpost')).toBe(undone);
  expect([...inTally]).toEqual(undone ? [] : tally);
});
