import { beforeEach, expect, it } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { formProps } from '../../../testing/draftRows';
import type { DraftFormProps } from './formKit';
import { InvoiceFormDraft, ItemVoucherSheet } from './InvoiceForm';
import type { DraftDetail } from '../../lib/agentRecords';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('agent_ref_tax_profile', { reply: { tds_enabled: true } });
  host.on('agent_ref_tds_sections', { reply: { data: [{ id: 4, section_code: '194C', name: 'Contractors' }] } });
  host.on('agent_ref_categories', { reply: { data: [] } });
  host.on('agent_ref_luts', { reply: { data: [{ id: 7, lut_number: 'AD270324000123', financial_year: '2024-25' }] } });
  host.on('agent_ref_accounts', (args) => ({
    data: [{ id: 31, name: args?.role === 'bill_line' ? 'Purchases' : 'Sales', code: '4000' }],
    meta: { default_account_name: args?.role === 'bill_line' ? 'Purchase Account' : 'Sales Account' },
  }));
});

type LineCall = ['add' | 'update' | 'remove', ...unknown[]];
const show = (kind: string, doc: Record<string, unknown>, changes: Array<Record<string, unknown>> = [], lineCalls: LineCall[] = []) => {
  const props = formProps(kind, doc, changes) as unknown as DraftFormProps;
  props.lines = {
    add: (l) => {
      lineCalls.push(['add', l]);
      return 'new-line';
    },
    update: (id, patch) => void lineCalls.push(['update', id, patch]),
    remove: (id) => void lineCalls.push(['remove', id]),
    reorder: () => undefined,
  } as DraftFormProps['lines'];
  return render(
    <QueryClientProvider client={new QueryClient()}>
      <InvoiceFormDraft {...props} />
    </QueryClientProvider>,
  );
};

const line = (over: Record<string, unknown> = {}) => ({ line_id: 'l1', item_name: 'Paper', quantity: 2, unit_price: 50, ...over });

it('shows the sentences of each kind of bill and invoice', async () => {
  const cases: Array<{ kind: string; doc: Record<string, unknown>; say: string[]; not?: string[] }> = [
    {
      kind: 'purchase_invoice',
      doc: { vendor_name: 'Acme', rcm_applicable: true, place_of_supply: 'international', line_items: [line()] },
      say: [
        'Reverse charge cannot be used with an international place of supply.',
        'Reverse charge: you pay the GST to the government, so it is not part of what the vendor is paid.',
        'GST (reverse charge)',
      ],
      not: ['GST credit'],
    },
    {
      kind: 'purchase_invoice',
      doc: { vendor_name: 'Acme', line_items: [] },
      say: [
        'GST credit',
        'Claim as input credit',
        'Book as expense',
        'This draft has no line items yet. Add at least one to create it.',
        'Totals appear once there is a line item.',
      ],
    },
    {
      kind: 'sales_invoice',
      doc: { client_name: 'Beta', gst_treatment: 'overseas', line_items: [line()] },
      say: [
        'Supply is made',
        'Under LUT',
        'With IGST',
        'No GST is charged. The invoice cites your LUT.',
        'Letter of Undertaking',
        'Under LUT: no GST is charged on this invoice.',
      ],
      not: ['Reverse charge'],
    },
    {
      kind: 'sales_invoice',
      doc: { client_name: 'Beta', gst_treatment: 'sez', tax_payment_mode: 'with_igst', line_items: [line()] },
      say: ['IGST is paid by you and kept out of the total.'],
      not: ['Letter of Undertaking', 'Under LUT: no GST is charged on this invoice.'],
    },
    {
      kind: 'sales_invoice',
      doc: { client_name: 'Beta', gst_treatment: 'registered_regular', rcm_applicable: true, line_items: [line()] },
      say: ['Reverse charge', 'Reverse charge: the customer pays the GST to the government, so it is not in the total.'],
    },
    {
      kind: 'sales_invoice',
      doc: { client_name: 'Beta', gst_treatment: 'consumer', currency: 'usd', line_items: [line()] },
      say: ['GST treatment', 'Exchange rate', 'Units of your company currency per 1 unit of this currency.'],
      not: ['Reverse charge', 'Supply is made'],
    },
    {
      kind: 'purchase_invoice',
      doc: { vendor_name: 'Acme', extra_discount: 5, discount_type: 'percentage', discount_before_tax: true, line_items: [line()] },
      say: ['Whole-bill discount', '5%, before tax'],
      not: ['Exchange rate'],
    },
    {
      kind: 'sales_invoice',
      doc: { client_name: 'Beta', extra_discount: 5, discount_type: 'percentage', line_items: [line()] },
      say: ['Whole-invoice discount', '5%, after tax'],
    },
  ];
  for (const c of cases) {
    const view = show(c.kind, c.doc);
    for (const words of c.say) expect(await screen.findAllByText(words), `${words} (${JSON.stringify(c.doc)})`).not.toHaveLength(0);
    for (const words of c.not ?? []) expect(screen.queryByText(words), `${words} (${JSON.stringify(c.doc)})`).toBeNull();
    view.unmount();
  }
});

it('reads the LUTs only while an invoice is under LUT, and a pick sends its id', async () => {
  const changes: Array<Record<string, unknown>> = [];
  const view = show('sales_invoice', { client_name: 'Beta', gst_treatment: 'consumer', line_items: [] }, changes);
  await screen.findByText('GST treatment');
  expect(host.callsOf('agent_ref_luts')).toHaveLength(0);
  view.unmount();
  show('sales_invoice', { client_name: 'Beta', gst_treatment: 'overseas', line_items: [] }, changes);
  fireEvent.click(await screen.findByRole('combobox', { name: 'Letter of Undertaking' }));
  fireEvent.click(await screen.findByRole('option', { name: /AD270324000123/ }));
  expect(changes).toContainEqual({ lut_id: 7 });
  expect(host.callsOf('agent_ref_luts')).toHaveLength(1);
  fireEvent.click(within(screen.getByRole('radiogroup', { name: 'Supply is made' })).getByRole('radio', { name: 'With IGST' }));
  expect(changes).toContainEqual({ tax_payment_mode: 'with_igst' });
});

it('edits a line: an amount discount stays an amount, a rate resets the split, the default ledger clears a proposal', async () => {
  const lineCalls: LineCall[] = [];
  show(
    'purchase_invoice',
    {
      vendor_name: 'Acme',
      line_items: [
        line({
          discount: { percentage: 0, amount: 50 },
          cgst: { percentage: 9 },
          sgst: { percentage: 9 },
          new_account_name: 'Stationery',
          account_id: null,
        }),
      ],
    },
    [],
    lineCalls,
  );
  expect((await screen.findByLabelText<HTMLInputElement>('Line 1 GST %')).value).toBe('18');
  fireEvent.change(screen.getByLabelText('Line 1 discount'), { target: { value: '60' } });
  fireEvent.change(screen.getByLabelText('Line 1 GST %'), { target: { value: '12' } });
  fireEvent.change(screen.getByLabelText('Line 1 HSN/SAC'), { target: { value: '4802' } });
  expect(lineCalls).toEqual([
    ['update', 'l1', { discount: { percentage: 0, amount: 60 } }],
    ['update', 'l1', { gst: { percentage: 12 }, cgst: { percentage: 0 }, sgst: { percentage: 0 }, igst: { percentage: 0 } }],
    ['update', 'l1', { hsn: '4802' }],
  ]);
  lineCalls.length = 0;
  fireEvent.click(screen.getByRole('combobox', { name: 'Line 1 ledger' }));
  expect(await screen.findByRole('option', { name: 'Default: Purchase Account' })).toBeTruthy();
  expect(screen.getByRole('option', { name: 'Stationery (new ledger)' })).toBeTruthy();
  fireEvent.click(screen.getByRole('option', { name: 'Default: Purchase Account' }));
  expect(lineCalls).toEqual([
    [
      'update',
      'l1',
      {
        account_id: null,
        new_account_name: null,
        new_account_type: null,
        new_account_parent_id: null,
        new_account_code: null,
        new_account_description: null,
      },
    ],
  ]);
});

it('draws the item voucher sheet from the server figures', () => {
  const detail = {
    row: { kind: 'purchase_invoice', currency: 'INR' },
    summary: {
      document_number: 'B-12',
      document_date: '2026-03-04',
      party_name: 'Acme',
      voucher: {
        lines: [
          { name: 'Paper', quantity: '10.00', unit: 'box', rate: 50, discount: { percentage: 5 }, amount: 475 },
          { name: null, quantity: 2.5, unit: 'kg', rate: 10, discount: { percentage: 0, amount: 3 }, amount: 22 },
        ],
        sub_total: 497,
        taxes: [{ name: 'IGST 18%', amount: 89.46 }],
        tax_outside_total: true,
        extra_discount: 0,
        total_amount: 497,
      },
    },
  } as unknown as DraftDetail;
  render(<ItemVoucherSheet detail={detail} saving={false} />);
  const sheet = screen.getByRole('region', { name: 'Voucher' });
  for (const words of [
    'Purchase voucher · Draft',
    'Party A/c name',
    'Acme',
    'Unnamed item',
    '5%',
    'Sub-total',
    'IGST 18%',
    'Total (INR)',
    'Tax on this document is not part of the total: it is paid under reverse charge.',
  ])
    expect(within(sheet).getAllByText(words, { exact: false }).length, words).toBeGreaterThan(0);
  expect(within(sheet).getByText(/^10 box$/)).toBeTruthy();
  expect(within(sheet).getByText(/^2.5 kg$/)).toBeTruthy();
  expect(within(sheet).queryByText('Updating totals')).toBeNull();
});

it('the party line: a bill asks its country, an invoice the e-mail and phone; each edit sends its key', () => {
  const changes: Array<Record<string, unknown>> = [];
  const bill = show('purchase_invoice', { vendor_name: 'Acme', supplier_country: 'India', line_items: [line()] }, changes);
  expect(screen.getByRole('combobox', { name: 'Country' }).textContent).toBe('India');
  expect(screen.queryByLabelText('Email')).toBeNull();
  bill.unmount();
  show('sales_invoice', { client_name: 'Beta', buyer_email: 'a@b.in', buyer_number: '919845010002', line_items: [line()] }, changes);
  expect(screen.queryByRole('combobox', { name: 'Country' })).toBeNull();
  expect((screen.getByLabelText('Email') as HTMLInputElement).value).toBe('a@b.in');
  expect((screen.getByLabelText('Phone') as HTMLInputElement).value).toBe('919845010002');
  fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'ap@beta.in' } });
  expect(changes.at(-1)).toEqual({ buyer_email: 'ap@beta.in' });
});

it('the place of supply, currency and status read as stored, each listed once', () => {
  const cases: Array<{ doc: Record<string, unknown>; supply: string; currency: string; status: string }> = [
    { doc: { place_of_supply: '29', currency: 'INR' }, supply: 'Karnataka', currency: 'INR', status: 'Draft' },
    { doc: { place_of_supply: 'tamil-nadu', currency: 'usd', status: 'unpaid' }, supply: 'Tamil Nadu', currency: 'USD', status: 'Unpaid' },
    { doc: { place_of_supply: 'International', currency: 'inr' }, supply: 'International', currency: 'INR', status: 'Draft' },
  ];
  for (const c of cases) {
    const view = show('purchase_invoice', { vendor_name: 'Acme', line_items: [line()], ...c.doc });
    const pick = (name: string) => {
      const box = screen.getByRole('combobox', { name });
      const shown = box.textContent;
      fireEvent.click(box);
      const options = screen.getAllByRole('option').map((o) => o.textContent);
      fireEvent.keyDown(document.activeElement ?? box, { key: 'Escape' });
      return { shown, options };
    };
    const supply = pick('Place of supply');
    expect(supply.shown, JSON.stringify(c.doc)).toBe(c.supply);
    expect(supply.options.filter((o) => o === 'International')).toHaveLength(1);
    expect(supply.options.filter((o) => o === c.supply)).toHaveLength(1);
    const currency = pick('Currency');
    expect(currency.shown, JSON.stringify(c.doc)).toBe(c.currency);
    expect(currency.options).toEqual(['INR', 'USD', 'EUR', 'GBP', 'AED', 'SAR']);
    expect(screen.getByRole('combobox', { name: 'Status' }).textContent, JSON.stringify(c.doc)).toBe(c.status);
    view.unmount();
  }
});

it('the reverse-charge note: in the voucher sheet before its Total, in the form after the totals', () => {
  const before = (a: Element, b: Element) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  const detail = {
    row: { kind: 'purchase_invoice', currency: 'INR' },
    summary: {
      voucher: {
        lines: [{ name: 'Fees', quantity: 1, rate: 100, amount: 100 }],
        sub_total: 100,
        taxes: [{ name: 'IGST 18%', amount: 18 }],
        tax_outside_total: true,
        total_amount: 100,
      },
    },
  } as unknown as DraftDetail;
  const sheet = render(<ItemVoucherSheet detail={detail} saving={false} />);
  const region = screen.getByRole('region', { name: 'Voucher' });
  expect(
    before(
      within(region).getByText('Tax on this document is not part of the total: it is paid under reverse charge.'),
      within(region).getByText('Total (INR)'),
    ),
  ).toBe(true);
  sheet.unmount();
  show('purchase_invoice', { vendor_name: 'Acme', rcm_applicable: true, line_items: [line()] });
  expect(
    before(
      screen.getByText('Total'),
      screen.getByText('Reverse charge: you pay the GST to the government, so it is not part of what the vendor is paid.'),
    ),
  ).toBe(true);
});

it('"More details" opens for a held reference or a TDS flag that is on, not for one that is off', () => {
  for (const c of [
    { doc: { tds_applicable: false }, open: false },
    { doc: { tds_applicable: 'false' }, open: false },
    { doc: { tds_applicable: 0 }, open: false },
    { doc: { tds_applicable: 't' }, open: true },
    { doc: { reference_number: 'PO-9' }, open: true },
    { doc: {}, open: false },
  ]) {
    const view = show('purchase_invoice', { vendor_name: 'Acme', line_items: [line()], ...c.doc });
    expect(screen.getByRole('button', { name: /More details/ }).getAttribute('aria-expanded'), JSON.stringify(c.doc)).toBe(String(c.open));
    view.unmount();
  }
});

it('a reverse-charge flag stored as 1 or "t" reads Yes, with its note and no GST credit', () => {
  for (const flag of [true, 'true', 1, '1', 't']) {
    const view = show('purchase_invoice', { vendor_name: 'Acme', rcm_applicable: flag, line_items: [line()] });
    const rcm = screen.getByRole('radiogroup', { name: 'Reverse charge' });
    expect(within(rcm).getByRole('radio', { name: 'Yes' }).getAttribute('aria-checked'), String(flag)).toBe('true');
    expect(screen.queryByRole('radiogroup', { name: 'GST credit' })).toBeNull();
    expect(screen.getByText('GST (reverse charge)')).toBeTruthy();
    view.unmount();
  }
});
