import { beforeEach, expect, test } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useToast } from '../lib/toast';
import { installFakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import { DraftCard, type DraftCardProps } from './DraftCard';
import type { DraftBlock } from './draftState';

beforeEach(() => {
  installFakeHost();
  useToast.setState({ toasts: [] });
});

const block = (n: number, over: Partial<DraftBlock> = {}): DraftBlock => ({
  kind: 'vendor',
  action: 'created',
  batch_id: null,
  count: n,
  summary: null,
  noun_one: null,
  noun_many: null,
  new_parties: [],
  group: null,
  drafts: Array.from({ length: n }, (_, i) => baseRow({ draft_id: i + 1, kind: 'vendor', display_title: `Vendor ${i + 1}` })),
  ...over,
});

function show(over: Partial<DraftCardProps>) {
  const calls: string[] = [];
  const props: DraftCardProps = {
    companyId: 1,
    uploadId: 9,
    block: block(1),
    live: {},
    busy: [],
    queued: [],
    locked: false,
    groupBusy: [],
    groupDone: {},
    groupOutcome: {},
    superseded: new Set(),
    approve: (ids) => calls.push(`approve ${ids.join(',')}`),
    discard: (ids) => calls.push(`discard ${ids.join(',')}`),
    approveGroup: (k) => calls.push(`approveGroup ${k}`),
    discardGroup: (k) => calls.push(`discardGroup ${k}`),
    retryGroup: (k) => calls.push(`retryGroup ${k}`),
    countGroup: async () => null,
    review: (ids, index) => calls.push(`review ${ids.join(',')} @${index}`),
    ...over,
  };
  render(
    <QueryClientProvider client={new QueryClient()}>
      <DraftCard {...props} />
    </QueryClientProvider>,
  );
  return calls;
}

test('a card of 12 rows draws 10 with "Show all 12"', () => {
  show({ block: block(12) });
  expect(screen.getAllByRole('button', { name: /^Review Vendor/ })).toHaveLength(10);
  fireEvent.click(screen.getByRole('button', { name: 'Show all 12' }));
  expect(screen.getAllByRole('button', { name: /^Review Vendor/ })).toHaveLength(12);
  expect(screen.getByRole('button', { name: 'Review all' })).toBeTruthy();
});

test('a bulk card counts its group, and a group nobody waits in any more asks nothing', async () => {
  const calls = show({ block: block(3, { group: { group_key: 'g', total: 120 } }), countGroup: async () => 0 });
  expect(screen.getByRole('heading', { name: '120 draft vendors' })).toBeTruthy();
  expect(screen.getByText('Showing 3 of 120')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Discard all 120' }));
  expect(calls).toEqual(['discardGroup g']);
  fireEvent.click(screen.getByRole('button', { name: 'Approve all 120' }));
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Nothing is waiting in this group any more.']));
  expect(screen.queryByRole('dialog')).toBeNull();
});

test('a group that went through with failures offers only "Try 2 again", and asks before it', () => {
  const calls = show({
    block: block(3, { group: { group_key: 'g', total: 28 } }),
    groupOutcome: { g: { approved: 26, failed: 2, queued: 0, failedIds: [2, 3] } },
  });
  expect(screen.getByText('Some failed')).toBeTruthy();
  expect(screen.getByText('26 approved, 2 failed.')).toBeTruthy();
  expect(screen.queryByRole('button', { name: /^Approve/ })).toBeNull();
  expect(screen.queryByRole('button', { name: /^Discard/ })).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: 'Try 2 again' }));
  fireEvent.click(screen.getByRole('button', { name: 'Create 2' }));
  expect(calls).toEqual(['retryGroup g']);
});

test('an older card whose drafts all reappear later reads "Edited later" and offers nothing', () => {
  show({ block: block(2), superseded: new Set([1, 2]) });
  expect(screen.getByText('Edited later')).toBeTruthy();
  expect(screen.queryByRole('button', { name: /^Approve|^Review$|^Review all$/ })).toBeNull();
});

test('a card of several journal entries names them so', () => {
  show({
    block: block(2, {
      kind: 'journal_entry',
      drafts: [1, 2].map((id) => baseRow({ draft_id: id, kind: 'journal_entry', title: `Rent ${id}` })),
    }),
  });
  expect(screen.getByRole('heading', { name: '2 draft journal entries' })).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Approve all 2' }));
  expect(screen.getByText('Creates 2 journal entries')).toBeTruthy();
});

test('counts are grouped the Indian way on every button and line of the card', async () => {
  const failedIds = Array.from({ length: 1200 }, (_, i) => 5000 + i);
  show({
    block: block(2, { group: { group_key: 'g', total: 125000 } }),
    groupOutcome: { g: { approved: 0, failed: 1200, queued: 0, failedIds } },
  });
  fireEvent.click(screen.getByRole('button', { name: 'Try 1,200 again' }));
  const dialog = await screen.findByRole('dialog', { name: 'Create 1,200 records?' });
  expect(dialog.textContent).toContain('Creates 1,200 vendors');
  expect(screen.getByRole('button', { name: 'Create 1,200' })).toBeTruthy();
});

test('a card mixing kinds calls several of them drafts when it asks before approving', async () => {
  const drafts = [
    baseRow({ draft_id: 1, kind: 'vendor', display_title: 'Paper House' }),
    baseRow({ draft_id: 2, kind: 'client', display_title: 'Beta Retail' }),
  ];
  show({ block: block(2, { drafts }) });
  expect(screen.getByRole('heading', { name: '2 drafts' })).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Approve all 2' }));
  const dialog = await screen.findByRole('dialog', { name: 'Create 2 records?' });
  expect(dialog.textContent).toContain('Creates 2 drafts');
});

test('a waiting row is a grey dot on a card where nothing is settled; beside settled rows it says so, and settled rows fade', () => {
  show({ block: block(2) });
  expect(screen.getAllByRole('img', { name: 'Waiting for approval' })).toHaveLength(2);
  expect(screen.queryByText('Waiting for approval')).toBeNull();
  cleanup();
  show({ block: block(2), live: { 2: baseRow({ draft_id: 2, kind: 'vendor', display_title: 'Vendor 2', status: 'discarded' }) } });
  expect(screen.getByText('Waiting for approval')).toBeTruthy();
  const row = (name: string) => screen.getByRole('button', { name: `Review ${name}` }).closest('li')!;
  expect(row('Vendor 2').getAttribute('data-faded')).toBe('true');
  expect(row('Vendor 1').getAttribute('data-faded')).toBeNull();
});
