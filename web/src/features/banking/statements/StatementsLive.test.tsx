import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { setBankingCompany } from '../core/bankingClient';
import { setBankingSearch } from '../core/bankingNav';
import { setLiveEventsCompany } from '../../../shared/lib/liveEvents';
import { ToastContainer } from '../../../shared/ui/feedback';
import { StatementsPage } from './StatementsPage';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

// Its own file: the live-events listener attaches to the first host a file installs.
let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
  setBankingSearch({});
});

const reply = (body: unknown, status = 200) => ({ status, body, timed_out: false });
function serve() {
  host.on('banking_call', (args) => {
    const op = (args!.call as { op: string }).op;
    if (op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (op === 'statement_deletion_impact')
      return reply({
        data: { lines_count: 4, reconciled_count: 0, posted_count: 0, matched_documents_count: 0, undoable_postings_count: 0 },
      });
    if (op === 'statement_delete') return reply({ message: 'Deleting this statement in the background.' }, 202);
    if (op === 'statements_list')
      return reply({
        data: [
          {
            id: 1,
            vasp_upload_id: 101,
            file_name: 'file-1.pdf',
            status: 'ready',
            account: { bank_name: 'HDFC Bank', account_number: '5678' },
          },
        ],
        total_count: 1,
        stats: {},
      });
    return reply({ data: [] });
  });
}
function page() {
  return render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <StatementsPage />
      <ToastContainer />
    </QueryClientProvider>,
  );
}

test('a delete queued in the background is announced when its live end arrives', async () => {
  setLiveEventsCompany(7);
  host.on('events_subscribe', { reply: null });
  host.on('events_unsubscribe', { reply: null });
  serve();
  page();
  const table = await screen.findByRole('table', { name: 'Statements' });
  await waitFor(() => expect(within(table).getByText('file-1.pdf')).toBeTruthy());
  fireEvent.click(within(table).getByRole('button', { name: 'More actions for file-1.pdf' }));
  fireEvent.click(await screen.findByRole('menuitem', { name: 'Delete statement' }));
  const dialog = await screen.findByRole('dialog', { name: 'Delete this statement?' });
  await waitFor(() => expect(within(dialog).getByRole('button', { name: 'Delete statement' }).hasAttribute('disabled')).toBe(false));
  fireEvent.click(within(dialog).getByRole('button', { name: 'Delete statement' }));
  await screen.findByText('Deleting this statement in the background.');
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0));
  // Another statement's end says nothing; this one's says it is gone.
  for (const id of [2, 1])
    host.emit('qx-event', {
      type: 'live',
      company_id: 7,
      channel: 'BankReconciliationChannel',
      event: 'statement_deleted',
      at: '2026-12-16T10:00:00Z',
      data: { bank_statement_id: id },
    });
  await screen.findByText('Statement deleted.');
  expect(screen.getAllByText('Statement deleted.')).toHaveLength(1);
});
