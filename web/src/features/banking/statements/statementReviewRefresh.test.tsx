import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { setBankingCompany } from '../core/bankingClient';
import { bankingNavigate } from '../core/bankingNav';
import { setLiveEventsCompany } from '../../../shared/lib/liveEvents';
import { ToastContainer } from '../../../shared/ui/feedback';
import { StatementReview } from './StatementReview';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

// Its own file: the live-events listener attaches to the first host a file installs.
let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
  setLiveEventsCompany(7);
  host.on('events_subscribe', { reply: null });
  host.on('events_unsubscribe', { reply: null });
  bankingNavigate('/bank-statements/9/review');
});

const reply = (body: unknown, status = 200) => ({ status, body, timed_out: false });
const account = (n: string, selected: boolean) => ({
  bank_detail_id: null,
  resolution: 'new',
  bank_name: 'Axis Bank',
  account_number: n,
  ifsc: 'UTIB0000456',
  selected,
});
const FILE = [
  {
    id: 41,
    vasp_upload_id: 9,
    account_index: 0,
    file_name: 'axis.pdf',
    status: 'pending_review',
    lines_count: 40,
    account: account('917020047117788', true),
  },
  {
    id: 42,
    vasp_upload_id: 9,
    account_index: 1,
    file_name: 'axis.pdf',
    status: 'pending_review',
    lines_count: 25,
    account: account('917020047119999', false),
  },
];
function page() {
  return render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <StatementReview />
      <ToastContainer />
    </QueryClientProvider>,
  );
}

test('a reload of the file that fails keeps the statement on screen under a notice with Retry', async () => {
  let failList = false;
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string; id?: number };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'statements_list')
      return failList ? reply({ error: 'The list is resting.' }, 422) : reply({ data: FILE, total_count: 2, stats: {} });
    if (call.op === 'statement_show') return reply({ data: FILE.find((s) => s.id === call.id) });
    return reply({ data: [] });
  });
  page();
  await screen.findByRole('tab', { name: 'Lines (40)' }, { timeout: 60_000 });
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0));
  failList = true;
  act(() =>
    host.emit('qx-event', {
      type: 'live',
      company_id: 7,
      channel: 'VaspUploadsChannel',
      event: 'parsing_completed',
      at: '2026-12-16T10:00:00Z',
      data: { vasp_upload_id: 9 },
    }),
  );
  const notice = (await screen.findByText("Couldn't refresh this statement")).closest('[role]') as HTMLElement;
  expect(notice.textContent).toContain('The list is resting. What you see may be out of date.');
  expect(screen.getByRole('tab', { name: 'Lines (40)' })).toBeTruthy();
  failList = false;
  fireEvent.click(within(notice).getByRole('button', { name: 'Retry' }));
  await waitFor(() => expect(screen.queryByText("Couldn't refresh this statement")).toBeNull());
});

test('while the file loads the top bar is there: back, the four steps unlit, placeholders for the rest', async () => {
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    return new Promise(() => undefined);
  });
  page();
  const steps = await screen.findByRole('list', { name: 'Steps' });
  expect(within(steps).getAllByRole('listitem')).toHaveLength(4);
  expect(steps.querySelector('[aria-current]')).toBeNull();
  expect(screen.getByRole('button', { name: 'Back to Statements' })).toBeTruthy();
  expect(screen.queryByRole('button', { name: 'Confirm & add' })).toBeNull();
});

test('the verdict answer is taken at once: the bar reads Adding to your books before the reload lands', async () => {
  let holdShow = false;
  let statements = FILE;
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string; id?: number };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'statements_list') return reply({ data: statements, total_count: statements.length, stats: {} });
    if (call.op === 'statement_show')
      return holdShow ? new Promise(() => undefined) : reply({ data: statements.find((s) => s.id === call.id) });
    if (call.op === 'statements_review_file') {
      statements = [{ ...FILE[0], status: 'importing' }];
      holdShow = true;
      return reply({ data: statements });
    }
    return reply({ data: [] });
  });
  page();
  fireEvent.click(await screen.findByRole('button', { name: 'Confirm & add' }, { timeout: 60_000 }));
  const dialog = await screen.findByRole('dialog', { name: 'Add this statement to your books?' });
  fireEvent.click(within(dialog).getByRole('button', { name: 'Confirm & add' }));
  await screen.findByRole('button', { name: 'Adding to your books' });
  expect(screen.queryByRole('button', { name: 'Confirm & add' })).toBeNull();
});
