import { afterEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost } from '../../testing/fakeHost';
import type { PushGroup, PushSnapshot } from '../../shared/lib/tallyRecords';
import { phasesOf } from './FlowBar';
import { PushProgress } from './PushProgress';
import { useConnection, useTallyState } from '../../shared/tally/tallyState';

afterEach(() => vi.useRealTimers());

const T0 = Date.parse('2026-11-05T10:00:00Z');
const at = (s: number) => new Date(T0 + s * 1000).toISOString();
const counts = { created: 0, updated: 0, skipped: 0, failed: 0, deleted: 0, restored: 0, skipped_deleted: 0, held: 0 };

function group(label: string, master: boolean, state: string, sent?: number, finished?: number): PushGroup {
  return {
    resource_type: label.toLowerCase(),
    subtype: '',
    label,
    state,
    total: 10,
    batches_total: 1,
    batches_done: state === 'pushing' ? 0 : 1,
    counts,
    errors: [],
    held: [],
    warnings: [],
    unfinished: [],
    master,
    batches_sending: state === 'pushing' && sent != null ? 1 : 0,
    records_answered: 0,
    ...(sent != null ? { sent_at: at(sent) } : {}),
    ...(finished != null ? { finished_at: at(finished) } : {}),
  };
}

test.each([
  [
    'masters sending, vouchers queued',
    [group('Accounts', true, 'pushing', 0), group('Vouchers', false, 'pushing')],
    [
      ['Masters', 'now', 30],
      ['Vouchers', 'waiting', null],
    ],
  ],
  [
    'masters done, vouchers sending',
    [group('Accounts', true, 'applied', 0, 12), group('Parties', true, 'applied', 2, 20), group('Vouchers', false, 'pushing', 21)],
    [
      ['Masters', 'done', 20],
      ['Vouchers', 'now', 9],
    ],
  ],
  [
    'both done',
    [group('Accounts', true, 'applied', 0, 12), group('Vouchers', false, 'failed', 13, 25)],
    [
      ['Masters', 'done', 12],
      ['Vouchers', 'done', 12],
    ],
  ],
  ['one phase only', [group('Vouchers', false, 'pushing', 0)], null],
  ['nothing sent yet', [group('Accounts', true, 'pushing'), group('Vouchers', false, 'pushing')], null],
] as const)('phases: %s', (_why, groups, want) => {
  const phases = phasesOf([...groups], T0 + 30_000);
  expect(phases?.map((p) => [p.name, p.state, p.seconds]) ?? null).toEqual(want);
});

test('the live card draws the phases and the moving flow bar; a finished run with failures a warning mark', () => {
  const running: PushSnapshot = {
    session_id: 's',
    state: 'running',
    summary: { total: 20, in_progress: 10, held: 0, failed: 0 },
    started_at: at(0),
    sent_batches: 1,
    groups: [group('Accounts', true, 'applied', 0, 12), group('Vouchers', false, 'pushing', 13)],
  };
  const { rerender } = render(<PushProgress snapshot={running} />);
  const phases = screen.getByRole('list', { name: 'Sync phases' });
  expect(
    within(phases)
      .getAllByRole('listitem')
      .map((li) => li.getAttribute('data-phase')),
  ).toEqual(['done', 'now']);
  expect(screen.getByRole('progressbar', { name: 'Records answered' }).getAttribute('aria-valuenow')).toBe('50');
  expect(screen.queryByTestId('flow-mark')).toBeNull();

  const failed: PushSnapshot = {
    ...running,
    state: 'done_with_errors',
    summary: { total: 20, failed: 2, held: 0 },
    finished_at: at(40),
    groups: [group('Accounts', true, 'applied', 0, 12), group('Vouchers', false, 'failed', 13, 40)],
  };
  rerender(<PushProgress snapshot={failed} />);
  expect(screen.getByTestId('flow-mark').textContent).toBe('!');
});

test('the place that follows the Tally state polls the connection every 4 seconds; a checks strip reads it once', async () => {
  vi.useFakeTimers();
  const host = installFakeHost();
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
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  host.on('tally_link_status', { reject: { type: 'tally_unreachable', code: 'QX-TALLY-NET-001', correlation_id: 'c' } });
  function Strip() {
    useConnection();
    return null;
  }
  function Bar() {
    useTallyState(true);
    return null;
  }
  const mount = (node: React.ReactNode) =>
    render(<QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>{node}</QueryClientProvider>);

  const strip = mount(<Strip />);
  await act(() => vi.advanceTimersByTimeAsync(12_500));
  expect(host.callsOf('tally_connection')).toHaveLength(1);
  strip.unmount();

  mount(<Bar />);
  await act(() => vi.advanceTimersByTimeAsync(12_500));
  expect(host.callsOf('tally_connection')).toHaveLength(1 + 4);
});

test("a group's web link that no browser could open leaves the note on where to see them", async () => {
  const host = installFakeHost();
  host.on('plugin:shell|open', { reject: 'no browser' }, { reply: null });
  const done: PushSnapshot = {
    session_id: 's',
    state: 'done',
    summary: { total: 10, in_progress: 0, held: 0, failed: 0 },
    started_at: at(0),
    sent_batches: 1,
    groups: [{ ...group('Accounts', true, 'applied', 0, 12), resource_type: 'account' }],
  };
  render(<PushProgress snapshot={done} webBase="http://127.0.0.1:9/web/acme" />);
  const open = screen.getByRole('button', { name: 'Open Accounts in Quorvane' });
  fireEvent.click(open);
  await screen.findByText('Open the Quorvane web app to view these.');
  expect(host.callsOf('plugin:shell|open')[0].args).toEqual({ path: 'http://127.0.0.1:9/web/acme/chart-of-accounts' });
  // Opened the next time: the note goes.
  fireEvent.click(open);
  await waitFor(() => expect(screen.queryByText('Open the Quorvane web app to view these.')).toBeNull());
});
