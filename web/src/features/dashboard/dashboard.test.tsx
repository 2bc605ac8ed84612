import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { useDashboardTab } from '../../shared/session/views';
import { DashboardPage } from './DashboardPage';
import { figure, labelOf } from './sectionView';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  useDashboardTab.setState({ tab: 'Overview' });
  host.on('tally_active_company', { reply: { id: 42, name: 'Sharma Textiles' } });
});

const page = () => {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <DashboardPage />
    </QueryClientProvider>,
  );
};

test('the overview asks for its five sections; each draws its figures, and a failed one says so with a retry', async () => {
  host.on('dashboard_section', (args) => {
    const section = (args as { section: string }).section;
    if (section === 'overview_graphs') {
      if (host.callsOf('dashboard_section').filter((c) => (c.args as { section: string }).section === section).length === 1) {
        return Promise.reject({ type: 'cloud_unavailable', code: 'QX-DASH-NET-001', correlation_id: 'c' });
      }
      return {
        months: [
          { month: 'Oct', sales_paise: 1_000_000 },
          { month: 'Nov', sales_paise: 250_050 },
        ],
      };
    }
    if (section === 'overview_cards') {
      return {
        section,
        company_id: 42,
        cards: [
          { key: 'revenue', label: 'Revenue', amount_paise: 12_500_000 },
          { key: 'expenses', label: 'Expenses', amount_paise: 7_300_000 },
        ],
      };
    }
    return { section, company_id: 42, gross_margin: 41.5 };
  });
  page();
  const cards = await screen.findByRole('region', { name: 'Key figures' });
  await within(cards).findByText('Revenue');
  expect(within(cards).getByText('₹1,25,000.00')).toBeTruthy();
  expect(within(cards).queryByText('Company id')).toBeNull();
  expect(host.callsOf('dashboard_section').map((c) => c.args)).toEqual(
    ['overview_cards', 'overview_receivables_payables', 'overview_graphs', 'overview_accounts', 'overview_tables'].map((section) => ({
      section,
    })),
  );

  const trends = screen.getByRole('region', { name: 'Trends' });
  const failed = await within(trends).findByRole('alert');
  fireEvent.click(within(failed).getByRole('button', { name: /Try again/ }));
  const table = await within(trends).findByRole('table', { name: 'Months' });
  expect(within(table).getByText('₹2,500.50')).toBeTruthy();
  expect(within(screen.getByRole('region', { name: 'Accounts' })).getByText('41.5%')).toBeTruthy();

  // Another tab asks for its own section.
  fireEvent.click(screen.getByRole('tab', { name: 'Liquidity' }));
  await screen.findByRole('region', { name: 'Liquidity' });
  expect(host.callsOf('dashboard_section').at(-1)!.args).toEqual({ section: 'liquidity' });
});

test('no company for the dashboard shows the no-company state', async () => {
  host.on('dashboard_section', {
    reject: {
      type: 'invalid_input',
      code: 'QX-DASH-NO-COMPANY',
      correlation_id: 'c',
      detail: 'No company selected. Connect a Tally company or sign in again.',
    },
  });
  page();
  await screen.findByText('No company selected');
  await waitFor(() => expect(screen.queryByRole('region', { name: 'Key figures' })).toBeNull());
  expect(labelOf('amount_paise')).toBe('Amount');
  expect([figure('x_paise', 150), figure('rate', 12), figure('n', 1234567), figure('ok', true), figure('n', null)]).toEqual([
    '₹1.50',
    '12%',
    '12,34,567',
    'Yes',
    '—',
  ]);
});
