import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { linkedStatus } from '../../testing/linkStatus';
import { useToast } from '../../shared/lib/toast';
import type { LinkStatus, PushSnapshot } from '../../shared/lib/tallyRecords';
import { useTallyUi } from '../../shared/session/views';
import { linkStatusKey } from '../../shared/tally/tallyState';
import { TallyOverviewCard } from './OverviewCard';

const IDLE: PushSnapshot = { state: 'idle', groups: [], summary: { total: 0, failed: 0, held: 0 } };

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  useToast.setState({ toasts: [] });
  useTallyUi.setState({ view: 'overview', historySessionId: null, syncStarting: false, awaitingRunId: null });
  host.on('update_check', { reply: null });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', role: 'company_owner' } });
  host.on('auth_companies', {
    reply: [
      { id: 1, name: 'Sharma Textiles', role: 'company_owner', gst: '27AAPFU0939F1ZV' },
      { id: 2, name: 'Rao Exports', role: 'company_admin' },
      { id: 5, name: 'Mehta Traders', role: 'company_viewer' },
    ],
  });
  host.on('tally_connection', {
    reply: { connected: true, installed: true, running: true, odbc_enabled: true, port_reachable: true, company: 'Sharma FY26' },
  });
  host.on('tally_push_status', { reply: IDLE });
  host.on('tally_numbering_notes', { reply: { renumbering_types: [] } });
});

function renderCard(link: LinkStatus | (() => LinkStatus)) {
  host.on('tally_link_status', typeof link === 'function' ? link : { reply: link });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={qc}>
      <TallyOverviewCard />
    </QueryClientProvider>,
  );
  return { qc, card: screen.getByRole('region', { name: 'Tally' }), unmount: view.unmount };
}

const holder = (can_move: boolean) => ({
  qx_company_id: 9,
  qx_company_name: 'Kapoor & Sons',
  tally_company_name: 'Sharma FY26',
  can_move,
  shared_with_selected: false,
});

test('a file held by another company never shows the link choices; "Move link here…" only for one who can move it', async () => {
  for (const can_move of [false, true]) {
    const unbound = {
      bound: false,
      gate: 'unbound',
      bound_company_name: null,
      bound_qx_company_id: null,
      linked_company_sync: null,
    } as const;
    const { card, unmount } = renderCard(linkedStatus({ ...unbound, open_file_holder: holder(can_move) }));
    await within(card).findByText('Tally linked elsewhere');
    expect(within(card).queryByRole('region', { name: 'Link choices' })).toBeNull();
    expect(within(card).queryByRole('button', { name: 'Change link…' })).toBeNull();
    const move = within(card).queryByRole('button', { name: 'Move link here…' });
    expect({ can_move, move: move != null }).toEqual({ can_move, move: can_move });
    if (move) expect(move.getAttribute('title')).toBe('Unlinks Kapoor & Sons and links Sharma FY26 here');
    unmount();
  }
});

test('while the linked company syncs, every link change waits and says why', async () => {
  const running = { ...linkedStatus().linked_company_sync!, running: true };
  const { card } = renderCard(
    linkedStatus({ gate: 'mismatch', open_company: 'Sharma FY27', open_company_guid: 'g27', linked_company_sync: running }),
  );
  const choices = await within(card).findByRole('region', { name: 'Link choices' });
  within(choices).getByText('A sync is running. Links can change once it ends.');
  expect((within(choices).getByRole('button', { name: 'Link…' }) as HTMLButtonElement).disabled).toBe(true);
  expect((within(choices).getByRole('button', { name: /Create a new company/ }) as HTMLButtonElement).disabled).toBe(true);
  expect((within(choices).getByRole('combobox', { name: 'Company to link' }) as HTMLSelectElement).disabled).toBe(true);
  const unlink = within(card).getByRole('button', { name: 'Unlink…' }) as HTMLButtonElement;
  expect([unlink.disabled, unlink.title]).toEqual([true, 'Wait for the sync to finish']);
  expect(within(card).getByTestId('fact-last-sync').textContent).toBe('Syncing now');
});

test('a moving of the link waits for the sync too', async () => {
  const running = { ...linkedStatus().linked_company_sync!, running: true };
  const { card } = renderCard(linkedStatus({ open_file_holder: holder(true), linked_company_sync: running }));
  const move = (await within(card).findByRole('button', { name: 'Move link here…' })) as HTMLButtonElement;
  expect([move.disabled, move.title]).toEqual([true, 'Wait for the sync to finish']);
});

test('a paused sync: the main button opens it, and a link change first asks to resume or cancel it', async () => {
  host.on('tally_push_status', {
    reply: { ...IDLE, session_id: 's-1', state: 'running', paused: { at: '2026-11-05T10:00:00Z', by: 'priya' } },
  });
  const { card } = renderCard(
    linkedStatus({
      linked_company_sync: { ...linkedStatus().linked_company_sync!, last_finished_at: '2026-11-05T09:00:00Z', last_result: 'done' },
    }),
  );
  fireEvent.click(await within(card).findByRole('button', { name: 'Sync paused · Open' }));
  expect(useTallyUi.getState().view).toBe('import');
  fireEvent.click(within(card).getByRole('button', { name: 'Change link…' }));
  const choices = within(card).getByRole('region', { name: 'Link choices' });
  within(choices).getByText('A sync is paused. Resume or cancel it before changing the link.');
  expect((within(choices).getByRole('button', { name: 'Link…' }) as HTMLButtonElement).disabled).toBe(true);
});

test('a ready pair that never synced offers "Start first sync", which opens the Sync page and starts it', async () => {
  host.on('tally_push_start', { reply: 's-1' });
  const { card } = renderCard(linkedStatus());
  expect((await within(card).findByTestId('fact-last-sync')).textContent).toBe('Not yet · start the first sync when you are ready');
  fireEvent.click(within(card).getByRole('button', { name: 'Start first sync' }));
  expect(useTallyUi.getState().view).toBe('import');
  await waitFor(() => expect(host.callsOf('tally_push_start')).toHaveLength(1));
});

test("the picker's choice goes back to the active company when Tally opens another file", async () => {
  const unbound = (guid: string, name: string) =>
    linkedStatus({
      bound: false,
      gate: 'unbound',
      bound_company_name: null,
      bound_company_guid: null,
      bound_qx_company_id: null,
      linked_company_sync: null,
      open_company: name,
      open_company_guid: guid,
    });
  const { qc, card } = renderCard(unbound('g26', 'Sharma FY26'));
  const picker = (await within(card).findByRole('combobox', { name: 'Company to link' })) as HTMLSelectElement;
  await waitFor(() => expect(picker.value).toBe('1'));
  // Only an owner's or admin's companies are offered, each with its GSTIN beside its name.
  expect(Array.from(picker.options).map((o) => o.textContent)).toEqual([
    'Choose a company…',
    'Sharma Textiles · 27AAPFU0939F1ZV',
    'Rao Exports',
  ]);
  fireEvent.change(picker, { target: { value: '2' } });
  expect(picker.value).toBe('2');
  act(() => qc.setQueryData(linkStatusKey(1), unbound('g27', 'Sharma FY27')));
  await within(card).findByRole('heading', { name: 'Link Sharma FY27' });
  await waitFor(() => expect((within(card).getByRole('combobox', { name: 'Company to link' }) as HTMLSelectElement).value).toBe('1'));
});
