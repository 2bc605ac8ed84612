import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import type { ScheduleItem } from '../../shared/lib/auditorRecords';
import { appError, installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { formOf, formReady, pauseAction, scheduleBody, type ScheduleForm } from './scheduleForm';
import { SchedulesView } from './SchedulesView';

const weekly = {
  id: 'sched-1',
  title: 'Weekly ledger check',
  description: 'Looks over the ledgers.',
  instructions: 'Check every ledger.',
  frequency: 'weekly',
  schedule_kind: 'cron',
  cron_expression: '0 9 * * 1',
  run_at: null,
  status: 'active',
  timezone: 'Asia/Kolkata',
} as unknown as ScheduleItem;

test('the schedule form read from a schedule, checked and written as a body', () => {
  expect(formOf(null, 'Asia/Kolkata')).toMatchObject({ title: '', kind: 'interval', frequency: 'daily', timezone: 'Asia/Kolkata' });
  expect(formOf(weekly, 'UTC')).toMatchObject({ kind: 'cron', cron: '0 9 * * 1', timezone: 'Asia/Kolkata' });
  const base: ScheduleForm = { ...formOf(null, 'Asia/Kolkata'), title: ' Daily cash ' };
  const cases: Array<[string, Partial<ScheduleForm>, boolean, Record<string, string> | null]> = [
    [
      'repeating: its frequency, texts trimmed, empty ones left out',
      {},
      true,
      { title: 'Daily cash', schedule_kind: 'interval', frequency: 'daily', timezone: 'Asia/Kolkata' },
    ],
    [
      'cron: only the expression of the timing',
      { kind: 'cron', cron: ' 0 9 * * 1 ', frequency: 'weekly' },
      true,
      { title: 'Daily cash', schedule_kind: 'cron', cron_expression: '0 9 * * 1', timezone: 'Asia/Kolkata' },
    ],
    ['cron without an expression cannot be saved', { kind: 'cron', cron: '  ' }, false, null],
    ['once without a time cannot be saved', { kind: 'once', runAt: '' }, false, null],
    ['no title', { title: '  ' }, false, null],
    ['no time zone', { timezone: ' ' }, false, null],
  ];
  for (const [name, change, ready, body] of cases) {
    const f = { ...base, ...change };
    expect(formReady(f), name).toBe(ready);
    if (body) expect(scheduleBody(f), name).toEqual(body);
  }
  const once = scheduleBody({ ...base, kind: 'once', runAt: '2026-12-20T09:30' });
  expect([once.schedule_kind, once.run_at, once.frequency]).toEqual(['once', new Date('2026-12-20T09:30').toISOString(), undefined]);
  expect(['active', 'paused', 'completed'].map(pauseAction)).toEqual(['pause', 'resume', null]);
});

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});
afterEach(cleanup);

test('a schedule is created in its dialog, paused, and an edit the service refuses shows its sentence', async () => {
  let schedules: ScheduleItem[] = [weekly];
  host.on('sched_list', () => ({ items: schedules, total: schedules.length }));
  host.on('sched_runs', { reply: { items: [], total: 0 } });
  host.on('sched_create', (args) => {
    const made = { ...(args!.body as object), id: 'sched-2', status: 'active' } as ScheduleItem;
    schedules = [...schedules, made];
    return made;
  });
  host.on('sched_set_paused', (args) => {
    schedules = schedules.map((s) => (s.id === args!.scheduleId ? { ...s, status: args!.paused ? 'paused' : 'active' } : s));
    return schedules.find((s) => s.id === args!.scheduleId);
  });
  host.on('sched_update', {
    reject: appError('invalid_input', 'QX-AUDITOR-REFUSED', "The schedule's timing or text isn't valid. Check it and try again."),
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <SchedulesView companyId={1} />
    </QueryClientProvider>,
  );
  fireEvent.click(await screen.findByRole('button', { name: 'New schedule' }));
  const dialog = await screen.findByRole('dialog', { name: 'New schedule' });
  const create = within(dialog).getByRole('button', { name: 'Create schedule' });
  expect(create).toHaveProperty('disabled', true);
  fireEvent.change(within(dialog).getByLabelText('Title'), { target: { value: 'Month-end close' } });
  fireEvent.change(within(dialog).getByLabelText('How often'), { target: { value: 'weekdays' } });
  fireEvent.change(within(dialog).getByLabelText('Time zone'), { target: { value: 'Asia/Kolkata' } });
  fireEvent.click(create);
  await screen.findByRole('heading', { name: 'Month-end close' });
  expect(host.callsOf('sched_create')[0].args).toEqual({
    companyId: 1,
    body: { title: 'Month-end close', schedule_kind: 'interval', frequency: 'weekdays', timezone: 'Asia/Kolkata' },
  });
  fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
  await screen.findByRole('button', { name: 'Resume' });
  expect(host.callsOf('sched_set_paused')[0].args).toEqual({ companyId: 1, scheduleId: 'sched-2', paused: true });
  fireEvent.click(screen.getByRole('button', { name: /Weekly ledger check/ }));
  fireEvent.click(await screen.findByRole('button', { name: 'Edit' }));
  const edit = await screen.findByRole('dialog', { name: 'Edit schedule' });
  expect((within(edit).getByLabelText('Cron expression') as HTMLInputElement).value).toBe('0 9 * * 1');
  fireEvent.change(within(edit).getByLabelText('Cron expression'), { target: { value: 'every monday' } });
  fireEvent.click(within(edit).getByRole('button', { name: 'Save' }));
  await within(edit).findByText("The schedule's timing or text isn't valid. Check it and try again.");
  expect((host.callsOf('sched_update')[0].args as { body: object }).body).toMatchObject({
    schedule_kind: 'cron',
    cron_expression: 'every monday',
  });
  await waitFor(() => expect(screen.getByRole('dialog', { name: 'Edit schedule' })).toBeTruthy());
});
