import { expect, test } from 'vitest';
import { act, renderHook, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { installFakeHost } from '../../testing/fakeHost';
import { useTallyState } from '../../shared/tally/tallyState';

test("after a company switch the Tally state is checked again, never the previous company's", async () => {
  const host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  const link = {
    tally_reachable: true,
    tally_running: true,
    open_company: 'Sharma FY26',
    gate: 'matched',
    bound: true,
    open_file_holder: null,
  };
  host.on('tally_link_status', { reply: link }, { reply: { ...link, gate: 'unbound', bound: false }, delayMs: 60_000 });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={qc}>{children}</QueryClientProvider>;
  const { result } = renderHook(() => useTallyState(), { wrapper });
  await waitFor(() => expect(result.current.label).toBe('Tally · Sharma FY26'), { timeout: 60_000 });
  act(() => qc.setQueryData(['active-company'], { id: 2, name: 'Rao Exports' }));
  await waitFor(() => expect(host.callsOf('tally_link_status').length).toBe(2), { timeout: 60_000 });
  expect(result.current).toMatchObject({ checking: true, ready: false });
});
