import { beforeEach, describe, expect, test } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { setBankingCompany } from '../core/bankingClient';
import { readBooksDocument, type DocumentIssuer } from './booksDocument';
import { BooksDocumentView } from './BooksDocumentView';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

type Call = { op: string; kind?: string; key?: string };
type Reply = { status: number; body: unknown; timed_out: boolean };
const ok = (body: unknown): Reply => ({ status: 200, body, timed_out: false });
const gone: Reply = { status: 404, body: { message: 'Not found' }, timed_out: false };

// The books as the cloud's show routes answer them ({data, success}), by kind and key.
const BOOKS: Record<string, unknown> = {
  'sales_invoice:305': {
    id: 305,
    invoice_number: '2026/INV/0005',
    issued_date: '2026-04-02',
    client_id: 601,
    client_name: 'Gupta Traders (as billed)',
    client_gst: '07AAAAA0000A1Z5',
    status: 'paid',
    place_of_supply: '-',
    reference_number: ' ',
    invoice_amount: '18000',
    total_amount: '18,000.00',
    notes: '  Thank you  ',
    terms_and_conditions: ' ',
    supply_declaration: 'Supply meant for export under LUT.',
    attachments: [{ file_path: 'https://files.example/inv5.pdf', file_name: 'inv5.pdf' }],
    line_items: [
      {
        item_name: 'Steel rod',
        quantity: 10,
        unit_price: 1800,
        amount: 18000,
        account_name: ' Sales - Steel ',
        tds_section_code: '194Q',
        tds_rate: '0.1',
      },
      { item_name: 'Freight', amount: 0, tds_section_code: '194C', tds_rate: 0 },
      { item_description: 'Packing' },
    ],
  },
  'client:601': { id: 601, name: 'Gupta Traders', gstin: '07AAACG1111A1Z9' },
  'sales_invoice:306': {
    id: 306,
    invoice_number: 'INV-6',
    client_id: 602,
    client_deleted: true,
    client_name: 'Old Client',
    line_items: [],
  },
  'sales_invoice:307': { id: 307, invoice_number: 'INV-7', client_id: 699, client_name: 'Kept Copy', client_gst: '27KEPT', line_items: [] },
  'purchase_invoice:88': { id: 88, bill_number: 'B-88', vendor_id: 501, line_items: [{ item_name: 'Paper', amount: 450 }] },
  'vendor:501': { id: 501, name: 'Acme Traders', gstin: '27AAACA1234F1Z5' },
  'journal_entry:41': {
    id: 41,
    journal_number: '2026-27/JV/41',
    voucher_type: 'payment',
    journal_date: '06 Apr 2026',
    status: 'posted',
    reference_number: 'RENT-APR',
    debit_amount: 45000,
    credit_amount: 45000,
    journal_entry_line_items: [
      { account_id: 71, debit_amount: 45000, credit_amount: 0, description: 'April rent' },
      { account_id: 72, debit_amount: 0, credit_amount: 45000 },
      { account_id: 99, debit_amount: 0, credit_amount: 0 },
    ],
  },
  'payment_voucher:12': { id: 12, voucher_number: 'PV-12', party_type: 'Vendor', party_id: 501, amount: 450, payment_mode: 'neft' },
};
const LEDGERS = [
  { id: 71, name: 'Office Rent', account_group: 'expense', account_type: 'operating_expenses', children: [] },
  { id: 70, name: 'Bank Accounts', children: [{ id: 72, name: 'HDFC Bank' }] },
];

const ISSUER: DocumentIssuer = { company: { name: 'Sharma Traders (held)' }, bank: { bank_name: 'HDFC Bank', ifsc: 'HDFC0000123' } };

let host: FakeHost;
let companyReply: Reply;
let ledgersReply: Reply;
const answer = (call: Call): Reply => {
  if (call.op === 'company_show') return companyReply;
  if (call.op === 'ledgers_list') return ledgersReply;
  const record = BOOKS[`${call.kind}:${call.key}`];
  return record ? ok({ data: record, success: true }) : gone;
};
const asked = () =>
  host.callsOf('banking_call').map((c) => {
    const call = c.args!.call as Call;
    return call.op === 'record_show' ? `${call.kind}:${call.key}` : call.op;
  });
const read = (kind: 'invoice' | 'purchase' | 'journal' | 'payment', id: number) =>
  readBooksDocument({ kind, id }, { issuer: ISSUER, currency: 'inr', signal: new AbortController().signal });

beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
  companyReply = ok({ data: { id: 7, name: 'Sharma Traders Pvt Ltd', gstin: '27AAACS0000A1Z1' } });
  ledgersReply = ok({ data: LEDGERS });
  host.on('banking_call', (args) => answer(args!.call as Call));
});

describe('the books document, read per kind', () => {
  test('a sales invoice: the invoice, then its client; lines carry their ledger and TDS section', async () => {
    const doc = await read('invoice', 305);
    expect(asked()).toEqual(['sales_invoice:305', 'client:601']);
    expect(doc.model.party).toEqual({ label: 'Bill to', name: 'Gupta Traders', gstin: '07AAACG1111A1Z9' });
    expect(doc.model.issuer.name).toBe('Sharma Traders (held)');
    expect(doc.model.date).toBe('02 Apr 2026');
    expect(doc.model.lines.map((l) => l.meta)).toEqual([
      ['Account: Sales - Steel', 'TDS 194Q · 0.1%'],
      ['Account: Sales', 'TDS 194C'],
      ['Account: Sales'],
    ]);
    expect(doc.model.lines[2].title).toBe('Packing');
    expect(doc.model.notes).toBe('Thank you');
    expect(doc.model.terms).toBeNull();
    expect(doc.model.bank).toEqual([
      { label: 'Bank', value: 'HDFC Bank' },
      { label: 'IFSC', value: 'HDFC0000123' },
    ]);
    // Empty and "-" details are left out.
    expect(doc.details).toEqual([
      { label: 'Status', value: 'Paid' },
      { label: 'Client GSTIN', value: '07AAACG1111A1Z9' },
    ]);
    expect(doc.attachments).toHaveLength(1);
    expect(doc.declaration).toBe('Supply meant for export under LUT.');
  });

  test.each([
    ['a deleted client is not read', 306, ['sales_invoice:306'], { label: 'Bill to', name: 'Old Client', gstin: null }],
    [
      'a client that cannot be read prints the invoice’s copy',
      307,
      ['sales_invoice:307', 'client:699'],
      { label: 'Bill to', name: 'Kept Copy', gstin: '27KEPT' },
    ],
  ])('%s', async (_, id, calls, party) => {
    const doc = await read('invoice', id);
    expect(asked()).toEqual(calls);
    expect(doc.model.party).toEqual(party);
  });

  test('a bill: its vendor, and lines without a ledger fall back to Purchases; no declaration', async () => {
    const doc = await read('purchase', 88);
    expect(asked()).toEqual(['purchase_invoice:88', 'vendor:501']);
    expect(doc.model.party?.name).toBe('Acme Traders');
    expect(doc.model.lines[0].meta).toEqual(['Account: Purchases']);
    expect(doc.declaration).toBeNull();
  });

  test('a journal voucher: titled by its voucher type, ledgers named from the chart, the company read for printing', async () => {
    const doc = await read('journal', 41);
    expect(asked().sort()).toEqual(['company_show', 'journal_entry:41', 'ledgers_list']);
    expect(doc.model.title).toBe('Payment voucher');
    expect(doc.model.issuer.name).toBe('Sharma Traders Pvt Ltd');
    expect(doc.model.lines.map((l) => [l.title, l.debit, l.credit])).toEqual([
      ['Office Rent', '₹ 45,000.00', null],
      ['HDFC Bank', null, '₹ 45,000.00'],
      ['Ledger no longer in your books', null, null],
    ]);
    expect(doc.model.lines[1].meta).toEqual(['Under Bank Accounts']);
    // "Posted" says nothing the drawer does not already show.
    expect(doc.details).toEqual([{ label: 'Reference', value: 'RENT-APR' }]);
  });

  test('a journal voucher still draws when the chart and the company cannot be read', async () => {
    setBankingCompany(8); // the chart is kept per company: this one has none yet
    companyReply = { status: 500, body: {}, timed_out: false };
    ledgersReply = { status: 503, body: {}, timed_out: false };
    const doc = await read('journal', 41);
    expect(doc.model.issuer.name).toBe('Sharma Traders (held)');
    expect(doc.model.lines[0].title).toBe('A ledger');
  });

  test('a payment voucher: a Vendor party is read as a vendor', async () => {
    const doc = await read('payment', 12);
    expect(asked().sort()).toEqual(['company_show', 'payment_voucher:12', 'vendor:501']);
    expect(doc.model.party).toEqual({ label: 'Paid to', name: 'Acme Traders', gstin: '27AAACA1234F1Z5' });
    expect(doc.details).toEqual([{ label: 'Mode', value: 'Neft' }]);
  });

  test('an answer without its record is a failure, not an empty document', async () => {
    host.on('banking_call', { reply: ok({ success: true }) });
    await expect(read('invoice', 305)).rejects.toMatchObject({ data: { message: 'The answer held no sales invoice.' } });
  });
});

describe('the books half of the drawer', () => {
  test('reads only while open; a failure offers Try again, which reads again', async () => {
    host.on('banking_call', { reply: gone }, (args) => answer(args!.call as Call));
    const view = (open: boolean) => <BooksDocumentView record={{ kind: 'invoice', id: 305 }} open={open} currency="inr" issuer={ISSUER} />;
    const { rerender } = render(view(false));
    expect(host.callsOf('banking_call')).toHaveLength(0);
    rerender(view(true));
    await screen.findByText('This sales invoice couldn’t be loaded');
    // The reason comes before the sentence on what may have happened.
    const reason = screen.getByText('Not found');
    const maybe = screen.getByText('It may have been deleted, or the connection dropped.');
    expect(reason.compareDocumentPosition(maybe) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByText('2026/INV/0005');
    screen.getByRole('region', { name: 'Attachments (1)' });
    screen.getByText('Supply meant for export under LUT.');
  });

  test('a newer document aborts the older read, whose late answer is dropped', async () => {
    const held: Array<(r: Reply) => void> = [];
    host.on('banking_call', (args) => {
      const call = args!.call as Call;
      if (call.key === '305') return new Promise<Reply>((resolve) => held.push(resolve));
      return answer(call);
    });
    const view = (id: number) => <BooksDocumentView record={{ kind: 'invoice', id }} open currency="inr" issuer={ISSUER} />;
    const { rerender } = render(view(305));
    await waitFor(() => expect(held).toHaveLength(1));
    rerender(view(306));
    await screen.findByText('INV-6');
    await act(async () => held[0](ok({ data: BOOKS['sales_invoice:305'], success: true })));
    expect(screen.queryByText('2026/INV/0005')).toBeNull();
    screen.getByText('INV-6');
  });
});
