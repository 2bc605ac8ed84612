import { beforeEach, describe, expect, it } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { baseRow } from '../../../testing/draftRows';
import type { Doc } from '../draftModel';
import type { DraftFormProps } from './formKit';
import { BILL, INVOICE } from './InvoiceForm';
import { newPartyOffer, PartyPicker, partyRows, pickPatch, proposePatch } from './PartyPicker';

describe('the party picker', () => {
  it('reads names, GSTINs, e-mails and phones under their several keys, and shows at most eight rows with an id', () => {
    const rows = partyRows([
      { id: 1, name: 'Acme', gst_number: '27AAPFU0939F1ZV', email: 'a@acme.in', phone_number: '98450' },
      { id: 2, client_name: 'Bharat', gstin: '29AAACB1234D1Z2', phone: '99' },
      { id: 0, name: 'no id' },
      { name: 'none' },
      ...Array.from({ length: 10 }, (_, i) => ({ id: 10 + i, vendor_name: `V${i}` })),
    ]);
    expect(rows).toHaveLength(8);
    expect(rows[0]).toEqual({ id: 1, name: 'Acme', gstin: '27AAPFU0939F1ZV', email: 'a@acme.in', phone: '98450' });
    expect(rows[1]).toEqual({ id: 2, name: 'Bharat', gstin: '29AAACB1234D1Z2', email: '', phone: '99' });
    expect(rows[2].name).toBe('V0');
  });

  const acme = [{ id: 1, name: 'Acme Traders', gstin: '', email: '', phone: '' }];
  it.each([
    ['a new name once its own search answered', 'Zenith', acme, 'Zenith', false, 'Zenith'],
    ['not while the search for that text is still out', 'Zenith', acme, 'Zen', false, null],
    ['not after the search failed', 'Zenith', acme, 'Zenith', true, null],
    ['not a name on file, in any case and spacing', ' acme traders ', acme, ' acme traders ', false, null],
    ['not blank', '  ', [], '  ', false, null],
  ] as const)('offers %s', (_, typed, rows, answeredFor, failed, offer) => {
    expect(newPartyOffer(typed, [...rows], answeredFor, failed)).toBe(offer);
  });

  it('picks a party with what the screen shows of it, and a proposed name drops what a pinned party carried', () => {
    const row = { id: 7, name: 'Kiran Stores', gstin: '27AAPFU0939F1ZV', email: 'k@ks.in', phone: '9845010002' };
    expect(pickPatch(BILL, row)).toEqual({ vendor_id: 7, vendor_name: 'Kiran Stores', vendor_gst: '27AAPFU0939F1ZV' });
    expect(pickPatch(INVOICE, row)).toEqual({
      client_id: 7,
      client_name: 'Kiran Stores',
      buyer_gst: '27AAPFU0939F1ZV',
      buyer_email: 'k@ks.in',
      buyer_number: '9845010002',
    });
    expect(proposePatch(BILL, { vendor_id: 7 }, ' Acme ')).toEqual({
      vendor_id: null,
      vendor_name: 'Acme',
      vendor_gst: null,
      supplier_country: null,
    });
    expect(proposePatch(INVOICE, { client_id: 7 }, 'Acme')).toEqual({
      client_id: null,
      client_name: 'Acme',
      buyer_gst: null,
      buyer_email: null,
      buyer_number: null,
    });
    expect(proposePatch(BILL, { vendor_id: null, vendor_gst: '27AAPFU0939F1ZV' }, 'Acme')).toEqual({
      vendor_id: null,
      vendor_name: 'Acme',
    });
  });
});

describe('PartyPicker on screen', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
  });

  it('searches on the server and offers the typed name only once that search answered', async () => {
    host.on('agent_ref_vendors', (args) =>
      args!.term === 'Zen'
        ? new Promise((r) => setTimeout(() => r({ data: [] }), 50))
        : { data: [{ id: 3, name: 'Mehta Fabrics', gst_number: '27AAPFU0939F1ZV' }] },
    );
    const changes: Doc[] = [];
    const f = {
      companyId: 1,
      draftId: 9,
      kind: 'purchase_invoice',
      document: { vendor_name: 'Acme', vendor_id: null },
      saved: {},
      detail: {
        row: baseRow({}),
        document: {},
        still_needed: [],
        defaulted_fields: [],
        user_edits: {},
        error_message: null,
        summary: {},
        message_id: null,
      },
      hints: null,
      markers: { needsInput: () => false, isDefaulted: () => false },
      disabled: false,
      onChange: (p: Doc) => changes.push(p),
      lines: {} as DraftFormProps['lines'],
      setApproveBlock: () => undefined,
    } as unknown as DraftFormProps;
    render(
      <QueryClientProvider client={new QueryClient()}>
        <PartyPicker f={f} k={BILL} />
      </QueryClientProvider>,
    );
    expect(screen.getByText('New vendor')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Vendor *' }));
    await screen.findByText('Mehta Fabrics');
    fireEvent.change(screen.getByRole('textbox', { name: 'Search vendors' }), { target: { value: 'Zen' } });
    await waitFor(() => expect(host.callsOf('agent_ref_vendors').some((c) => c.args?.term === 'Zen')).toBe(true));
    expect(screen.queryByText(/as a new vendor/)).toBeNull();
    fireEvent.click(await screen.findByRole('button', { name: 'Use “Zen” as a new vendor' }));
    expect(changes).toEqual([{ vendor_id: null, vendor_name: 'Zen' }]);
  });
});
