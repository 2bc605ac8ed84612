import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { DraftRow } from '../lib/agentRecords';
import { useToast } from '../lib/toast';
import { tallyRuns } from '../tally/pushRequests';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import { UndoRecordAction, UndoRecordsAction } from './TallyLegViews';

// The undo button and its question, through the page: the Tally step first, the cloud's books
// after it, the rows one after the other, and the way out when Tally cannot take the voucher.
let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  useToast.setState({ toasts: [] });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma FY26' } });
  host.on('agent_tally_states', { reply: [] });
  host.on('agent_created_records', { reply: [] });
});

const entry = (id: number, over: Partial<DraftRow> = {}) =>
  baseRow({
    draft_id: id,
    kind: 'journal_entry',
    status: 'approved',
    created: { resource_type: 'journal_entry', id: 700 + id, slug: `je-${id}`, number: `JV-${id}` },
    ...over,
  });

let qc: QueryClient;
const renderIt = (ui: React.ReactNode) => {
  qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(<QueryClientProvider client={qc}>{ui}</QueryClientProvider>);
};

const toasts = () => useToast.getState().toasts.map((t) => t.message);

test('undo all stops at the failing row, says how many were undone before it, and keeps the earlier ones undone', async () => {
  host.on(
    'agent_draft_undo',
    { reply: entry(1) },
    { reject: { type: 'validation', code: 'QX-AGENT-UNDO', correlation_id: 'c', message: 'This entry is locked.' } },
  );
  renderIt(<UndoRecordsAction companyId={1} uploadId={9} rows={[entry(1), entry(2), entry(3)]} />);
  fireEvent.click(screen.getByRole('button', { name: 'Undo all 3' }));
  const ask = await screen.findByRole('dialog', { name: 'Undo 3 entries?' });
  // The question opens on the safe answer.
  await waitFor(() => expect(document.activeElement).toBe(within(ask).getByRole('button', { name: 'Keep it' })));
  fireEvent.click(within(ask).getByRole('button', { name: 'Yes, undo' }));
  await within(ask).findByText(/^1 of 3 undone before this\. /);
  expect(host.callsOf('agent_draft_undo').map((c) => c.args?.id)).toEqual([1, 2]);
  // A refusal by the cloud is not a Tally failure: no cloud-only way is offered.
  expect(within(ask).queryByRole('button', { name: 'Undo in Quorvane only' })).toBeNull();
  expect(toasts()).toEqual([]);
});

test('a voucher Tally cannot give up undoes nothing; the cloud-only way then undoes it with the voucher left in Tally', async () => {
  host.on('agent_tally_states', {
    reply: [{ kind: 'journal_entry', resource_id: 701, state: 'in_tally', tally_voucher_number: '4', reason: null, fix: null }],
  });
  host.on('tally_active_company', { reply: { id: 2, name: 'Other Books' } });
  host.on('agent_draft_undo', { reply: entry(1) });
  // An empty title: the question has no space before its question mark.
  renderIt(
    <UndoRecordAction
      companyId={1}
      uploadId={9}
      row={entry(1, { created: { resource_type: 'journal_entry', id: 701, slug: '', number: '' } })}
    />,
  );
  for (const key of [
    ['other-doc-created', 1, '9'],
    ['other-doc-tally', 1, '9'],
    ['agent-lane', 1, 9],
  ])
    qc.setQueryData(key, []);
  fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
  const ask = await screen.findByRole('dialog', { name: 'Undo journal entry?' });
  fireEvent.click(within(ask).getByRole('button', { name: 'Yes, undo' }));
  await within(ask).findByText('Its voucher could not be removed from Tally. The active company changed, so nothing was undone.');
  within(ask).getByText(/^You can undo in Quorvane only\. The voucher stays in Tally/);
  expect(host.callsOf('agent_remove_journal_from_tally')).toHaveLength(0);
  expect(host.callsOf('agent_draft_undo')).toHaveLength(0);
  within(ask).getByRole('button', { name: 'Try again' });
  fireEvent.click(within(ask).getByRole('button', { name: 'Undo in Quorvane only' }));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  expect(host.callsOf('agent_draft_undo').map((c) => c.args?.leaveInTally)).toEqual([true]);
  expect(toasts()).toEqual(['Undone in Quorvane only. Remove its voucher in Tally later.']);
  // Everything shown about the file is read again: its created records, their Tally states, its lane.
  for (const key of [
    ['other-doc-created', 1, '9'],
    ['other-doc-tally', 1, '9'],
    ['agent-lane', 1, 9],
  ])
    expect(qc.getQueryState(key)?.isInvalidated).toBe(true);
});

test('the undo is shut while a Tally run is going, and an invoice row has no undo at all', async () => {
  const { container } = renderIt(
    <UndoRecordAction
      companyId={1}
      uploadId={9}
      row={baseRow({ kind: 'invoice', created: { resource_type: 'invoice', id: 5, slug: 'i', number: 'INV-5' } })}
    />,
  );
  expect(container.textContent).toBe('');
  renderIt(<UndoRecordAction compact companyId={1} uploadId={9} row={entry(1)} />);
  const button = screen.getByRole('button', { name: 'Undo journal entry JV-1' }) as HTMLButtonElement;
  expect(button.disabled).toBe(false);
  act(() => tallyRuns.begin('run-1', 'manual'));
  expect(button.disabled).toBe(true);
  expect(button.title).toBe('Another Tally run is in progress. Wait for it to finish, then try again.');
  act(() => tallyRuns.end('run-1'));
  expect(button.disabled).toBe(false);
});
