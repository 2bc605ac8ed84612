import { beforeEach, expect, test } from 'vitest';
import { act, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { BankingScope, bankingDispatch, setBankingUser, useBankingStore, useRequestStatus } from './bankingStore';
import { useAppCurrency } from './companySettings';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { useToast } from '../../../shared/lib/toast';
import { ToastContainer } from '../../../shared/ui/feedback';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingUser(null);
});

test('request flags follow the action names alone', () => {
  const { result } = renderHook(() => useRequestStatus('FETCH_BANK_DETAILS'));
  const steps: Array<[string, boolean, boolean]> = [
    ['FETCH_BANK_DETAILS_REQUEST', true, false],
    ['FETCH_BANK_DETAILS_FAIL', false, true],
    ['OTHER_THING_REQUEST', false, true], // another name leaves this one alone
    ['FETCH_BANK_DETAILS_REQUEST', true, false], // asking again clears the failure
    ['FETCH_BANK_DETAILS_SUCCESS', false, false],
    ['FETCH_BANK_DETAILS', false, false], // no phase suffix: not a request
  ];
  for (const [type, loading, failed] of steps) {
    act(() => void bankingDispatch({ type }));
    expect({ type, ...result.current }).toEqual({ type, loading, failed });
  }
  const odd = { payload: 1 };
  expect(bankingDispatch(odd)).toBe(odd);
});

test('a change of company empties the flags; the same company keeps them', () => {
  setBankingUser({ company_id: 7, company_seo: 'acme' });
  bankingDispatch({ type: 'EXPORT_FAIL' });
  setBankingUser({ company_id: 7, company_seo: 'acme' });
  expect(useBankingStore.getState().failed).toEqual({ EXPORT: true });
  setBankingUser({ company_id: 8, company_seo: 'rao' });
  expect(useBankingStore.getState().failed).toEqual({});
});

function withQueries(children: ReactNode) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return <QueryClientProvider client={qc}>{children}</QueryClientProvider>;
}

function Currency() {
  return <output>{useAppCurrency()}</output>;
}

test('useAppCurrency reads company_show once per company, lower-cased, "inr" otherwise', async () => {
  host.on('banking_call', (args) =>
    args?.companyId === 7
      ? { status: 200, body: { app_preference: { app_currency: 'USD' } }, timed_out: false }
      : args?.companyId === 8
        ? { status: 200, body: { app_preference: { app_currency: null } }, timed_out: false }
        : { status: 500, body: { error: 'boom' }, timed_out: false },
  );
  // No company in scope: nothing is asked.
  const view = render(withQueries(<Currency />));
  expect(screen.getByRole('status').textContent).toBe('inr');
  view.unmount();

  const cases: Array<[number, string]> = [
    [7, 'usd'],
    [8, 'inr'],
    [9, 'inr'],
  ];
  for (const [id, want] of cases) {
    const v = render(
      withQueries(
        <>
          <BankingScope companyId={id} companySeo="c" />
          <Currency />
        </>,
      ),
    );
    await waitFor(() => expect(host.callsOf('banking_call').some((c) => c.args?.companyId === id)).toBe(true), { timeout: 60_000 });
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe(want), { timeout: 60_000 });
    v.unmount();
  }
  expect(host.callsOf('banking_call').map((c) => c.args)).toEqual(
    [7, 8, 9].map((companyId) => ({ companyId, call: { op: 'company_show' }, query: [], body: null })),
  );
  // The scope going away leaves no company behind.
  expect(useBankingStore.getState().user).toBeNull();
});

test("a company switch takes down the toasts with a button, whose action was the old company's; the others stay", () => {
  const shown = (id: number) => (
    <>
      <BankingScope companyId={id} companySeo="c" />
      <ToastContainer />
    </>
  );
  const view = render(shown(7));
  act(() => {
    useToast.getState().push('success', '“Rent” paused.', { action: { label: 'Undo', run: () => undefined } });
    useToast.getState().push('info', 'Sending 2 to Tally. Keep Banking open until it finishes.');
  });
  const toasts = () => screen.getAllByRole('status').map((t) => t.textContent);
  expect(toasts().some((t) => t?.includes('“Rent” paused.'))).toBe(true);
  view.rerender(shown(7));
  expect(within(document.body).getByRole('button', { name: 'Undo' })).toBeTruthy();
  view.rerender(shown(8));
  expect(within(document.body).queryByRole('button', { name: 'Undo' })).toBeNull();
  expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Sending 2 to Tally. Keep Banking open until it finishes.']);
  view.unmount();
});
