import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { setBankingCompany } from '../core/bankingClient';
import { useToast } from '../../../shared/lib/toast';
import { LockedPanel } from './StatementStatusPanels';
import type { BankStatementItem } from '../core/statementStatus';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
  useToast.setState({ toasts: [] });
});

const locked = { id: 41, vasp_upload_id: 9, file_name: 'hdfc.pdf', status: 'locked', failure_reason: null } as unknown as BankStatementItem;
const toasts = () => useToast.getState().toasts.map((t) => t.message);

test.each([
  {
    what: 'accepted',
    answer: { status: 202, body: { message: 'Opening the statement.' }, timed_out: false },
    toast: 'Opening the statement.',
    reloads: true,
    field: '',
    error: null,
  },
  {
    what: 'accepted with no message of its own',
    answer: { status: 202, body: {}, timed_out: false },
    toast: 'Opening the statement.',
    reloads: true,
    field: '',
    error: null,
  },
  {
    what: 'already running (409)',
    answer: { status: 409, body: { error: 'An unlock is already running.' }, timed_out: false },
    toast: 'An unlock is already running.',
    reloads: true,
    field: 'secret1',
    error: null,
  },
  {
    what: 'timed out',
    answer: { status: 0, body: null, timed_out: true },
    toast: 'This is taking longer than expected. It may still finish: refresh in a moment before trying again.',
    reloads: true,
    field: 'secret1',
    error: null,
  },
  {
    what: 'refused',
    answer: { status: 422, body: { error: 'That password did not open the file.' }, timed_out: false },
    toast: null,
    reloads: false,
    field: 'secret1',
    error: 'That password did not open the file.',
  },
])('an unlock $what', async ({ answer, toast, reloads, field, error }) => {
  host.on('banking_call', { reply: answer });
  const onUnlocked = vi.fn();
  render(<LockedPanel statement={locked} editable onUnlocked={onUnlocked} />);
  const input = screen.getByPlaceholderText('Enter the statement password') as HTMLInputElement;
  expect(input.type).toBe('password');
  fireEvent.change(input, { target: { value: 'secret1' } });
  fireEvent.click(screen.getByRole('checkbox', { name: 'Remember this password once the statement is added' }));
  fireEvent.click(screen.getByRole('button', { name: 'Unlock statement' }));
  await waitFor(() => expect(host.callsOf('banking_call')).toHaveLength(1));
  expect(host.callsOf('banking_call')[0].args).toMatchObject({
    call: { op: 'statement_unlock', id: 41 },
    body: { password: 'secret1', remember_password: true },
  });
  if (error) expect(await screen.findByRole('alert')).toHaveProperty('textContent', error);
  else await waitFor(() => expect(onUnlocked).toHaveBeenCalled());
  expect(onUnlocked).toHaveBeenCalledTimes(reloads ? 1 : 0);
  expect(toasts()).toEqual(toast ? [toast] : []);
  expect(input.value).toBe(field);
});
