import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { ScheduleCardActions } from './ScheduleCardActions';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});
afterEach(cleanup);

test('a schedule an answer created is read as it stands, run now and paused', async () => {
  let status = 'active';
  host.on('sched_get', () => ({ id: 'sched-9', title: 'GST check', status }));
  host.on('sched_run_now', { reply: { id: 'run-1', schedule_id: 'sched-9', status: 'running' } });
  host.on('sched_set_paused', (args) => {
    status = args!.paused ? 'paused' : 'active';
    return { id: 'sched-9', title: 'GST check', status };
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <ScheduleCardActions
        companyId={1}
        viz={[
          { type: 'schedule_created', id: 'c1', scheduleId: 'sched-9', title: 'GST check', schedule: {} },
          { type: 'unknown', id: 'u', kind: 'x', label: 'X' },
        ]}
      />
    </QueryClientProvider>,
  );
  const card = await screen.findByRole('group', { name: 'Schedule GST check' });
  fireEvent.click(await within(card).findByRole('button', { name: 'Run now' }));
  await within(card).findByText('Run started.');
  expect(host.callsOf('sched_run_now')[0].args).toEqual({ companyId: 1, scheduleId: 'sched-9' });
  fireEvent.click(within(card).getByRole('button', { name: 'Pause' }));
  await within(card).findByRole('button', { name: 'Resume' });
  expect(host.callsOf('sched_set_paused')[0].args).toEqual({ companyId: 1, scheduleId: 'sched-9', paused: true });
});
