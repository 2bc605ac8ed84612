import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { expect, test } from 'vitest';
import type { ScheduleItem } from '../../shared/lib/auditorRecords';
import { installFakeHost } from '../../testing/fakeHost';
import { SchedulesView } from './SchedulesView';

// Run times read as every screen writes a date and time, whatever the machine's locale.
test('a run is listed by its start and shows its end in the kit’s date and time', async () => {
  const host = installFakeHost();
  const check = { id: 's-1', title: 'Ledger check', status: 'active' } as ScheduleItem;
  host.on('sched_list', { reply: { items: [check], total: 1 } });
  host.on('sched_get', { reply: check });
  host.on('sched_runs', {
    reply: {
      items: [
        {
          id: 'run-1',
          schedule_id: 's-1',
          status: 'completed',
          started_at: new Date(2026, 10, 5, 0, 5).toISOString(),
          completed_at: new Date(2026, 10, 5, 12, 40).toISOString(),
          summary: 'Checked 12 ledgers.',
          read_at: '2026-11-05T12:41:00Z',
        },
        { id: 'run-2', schedule_id: 's-1', status: 'pending', started_at: 'soon', read_at: '2026-11-05T12:41:00Z' },
      ],
      total: 2,
    },
  });
  host.on('sched_run_read', { reply: null });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <SchedulesView companyId={1} />
    </QueryClientProvider>,
  );
  fireEvent.click(await screen.findByRole('button', { name: /Ledger check/ }));
  expect(await screen.findByRole('button', { name: 'soon' })).toBeTruthy();
  fireEvent.click(await screen.findByRole('button', { name: '05 Nov 2026, 12:05 AM' }));
  const run = await screen.findByRole('region', { name: 'Run' });
  expect(within(run).getByText('05 Nov 2026, 12:40 PM')).toBeTruthy();
});
