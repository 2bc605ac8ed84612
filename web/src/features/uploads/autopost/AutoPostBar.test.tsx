import { beforeEach, expect, test } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { useView } from '../../../shared/session/views';
import { useUploadsUi } from '../uploadsUi';
import { AutoPostBar } from './AutoPostBar';
import { AutoPostLine } from './AutoPostLine';
import { resetAutoPost, useAutoPost, type AutoPostState } from './autoPost';

let host: FakeHost;
beforeEach(() => {
  resetAutoPost();
  window.localStorage.clear();
  host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', gst: '27AAPFU0939F1ZV' } });
});

async function renderBar(state: Partial<AutoPostState>) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <AutoPostBar />
    </QueryClientProvider>,
  );
  // The driver has reported company 1 once the poster's state is that company's.
  await waitFor(() => expect(useAutoPost.getState().companyId).toBe(1));
  act(() => useAutoPost.setState(state));
}

const buttons = () => screen.queryAllByRole('button').map((b) => b.getAttribute('aria-label') ?? b.textContent);

test('the bar shows each phase with its controls, and nothing once closed or idle', async () => {
  const cases: Array<{ state: Partial<AutoPostState>; headline: string | null; controls: string[] }> = [
    {
      state: { phase: 'running', total: 3, settled: 1, posted: 1, current: 'Ravi Traders' },
      headline: 'Posting 3 invoices to Tally…',
      controls: ['Pause', 'Stop'],
    },
    {
      state: { phase: 'paused', total: 3, settled: 1 },
      headline: 'Posting to Tally is paused. 1 of 3 invoices done.',
      controls: ['Resume', 'Stop'],
    },
    {
      state: { phase: 'stopped', note: 'Sign in to Quorvane again to carry on posting.' },
      headline: 'Sign in to Quorvane again to carry on posting.',
      controls: ['Start again', 'Close'],
    },
    {
      state: { phase: 'done', failed: 2, lastFailure: 'Ravi Traders: Tally refused it.' },
      headline: 'Nothing posted: 2 invoices could not post.',
      controls: ['Try 2 invoices again', 'Open Ready for Tally', 'Close'],
    },
    {
      state: { phase: 'done', needLedger: 1, needLedgerIds: [4] },
      headline: 'Nothing posted: 1 invoice needs a ledger.',
      controls: ['Choose a ledger', 'Close'],
    },
    { state: { phase: 'done', posted: 1, dismissed: true }, headline: null, controls: [] },
    { state: { phase: 'idle' }, headline: null, controls: [] },
  ];
  for (const c of cases) {
    resetAutoPost();
    await renderBar(c.state);
    if (c.headline == null) expect(screen.queryByRole('region', { name: 'Posting to Tally' })).toBeNull();
    else {
      const bar = screen.getByRole('region', { name: 'Posting to Tally' });
      expect(within(bar).getByText(c.headline)).toBeTruthy();
      expect(screen.getByRole('switch', { name: 'Post to Tally automatically' })).toBeTruthy();
    }
    expect(buttons()).toEqual(c.controls);
    cleanup();
  }
});

test('"Choose a ledger" opens the uploads list on Ready for Tally, closing a bulk import', async () => {
  useUploadsUi.getState().openBulkImport('b-1');
  await renderBar({ phase: 'done', needLedger: 2, needLedgerIds: [4, 5] });
  expect(screen.getByText('2 invoices need a ledger')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Choose a ledger' }));
  expect(useUploadsUi.getState()).toMatchObject({ listView: 'ready_for_tally', bulkImport: null, review: null });
  expect(useView.getState().view).toBe('uploads');
});

test('the Ready for Tally line: what the switch does now, and the invoices of the page waiting for a ledger', () => {
  useAutoPost.setState({ companyId: 1, phase: 'done', needLedger: 2, needLedgerIds: [4, 5, 9] });
  const { rerender } = render(<AutoPostLine companyId={1} pageIds={[4, 5, 6]} />);
  expect(
    screen.getByText(
      'Booked invoices post by themselves, one at a time, whenever Tally is ready. Each needs a ledger chosen for it or its party.',
    ),
  ).toBeTruthy();
  expect(screen.getByRole('note').textContent).toBe(
    '2 invoices on this page wait for a ledger. Nobody chose their accounts and the party has no ledger on record, so automatic posting leaves them here. Open each, choose its ledger on the Voucher tab, and post it.',
  );
  rerender(<AutoPostLine companyId={1} pageIds={[5]} />);
  expect(screen.getByRole('note').textContent).toMatch(/^1 invoice on this page waits for a ledger\. Nobody chose its accounts/);

  act(() => useAutoPost.setState({ phase: 'stopped' }));
  expect(screen.getByText(/Stopped until you start it again\./)).toBeTruthy();
  fireEvent.click(screen.getByRole('switch', { name: 'Post to Tally automatically' }));
  expect(screen.getByText('Off on this computer: tick invoices and press Post to send them.')).toBeTruthy();
  expect(screen.queryByRole('note')).toBeNull();
  expect(window.localStorage.getItem('qx.autoPostTally.v1.1')).toBe('off');
});
