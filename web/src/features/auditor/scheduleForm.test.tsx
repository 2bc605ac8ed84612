import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import type { ScheduleItem } from '../../shared/lib/auditorRecords';
import { appError, installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { formOf, formReady, pauseAction, scheduleBody, type ScheduleForm } from './scheduleForm';
import { SchedulesView } from './SchedulesView';
import { useAuditorUi } from './auditorUi';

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
afterEach(() => {
  cleanup();
  useAuditorUi.getState().noteCompany(null);
});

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

test('schedules filtered by status and paged by 30; chosen ones deleted at once and forgotten; a run opened is marked read', async () => {
  const many = Array.from(
    { length: 32 },
    (_, i) => ({ id: `s-${i}`, title: `Check ${i}`, status: i % 2 ? 'paused' : 'active' }) as ScheduleItem,
  );
  let gone: string[] = [];
  host.on('sched_list', (args) => {
    const kept = many.filter((s) => !gone.includes(s.id) && (args!.status == null || s.status === args!.status));
    const from = args!.offset as number;
    return { items: kept.slice(from, from + (args!.limit as number)), total: kept.length };
  });
  host.on('sched_get', (args) => many.find((s) => s.id === args!.scheduleId));
  host.on('sched_runs', {
    reply: { items: [{ id: 'run-1', schedule_id: 's-0', status: 'completed', summary: 'Checked 12 ledgers.', read_at: null }], total: 1 },
  });
  host.on('sched_run_read', { reply: null });
  host.on('sched_bulk_delete', (args) => {
    const ids = args!.ids as string[];
    gone = [...gone, ...ids];
    return { deleted: ids.slice(0, 1), not_found: ids.slice(1) };
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <SchedulesView companyId={1} />
    </QueryClientProvider>,
  );
  const nav = await screen.findByRole('navigation', { name: 'Schedules' });
  await within(nav).findByText('Check 29');
  expect(within(nav).queryByText('Check 30')).toBeNull();
  fireEvent.click(within(nav).getByRole('button', { name: 'Next' }));
  await within(nav).findByText('Check 31');
  expect(host.callsOf('sched_list').at(-1)!.args).toEqual({ companyId: 1, status: null, limit: 30, offset: 30 });
  fireEvent.change(within(nav).getByRole('combobox', { name: 'Status' }), { target: { value: 'paused' } });
  await within(nav).findByText('Check 1');
  expect(host.callsOf('sched_list').at(-1)!.args).toEqual({ companyId: 1, status: 'paused', limit: 30, offset: 0 });
  fireEvent.click(within(nav).getByRole('checkbox', { name: 'Choose Check 1' }));
  fireEvent.click(within(nav).getByRole('checkbox', { name: 'Choose Check 3' }));
  fireEvent.click(within(nav).getByRole('button', { name: 'Delete chosen (2)' }));
  fireEvent.click(within(await screen.findByRole('dialog', { name: 'Delete 2 schedules?' })).getByRole('button', { name: 'Delete' }));
  await waitFor(() => expect(within(nav).queryByText('Check 1')).toBeNull());
  expect(within(nav).queryByText('Check 3')).toBeNull();
  expect(host.callsOf('sched_bulk_delete')[0].args).toEqual({ companyId: 1, ids: ['s-1', 's-3'] });
  fireEvent.change(within(nav).getByRole('combobox', { name: 'Status' }), { target: { value: '' } });
  fireEvent.click(await within(nav).findByRole('button', { name: /Check 0/ }));
  fireEvent.click(await screen.findByRole('button', { name: /Not started/ }));
  await within(screen.getByRole('region', { name: 'Run' })).findByText('Checked 12 ledgers.');
  await waitFor(() => expect(host.callsOf('sched_run_read')).toHaveLength(1));
  expect(host.callsOf('sched_run_read')[0].args).toEqual({ companyId: 1, scheduleId: 's-0', runId: 'run-1' });
  fireEvent.click(screen.getByRole('button', { name: 'Mark all as read' }));
  await waitFor(() => expect(host.callsOf('sched_run_read')).toHaveLength(2));
  expect(host.callsOf('sched_run_read')[1].args).toEqual({ companyId: 1, scheduleId: 's-0', runId: null });
});
