import { beforeEach, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import type { DraftRow } from '../lib/agentRecords';
import { WEB_APP_URL } from '../lib/links';
import { useToast } from '../lib/toast';
import { useVoucherPanel } from '../session/voucherPanel';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import { DraftCard } from './DraftCard';
import { approveDrafts, discardDrafts, openChat, useChats } from './draftActions';
import { DraftReviewDrawer, openReview, useDraftReview } from './DraftReviewDrawer';
import { CreatedFromFile } from './TallyLegViews';

let host: FakeHost;

const journal = baseRow({
  draft_id: 1,
  kind: 'journal_entry',
  status: 'approved',
  display_title: 'Rent for June',
  created: { resource_type: 'JournalEntry', id: 71, slug: 'jv-71', number: 'JV/71' },
});
const vendor = baseRow({
  draft_id: 2,
  kind: 'vendor',
  status: 'approved',
  display_title: 'Acme Traders',
  created: { resource_type: 'Vendor', id: 55, slug: null, number: null },
});

beforeEach(() => {
  host = installFakeHost();
  useToast.setState({ toasts: [] });
  useVoucherPanel.setState({ shown: null });
  host.on('tally_active_company', { reply: { id: 1, name: 'Acme Books', company_seo: 'acme-books' } });
  host.on('plugin:shell|open', { reply: null });
  host.on('agent_tally_states', { reply: [] });
});

const wrap = (node: ReactNode) =>
  render(<QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>{node}</QueryClientProvider>);

function card(rows: DraftRow[], companyId = 1) {
  wrap(
    <DraftCard
      companyId={companyId}
      uploadId={9}
      block={{
        kind: rows[0].kind,
        action: 'created',
        batch_id: null,
        count: rows.length,
        summary: null,
        noun_one: null,
        noun_many: null,
        new_parties: [],
        group: null,
        drafts: rows,
      }}
      live={{}}
      busy={[]}
      queued={[]}
      locked={false}
      groupBusy={[]}
      groupDone={{}}
      groupOutcome={{}}
      superseded={new Set()}
      approve={() => undefined}
      discard={() => undefined}
      review={() => undefined}
    />,
  );
}

test('a draft card row opens what it created: a voucher in the voucher panel, a vendor at its page in the web app', async () => {
  card([journal]);
  const number = await screen.findByRole('button', { name: 'JV/71' });
  expect(number.getAttribute('title')).toBe('View voucher');
  fireEvent.click(number);
  expect(useVoucherPanel.getState().shown).toEqual({
    companyId: 1,
    id: 71,
    fallbackUrl: `${WEB_APP_URL}/acme-books/vouchers/entries/jv-71`,
  });
  expect(host.callsOf('plugin:shell|open')).toEqual([]);
});

test('a record without a number is "View {noun}"; a web page that cannot be opened says so', async () => {
  host.on('plugin:shell|open', { reject: 'no browser' });
  card([vendor]);
  const link = await screen.findByRole('button', { name: 'View vendor' });
  expect(link.getAttribute('title')).toBe('Open in web');
  fireEvent.click(link);
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['The web app could not be opened.']));
  expect(host.callsOf('plugin:shell|open')[0].args).toEqual({ path: `${WEB_APP_URL}/acme-books/vendors/55` });
  expect(useVoucherPanel.getState().shown).toBeNull();
});

test('another company’s card, or a company whose web address is unknown, shows the number as text', async () => {
  for (const [active, companyId] of [
    [{ id: 2, name: 'Other', company_seo: 'other' }, 1],
    [{ id: 1, name: 'Acme Books', company_seo: null }, 1],
  ] as const) {
    host.on('tally_active_company', { reply: active });
    card([journal], companyId);
    await waitFor(() => expect(host.callsOf('tally_active_company').length).toBeGreaterThan(0));
    expect(screen.getByTestId('draft-row-status').textContent).toBe('✓ JV/71');
    expect(screen.queryByRole('button', { name: 'JV/71' })).toBeNull();
    cleanup();
  }
});

test('Created from this file offers "View voucher" for a journal entry and "Open in web app" for a vendor', async () => {
  host.on('agent_created_records', { reply: [journal, vendor] });
  wrap(<CreatedFromFile companyId={1} uploadId={9} />);
  const section = await screen.findByRole('region', { name: 'Created from this file' });
  const jv = await within(section).findByRole('listitem', { name: 'JV/71' });
  fireEvent.click(await within(jv).findByRole('button', { name: 'View voucher: JV/71' }));
  expect(useVoucherPanel.getState().shown?.id).toBe(71);
  const acme = within(section).getByRole('listitem', { name: 'Acme Traders' });
  expect(within(acme).queryByRole('button', { name: /View voucher/ })).toBeNull();
  fireEvent.click(within(acme).getByRole('button', { name: 'Open in web app: Acme Traders' }));
  await waitFor(() => expect(host.callsOf('plugin:shell|open')[0]?.args).toEqual({ path: `${WEB_APP_URL}/acme-books/vendors/55` }));
});

test('Created from this file shows nothing of another company, and outlines a record it is asked to show', async () => {
  host.on('agent_created_records', { reply: [journal, vendor] });
  host.on('tally_active_company', { reply: { id: 2, name: 'Other', company_seo: 'other' } });
  wrap(<CreatedFromFile companyId={1} uploadId={9} />);
  // The records and their Tally states are read, yet nothing of them is drawn.
  await waitFor(() => expect(host.callsOf('agent_tally_states').length).toBeGreaterThan(0));
  expect(screen.queryByText('Created from this file')).toBeNull();
  expect(screen.queryByRole('listitem')).toBeNull();
  cleanup();

  host.on('tally_active_company', { reply: { id: 1, name: 'Acme Books', company_seo: 'acme-books' } });
  const scrolled: string[] = [];
  const scroll = vi.fn(function (this: HTMLElement, o?: ScrollIntoViewOptions) {
    scrolled.push(`${this.getAttribute('aria-label')}:${o?.block}`);
  });
  Element.prototype.scrollIntoView = scroll as unknown as Element['scrollIntoView'];
  const view = wrap(<CreatedFromFile companyId={1} uploadId={9} focus={{ kind: 'vendor', resourceId: 55, nonce: 1 }} />);
  const acme = await screen.findByRole('listitem', { name: 'Acme Traders' });
  await waitFor(() => expect(acme.getAttribute('data-focused')).toBe('true'));
  expect(screen.getByRole('listitem', { name: 'JV/71' }).getAttribute('data-focused')).toBeNull();
  expect(scrolled).toEqual(['Acme Traders:nearest']);
  await waitFor(() => expect(acme.getAttribute('data-focused')).toBeNull(), { timeout: 10_000 });
  // A new ask shows it again.
  view.rerender(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <CreatedFromFile companyId={1} uploadId={9} focus={{ kind: 'vendor', resourceId: 55, nonce: 2 }} />
    </QueryClientProvider>,
  );
  await waitFor(() => expect(screen.getByRole('listitem', { name: 'Acme Traders' }).getAttribute('data-focused')).toBe('true'));
  delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
});

test('the review of an approved draft has "View {noun} →", which opens the voucher it became', async () => {
  const scope = '1:9';
  useChats.setState({ chats: {} });
  useDraftReview.setState({ isOpen: false, companyId: null, ids: [], index: 0, kind: '', hostCompany: null });
  host.on('agent_draft_get', {
    reply: {
      row: journal,
      document: { journal_date: '2026-06-30', notes: 'Rent', lines: [] },
      still_needed: [],
      defaulted_fields: [],
      user_edits: {},
      error_message: null,
      summary: {},
      message_id: null,
    },
  });
  openChat(scope, {
    blocks: [
      {
        kind: 'journal_entry',
        action: 'created',
        batch_id: null,
        count: 1,
        summary: null,
        noun_one: null,
        noun_many: null,
        new_parties: [],
        group: null,
        drafts: [journal],
      },
    ],
  });
  wrap(
    <DraftReviewDrawer
      companyId={1}
      uploadId={9}
      scope={scope}
      controller={{ approve: (ids) => approveDrafts(scope, ids), discard: (ids) => discardDrafts(scope, ids) }}
    />,
  );
  act(() => openReview({ ids: [1], index: 0, kind: 'journal_entry' }));
  await screen.findByText('This draft became a journal entry.');
  fireEvent.click(await screen.findByRole('button', { name: 'View journal entry →' }));
  expect(useVoucherPanel.getState().shown).toEqual({
    companyId: 1,
    id: 71,
    fallbackUrl: `${WEB_APP_URL}/acme-books/vouchers/entries/jv-71`,
  });
});
