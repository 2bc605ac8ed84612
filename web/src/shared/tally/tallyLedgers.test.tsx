import { expect, test } from 'vitest';
import { render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost } from '../../testing/fakeHost';
import { useTallyLedgerNameList, useTallyLedgers } from './tallyLedgers';

function Options() {
  const q = useTallyLedgers();
  return <p>options: {(q.data ?? []).map((l) => `${l.name}/${l.group}`).join(',')}</p>;
}
function Names() {
  const q = useTallyLedgerNameList();
  return <p>names: {(q.data ?? []).join(',')}</p>;
}

// A names reader and an options reader share one cache: whichever reads first, each gets its
// own shape (a names reader that cached bare names once broke every options reader after it).
test.each([['names first'], ['options first']])('one ledger cache for every reader: %s', async (order) => {
  const host = installFakeHost();
  host.on('tally_ledgers', {
    reply: [
      { name: 'Purchase', group: 'Purchase Accounts', recommended: true },
      { name: 'HDFC Bank', group: 'Bank Accounts', recommended: false },
    ],
  });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const first = order === 'names first' ? <Names /> : <Options />;
  const view = render(<QueryClientProvider client={qc}>{first}</QueryClientProvider>);
  await screen.findByText(/Purchase/);
  view.rerender(
    <QueryClientProvider client={qc}>
      {first}
      {order === 'names first' ? <Options /> : <Names />}
    </QueryClientProvider>,
  );
  await screen.findByText('names: Purchase,HDFC Bank');
  await screen.findByText('options: Purchase/Purchase Accounts,HDFC Bank/Bank Accounts');
  expect(host.callsOf('tally_ledgers')).toHaveLength(1);
});
