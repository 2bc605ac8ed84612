import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { appError, installFakeHost, type FakeHost } from '../testing/fakeHost';
import { useToast } from '../shared/lib/toast';
import { EntryGate, gateInitials } from './EntryGate';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  useToast.setState({ toasts: [] });
});

const company = (id: number, name: string | null, extra: object = {}) => ({ id, name, company_seo: `co-${id}`, gst: null, ...extra });

function renderGate(list: unknown[]) {
  host.on('auth_companies', { reply: list });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <EntryGate />
    </QueryClientProvider>,
  );
}

test('gate initials', () => {
  const cases: Array<[string | null, string]> = [
    ['Acme', 'A'],
    ['rao exports ltd', 'RE'],
    ['  ', 'QX'],
    [null, 'QX'],
  ];
  for (const [name, want] of cases) expect(gateInitials(name)).toBe(want);
});

test('five companies show no search; the default comes first, then by name', async () => {
  renderGate([company(1, 'Zenith'), company(2, 'Acme'), company(3, null), company(4, 'Mehta', { is_default: true }), company(5, 'Bharat')]);
  await screen.findByText('Zenith', {}, { timeout: 60_000 });
  expect(screen.queryByRole('searchbox')).toBeNull();
  const rows = screen.getAllByRole('button').filter((b) => b.querySelector('.truncate'));
  expect(rows.map((b) => b.querySelector('.truncate')?.textContent)).toEqual(['Mehta', 'Company 3', 'Acme', 'Bharat', 'Zenith']);
  expect(screen.getByText('Default')).toBeTruthy();
  expect(screen.getByText('Showing the companies your account can access.')).toBeTruthy();
  expect(screen.getByRole('button', { name: 'Create a new company' })).toBeTruthy();
});

test('from six companies a search on name, slug and GSTIN; Enter picks the first match', async () => {
  const list = [1, 2, 3, 4, 5].map((i) => company(i, `Trader ${i}`)).concat(company(6, 'Rao Exports', { gst: '29ABCDE1234F1Z5' }));
  host.on('tally_set_active_company', {
    reject: appError('invalid_input', 'QX-COMPANY-FORBIDDEN', 'You no longer have access to this company.'),
  });
  renderGate(list);
  const box = await screen.findByRole('searchbox', {}, { timeout: 60_000 });
  expect(box.getAttribute('placeholder')).toBe('Search 6 companies…');
  // Each row shows its web address name under the company's name.
  expect(within(screen.getByText('Trader 1').closest('button')!).getByText('co-1')).toBeTruthy();
  fireEvent.change(box, { target: { value: 'abcde RAO' } });
  expect(screen.getAllByRole('listitem')).toHaveLength(1);
  expect(screen.getByText('Showing 1 of 6 companies.')).toBeTruthy();
  fireEvent.change(box, { target: { value: 'co-3' } });
  expect(within(screen.getByRole('list')).getByText('Trader 3')).toBeTruthy();
  fireEvent.keyDown(box, { key: 'Enter' });
  await waitFor(() => expect(host.callsOf('tally_set_active_company').map((c) => c.args)).toEqual([{ companyId: 3 }]), { timeout: 60_000 });
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['You no longer have access to this company.']), {
    timeout: 60_000,
  });
  fireEvent.change(box, { target: { value: 'nobody' } });
  expect(screen.getByText('No companies match “nobody”.')).toBeTruthy();
});

test('no companies at all', async () => {
  renderGate([]);
  expect(
    await screen.findByText('No companies are available for your account. Please contact your administrator.', {}, { timeout: 60_000 }),
  ).toBeTruthy();
});

test('a failed company read is an error with a retry, never an empty list', async () => {
  host.on(
    'auth_companies',
    { reject: appError('internal', 'QX-UI-IPC-001', 'The desktop did not answer.') },
    { reply: [company(1, 'Acme')] },
  );
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <EntryGate />
    </QueryClientProvider>,
  );
  const alert = await screen.findByRole('alert');
  expect(alert.textContent).toContain('Could not load your companies. The desktop did not answer.');
  expect(screen.queryByText(/No companies are available/)).toBeNull();
  fireEvent.click(within(alert).getByRole('button', { name: /Retry/ }));
  await screen.findByText('Acme');
  expect(host.callsOf('auth_companies')).toHaveLength(2);
});
