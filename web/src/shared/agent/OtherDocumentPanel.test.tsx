import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import { OtherDocumentPanel } from './OtherDocumentPanel';
import { useDraftSpotlight } from './draftSpotlight';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('agent_created_records', { reply: [] });
  host.on('agent_tally_states', { reply: [] });
  host.on('tally_active_company', { reply: { id: 7, name: 'Sharma Textiles' } });
});
afterEach(cleanup);

function show() {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <OtherDocumentPanel companyId={7} uploadId={41} name="rent-april.pdf" onBack={() => {}} />
    </QueryClientProvider>,
  );
}

const review = async () => within(await screen.findByRole('article')).getByRole('button', { name: /^Review( all)?$/ });
const lit = (b: HTMLElement) => b.className.includes('ring-2');

test('a file opened with a draft prepared points at its Review until that is opened; leaving clears it', async () => {
  const rows = [
    baseRow({ draft_id: 1, status: 'approved', display_title: 'Rent April' }),
    baseRow({ draft_id: 2, display_title: 'Rent May' }),
  ];
  host.on('agent_drafts', { reply: { rows, page: 1, per_page: 100, total_count: 2 } });
  host.on('agent_draft_get', { reject: { type: 'internal', code: 'QX-X', correlation_id: 'c' } });
  const first = show();
  await waitFor(async () => expect(lit(await review())).toBe(true));
  expect(useDraftSpotlight.getState().ids).toEqual([2]);
  first.unmount();
  expect(useDraftSpotlight.getState().ids).toEqual([]);

  show();
  await waitFor(async () => expect(lit(await review())).toBe(true));
  fireEvent.click(await review());
  expect(useDraftSpotlight.getState().ids).toEqual([]);
  expect(lit(await review())).toBe(false);
});

test('a file whose drafts are all decided points at nothing', async () => {
  host.on('agent_drafts', { reply: { rows: [baseRow({ draft_id: 1, status: 'approved' })], page: 1, per_page: 100, total_count: 1 } });
  show();
  await screen.findByRole('article');
  expect(useDraftSpotlight.getState().ids).toEqual([]);
});
