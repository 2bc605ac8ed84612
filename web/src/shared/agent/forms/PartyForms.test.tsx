import { beforeEach, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useState } from 'react';
import { installFakeHost } from '../../../testing/fakeHost';
import { formProps } from '../../../testing/draftRows';
import { PhoneField, type DraftFormProps } from './formKit';
import { BankAccountForm, ClientForm, VendorForm } from './PartyForms';
import { PARTY_COUNTRIES } from '../../lib/countries';
import { getExampleNumber, parsePhoneNumberFromString, type CountryCode } from 'libphonenumber-js/max';
import mobileExamples from 'libphonenumber-js/examples.mobile.json';

beforeEach(() => {
  const host = installFakeHost();
  host.on('agent_ref_tax_profile', { reply: { tds_enabled: false } });
  host.on('agent_ref_tds_sections', { reply: { data: [] } });
});

const show = (
  doc: Record<string, unknown>,
  changes: Array<Record<string, unknown>> = [],
  blocks: Array<string | null> = [],
  kind: 'client' | 'vendor' = 'client',
) => {
  const base = kind === 'client' ? { client_name: 'Beta Retail', gst_treatment: 'unregistered' } : { name: 'Ravi Traders' };
  const props = formProps(kind, { ...base, ...doc }, changes) as unknown as DraftFormProps;
  const Form = kind === 'client' ? ClientForm : VendorForm;
  props.setApproveBlock = (b) => void blocks.push(b);
  return render(
    <QueryClientProvider client={new QueryClient()}>
      <Form {...props} />
    </QueryClientProvider>,
  );
};

it('asks a transporter for its id and checks it; a client that is not one is not asked', () => {
  const cases: Array<{ doc: Record<string, unknown>; shown: boolean; block: string | null }> = [
    { doc: {}, shown: false, block: null },
    { doc: { is_transporter: true }, shown: true, block: null },
    { doc: { is_transporter: true, transporter_id: '12AB' }, shown: true, block: 'A transporter ID is a GSTIN or a 15-character TRANSIN' },
    { doc: { transporter_id: '29AAACB1234D1Z9' }, shown: true, block: null },
    { doc: { is_transporter: true, transporter_id: '88TRANS12345678' }, shown: true, block: null },
  ];
  for (const c of cases) {
    const blocks: Array<string | null> = [];
    const view = show(c.doc, [], blocks);
    expect(screen.getByRole('radiogroup', { name: 'E-commerce operator' })).toBeTruthy();
    expect(screen.queryByLabelText('Transporter ID') !== null, JSON.stringify(c.doc)).toBe(c.shown);
    expect(blocks.at(-1) ?? null, JSON.stringify(c.doc)).toBe(c.block);
    view.unmount();
  }
});

it('turning the roles on and off sends their keys; off also clears the id', () => {
  const changes: Array<Record<string, unknown>> = [];
  show({ is_transporter: true, transporter_id: '29AAACB1234D1Z9' }, changes);
  fireEvent.click(within(screen.getByRole('radiogroup', { name: 'E-commerce operator' })).getByRole('radio', { name: 'Yes' }));
  fireEvent.click(within(screen.getByRole('radiogroup', { name: 'Transporter' })).getByRole('radio', { name: 'No' }));
  fireEvent.change(screen.getByLabelText('Transporter ID'), { target: { value: '29aaacb1234d1z9' } });
  expect(changes).toEqual([
    { is_ecommerce_operator: true },
    { is_transporter: false, transporter_id: null },
    { transporter_id: '29AAACB1234D1Z9' },
  ]);
});

it('the country list: sovereign states by name with their calling codes, India and the United States among them', () => {
  const byName = new Map(PARTY_COUNTRIES.map((c) => [c.name, c]));
  expect(PARTY_COUNTRIES.length).toBe(196);
  expect([byName.get('India')?.dialCode, byName.get('United States')?.dialCode, byName.get('United Arab Emirates')?.dialCode]).toEqual([
    '91',
    '1',
    '971',
  ]);
  expect(byName.has('Hong Kong') || byName.has('Puerto Rico')).toBe(false);
  expect(PARTY_COUNTRIES.map((c) => c.name)).toEqual([...PARTY_COUNTRIES.map((c) => c.name)].sort((a, b) => a.localeCompare(b)));
});

it('a vendor’s country is searched for and picked from the list; picking one clears the state set', () => {
  const changes: Array<Record<string, unknown>> = [];
  show({ address_1: '4 Dock Rd', state: 'Kerala', vendor_type: 'International' }, changes, [], 'vendor');
  fireEvent.click(screen.getByRole('combobox', { name: 'Country' }));
  fireEvent.change(screen.getByLabelText('Filter options'), { target: { value: 'arab' } });
  expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Saudi Arabia', 'United Arab Emirates']);
  fireEvent.click(screen.getByRole('option', { name: 'United Arab Emirates' }));
  expect(changes).toEqual([{ country: 'United Arab Emirates', state: null }]);
});

it('a phone number is sent with the calling code of the party’s country, or of the code picked', () => {
  const cases: Array<{ doc: Record<string, unknown>; typed: string; sent: Record<string, unknown> | null; why: string }> = [
    { doc: {}, typed: '98450 10002', sent: { phone_number: '919845010002' }, why: 'an Indian vendor' },
    {
      doc: { vendor_type: 'International', country: 'United Arab Emirates' },
      typed: '50 123 4567',
      sent: { phone_number: '971501234567' },
      why: 'a vendor in the UAE',
    },
    {
      doc: { vendor_type: 'International', country: 'United Kingdom' },
      typed: '+1 415 555 2671',
      sent: { phone_number: '14155552671' },
      why: 'typed whole with its code',
    },
    { doc: { phone_number: '919845010002' }, typed: '+91', sent: { phone_number: null }, why: 'a bare code clears it' },
    { doc: {}, typed: '', sent: null, why: 'nothing held, nothing to clear' },
  ];
  for (const c of cases) {
    const changes: Array<Record<string, unknown>> = [];
    const view = show({ phone_number: '1', ...c.doc }, changes, [], 'vendor');
    fireEvent.change(screen.getByLabelText('Vendor Primary Phone'), { target: { value: c.typed } });
    expect(changes, c.why).toEqual(c.sent ? [c.sent] : c.doc.phone_number ? [] : [{ phone_number: null }]);
    view.unmount();
  }

  // A stored number shows as its code and the local number; another code picked re-sends it.
  const changes: Array<Record<string, unknown>> = [];
  show({ phone_number: '919845010002' }, changes, [], 'vendor');
  expect((screen.getByLabelText('Vendor Primary Phone') as HTMLInputElement).value).toBe('9845010002');
  const code = screen.getByRole('combobox', { name: 'Vendor Primary Phone calling code' });
  expect(code.textContent).toContain('+91 India');
  fireEvent.click(code);
  fireEvent.change(screen.getByLabelText('Filter options'), { target: { value: 'singapore' } });
  fireEvent.click(screen.getByRole('option', { name: '+65 Singapore' }));
  expect(changes).toEqual([{ phone_number: '659845010002' }]);
});

it('an Indian client’s country is India and fixed; an international client picks its country and types its state, and supplies International', () => {
  show({ gst_treatment: 'registered_regular', gst_number: '29AAACB1234D1Z9' });
  const country = screen.getByRole('combobox', { name: 'Country' });
  expect([country.textContent, (country as HTMLButtonElement).disabled]).toEqual(['India', true]);
  expect(screen.getByRole('combobox', { name: 'State' })).toBeTruthy();
  const supply = screen.getByRole('combobox', { name: 'Place of Supply' }) as HTMLButtonElement;
  expect(supply.disabled).toBe(false);
  cleanup();

  const changes: Array<Record<string, unknown>> = [];
  show({ gst_treatment: 'overseas', country: 'Singapore', place_of_supply: null }, changes);
  const abroad = screen.getByRole('combobox', { name: 'Place of Supply' }) as HTMLButtonElement;
  expect([abroad.textContent, abroad.disabled]).toEqual(['International', true]);
  const picked = screen.getByRole('combobox', { name: 'Country' }) as HTMLButtonElement;
  expect([picked.textContent, picked.disabled]).toEqual(['Singapore', false]);
  expect((screen.getByLabelText('State') as HTMLInputElement).placeholder).toBe('State or province');
  fireEvent.change(screen.getByLabelText('State'), { target: { value: 'Central' } });
  fireEvent.change(screen.getByLabelText('Phone'), { target: { value: '9123 4567' } });
  expect(changes).toEqual([{ state: 'Central' }, { phone_number: '6591234567' }]);
});

it('a phone number the form wrote reads back as the same code and number, for every country of the list', () => {
  // Each country's example mobile number as typed after its code (for a code of the list that
  // holds an area code, as +1 268, the rest of it), and where the country's plan has one, a
  // number as long that begins with the code's own digits: Singapore's "65812345" (written
  // "6565812345"), India's "9181234567".
  const nationals = (c: { iso: string; dialCode: string }) => {
    const example = getExampleNumber(c.iso as CountryCode, mobileExamples);
    if (!example) throw new Error(`no example number for ${c.iso}`);
    const full = example.countryCallingCode + example.nationalNumber;
    const national = full.startsWith(c.dialCode) ? full.slice(c.dialCode.length) : example.nationalNumber;
    const leading = (c.dialCode + national).slice(0, national.length);
    return parsePhoneNumberFromString(`+${c.dialCode}${leading}`)?.isValid() ? [national, leading] : [national];
  };
  const field = (country: string, phone: string | null, changes: Array<Record<string, unknown>>) => {
    const f = formProps('vendor', { phone_number: phone }, changes) as unknown as DraftFormProps;
    return render(<PhoneField f={f} k="phone_number" label="Phone" country={country} />);
  };
  const wrong: string[] = [];
  for (const c of PARTY_COUNTRIES) {
    // What the form writes for each number typed in the box.
    const writes: Array<Record<string, unknown>> = [];
    const typing = field(c.name, null, writes);
    const stored = nationals(c).map((national) => {
      fireEvent.change(screen.getByLabelText('Phone'), { target: { value: national } });
      return String(writes.at(-1)?.phone_number);
    });
    typing.unmount();
    // Each reopened, then edited: deleting the last digit sends the code and the shorter number.
    nationals(c).forEach((national, i) => {
      const edits: Array<Record<string, unknown>> = [];
      const reopened = field(c.name, stored[i], edits);
      const box = screen.getByLabelText('Phone') as HTMLInputElement;
      const code = screen.getByLabelText('Phone calling code').textContent;
      const shown = box.value;
      fireEvent.change(box, { target: { value: national.slice(0, -1) } });
      const read = { stored: stored[i], shown, code, edit: edits.at(-1)?.phone_number };
      const want = {
        stored: c.dialCode + national,
        shown: national,
        code: `+${c.dialCode} ${c.name}`,
        edit: c.dialCode + national.slice(0, -1),
      };
      if (JSON.stringify(read) !== JSON.stringify(want)) wrong.push(`${c.name} ${national}: ${JSON.stringify(read)}`);
      reopened.unmount();
    });
  }
  expect(wrong).toEqual([]);
});

it('a stored number without its code, or with another one, reads as the country’s numbering plan says', () => {
  const abroad = (country: string) => ({ vendor_type: 'International', country });
  const cases: Array<{ doc: Record<string, unknown>; stored: string; box: string; code: string }> = [
    { doc: {}, stored: '9845010002', box: '9845010002', code: '+91 India' },
    { doc: {}, stored: '+91 98450 10002', box: '9845010002', code: '+91 India' },
    { doc: {}, stored: '447911123456', box: '7911123456', code: '+44 United Kingdom' },
    { doc: abroad('Singapore'), stored: '91234567', box: '91234567', code: '+65 Singapore' },
    { doc: abroad('Singapore'), stored: '919845010002', box: '9845010002', code: '+91 India' },
    { doc: abroad('Denmark'), stored: '4532123456', box: '32123456', code: '+45 Denmark' },
    // A national number that begins with the code's digits is national; with the code in front, it splits.
    { doc: {}, stored: '9123456789', box: '9123456789', code: '+91 India' },
    { doc: {}, stored: '919123456789', box: '9123456789', code: '+91 India' },
    { doc: abroad('Oman'), stored: '96812345', box: '96812345', code: '+968 Oman' },
    { doc: abroad('Oman'), stored: '96896812345', box: '96812345', code: '+968 Oman' },
    { doc: abroad('Singapore'), stored: '65123456', box: '65123456', code: '+65 Singapore' },
    { doc: abroad('Singapore'), stored: '6565123456', box: '65123456', code: '+65 Singapore' },
    // No Icelandic or American number is assigned from 354 or 1 on: the length decides.
    { doc: abroad('Iceland'), stored: '3541234', box: '3541234', code: '+354 Iceland' },
    { doc: abroad('Iceland'), stored: '3545512345', box: '5512345', code: '+354 Iceland' },
    { doc: abroad('United States'), stored: '1234567890', box: '1234567890', code: '+1 United States' },
    { doc: abroad('United States'), stored: '12125551234', box: '2125551234', code: '+1 United States' },
    { doc: abroad('United States'), stored: '2125551234', box: '2125551234', code: '+1 United States' },
    // An Indian toll-free number is longer than ten digits, and no +1 number.
    { doc: {}, stored: '18001234567', box: '18001234567', code: '+91 India' },
  ];
  for (const c of cases) {
    const view = show({ ...c.doc, phone_number: c.stored }, [], [], 'vendor');
    const read = {
      box: (screen.getByLabelText('Vendor Primary Phone') as HTMLInputElement).value,
      code: screen.getByRole('combobox', { name: 'Vendor Primary Phone calling code' }).textContent,
    };
    expect(read, c.stored).toEqual({ box: c.box, code: c.code });
    view.unmount();
  }
});

it('a number stored or typed with its trunk prefix shows and goes without it, behind its calling code', () => {
  const abroad = (country: string) => ({ vendor_type: 'International', country });
  const cases: Array<{ doc: Record<string, unknown>; stored: string; box: string; code: string; typed: string; sent: string }> = [
    { doc: {}, stored: '09845010002', box: '9845010002', code: '+91 India', typed: '098450 10003', sent: '919845010003' },
    // As an edit sent it before: the code, then the number with its 0.
    { doc: {}, stored: '9109845010002', box: '9845010002', code: '+91 India', typed: '+91 098450 10003', sent: '919845010003' },
    {
      doc: abroad('United Arab Emirates'),
      stored: '0501234567',
      box: '501234567',
      code: '+971 United Arab Emirates',
      typed: '050 123 4568',
      sent: '971501234568',
    },
    {
      doc: abroad('United Kingdom'),
      stored: '07911123456',
      box: '7911123456',
      code: '+44 United Kingdom',
      typed: '+44 (0)7911 123457',
      sent: '447911123457',
    },
    // An Italian number is dialled with its 0 from abroad too: there is no prefix to take off.
    { doc: abroad('Italy'), stored: '0612345678', box: '0612345678', code: '+39 Italy', typed: '06 1234 5679', sent: '390612345679' },
  ];
  for (const c of cases) {
    const changes: Array<Record<string, unknown>> = [];
    const view = show({ ...c.doc, phone_number: c.stored }, changes, [], 'vendor');
    const box = screen.getByLabelText('Vendor Primary Phone') as HTMLInputElement;
    const code = screen.getByRole('combobox', { name: 'Vendor Primary Phone calling code' }).textContent ?? '';
    const shown = box.value;
    // The last digit of what is shown changed, then the number typed again as it is dialled at home.
    const edited = `${c.box.slice(0, -1)}9`;
    fireEvent.change(box, { target: { value: edited } });
    fireEvent.change(box, { target: { value: c.typed } });
    expect({ shown, code, sent: changes.map((x) => x.phone_number) }, c.stored).toEqual({
      shown: c.box,
      code: c.code,
      sent: [c.code.slice(1, c.code.indexOf(' ')) + edited, c.sent],
    });
    view.unmount();
  }
});

it('the calling code the user saw stays with the box emptied: an Omani vendor’s Indian number is typed again behind +91', () => {
  const changes: Array<Record<string, unknown>> = [];
  const client = new QueryClient();
  function Live() {
    const [doc, setDoc] = useState<Record<string, unknown>>({
      name: 'Ravi Traders',
      vendor_type: 'International',
      country: 'Oman',
      phone_number: '919845010002',
    });
    const props = formProps('vendor', doc, changes) as unknown as DraftFormProps;
    props.onChange = (patch) => {
      changes.push(patch);
      setDoc((was) => ({ ...was, ...patch }));
    };
    return (
      <QueryClientProvider client={client}>
        <VendorForm {...props} />
      </QueryClientProvider>
    );
  }
  render(<Live />);
  const box = screen.getByLabelText('Vendor Primary Phone') as HTMLInputElement;
  const code = () => screen.getByRole('combobox', { name: 'Vendor Primary Phone calling code' }).textContent;
  expect([box.value, code()]).toEqual(['9845010002', '+91 India']);
  fireEvent.change(box, { target: { value: '' } });
  expect([box.value, code()]).toEqual(['', '+91 India']);
  fireEvent.change(box, { target: { value: '98450 10003' } });
  // Deleted down to a bare code and typed again, digit by digit: the code still holds.
  fireEvent.change(box, { target: { value: '9' } });
  fireEvent.change(box, { target: { value: '98' } });
  expect(code()).toBe('+91 India');
  expect(changes).toEqual([{ phone_number: null }, { phone_number: '919845010003' }, { phone_number: null }, { phone_number: '9198' }]);
});

it('the place of supply shows the state’s name however it is stored, and a pick sends the state’s name', () => {
  const cases: Array<{ stored: string; shown: string }> = [
    { stored: '27', shown: 'Maharashtra' },
    { stored: '07', shown: 'Delhi' },
    { stored: '7', shown: 'Delhi' },
    { stored: 'tamil-nadu', shown: 'Tamil Nadu' },
    { stored: 'maharashtra', shown: 'Maharashtra' },
    { stored: 'Maharashtra', shown: 'Maharashtra' },
    { stored: 'Jammu & Kashmir', shown: 'Jammu and Kashmir' },
    { stored: '25', shown: 'Dadra and Nagar Haveli and Daman and Diu' },
    { stored: 'daman-and-diu', shown: 'Dadra and Nagar Haveli and Daman and Diu' },
    { stored: 'international', shown: 'International' },
    { stored: 'Atlantis', shown: 'Atlantis' },
  ];
  for (const c of cases) {
    const changes: Array<Record<string, unknown>> = [];
    const view = show({ gst_treatment: 'registered_regular', place_of_supply: c.stored }, changes);
    const supply = screen.getByRole('combobox', { name: 'Place of Supply' });
    expect(supply.textContent, c.stored).toBe(c.shown);
    // The list offers each state once, the stored one picked; an unknown value is kept in front.
    fireEvent.click(supply);
    const options = screen.getAllByRole('option');
    expect(options.length, c.stored).toBe(c.shown === 'Atlantis' ? 38 : 37);
    expect(options.filter((o) => o.getAttribute('aria-selected') === 'true').map((o) => o.textContent)).toEqual([c.shown]);
    fireEvent.click(screen.getByRole('option', { name: 'Karnataka' }));
    expect(changes, c.stored).toEqual([{ place_of_supply: 'Karnataka' }]);
    view.unmount();
  }
});

/** A form whose changes land in its document, as the drawer's editing session lays them over. */
function Controlled({
  kind,
  start,
  log,
}: {
  kind: 'client' | 'vendor' | 'bank_account';
  start: Record<string, unknown>;
  log: Array<{ patch: Record<string, unknown>; hold?: string[] }>;
}) {
  const [doc, setDoc] = useState(start);
  const [block, setBlock] = useState<string | null>(null);
  const props = formProps(kind, doc) as unknown as DraftFormProps;
  props.saved = start;
  props.onChange = (patch, opts) => {
    log.push({ patch, hold: opts?.hold });
    setDoc((d) => ({ ...d, ...patch }));
  };
  props.setApproveBlock = setBlock;
  const Form = kind === 'client' ? ClientForm : kind === 'vendor' ? VendorForm : BankAccountForm;
  return (
    <>
      <Form {...props} />
      <output aria-label="block">{block ?? ''}</output>
    </>
  );
}

it('switching a client to International and back brings its GSTIN and place of supply back', () => {
  const log: Array<{ patch: Record<string, unknown>; hold?: string[] }> = [];
  const start = {
    client_name: 'Beta Retail',
    gst_treatment: 'registered_regular',
    gst_number: '29AAACB1234D1Z9',
    place_of_supply: 'Karnataka',
    country: 'India',
  };
  render(
    <QueryClientProvider client={new QueryClient()}>
      <Controlled kind="client" start={start} log={log} />
    </QueryClientProvider>,
  );
  const type = () => screen.getByRole('radiogroup', { name: 'Type of client' });
  fireEvent.click(within(type()).getByRole('radio', { name: 'International' }));
  expect(log.at(-1)?.patch).toEqual({ gst_treatment: 'overseas', gst_number: null, place_of_supply: null, country: null });
  expect(screen.queryByLabelText('GSTIN')).toBeNull();
  fireEvent.click(within(type()).getByRole('radio', { name: 'Indian' }));
  expect(log.at(-1)?.patch).toEqual({
    gst_treatment: 'registered_regular',
    place_of_supply: 'Karnataka',
    country: 'India',
    invoice_currency: null,
    gst_number: '29AAACB1234D1Z9',
  });
  expect((screen.getByLabelText('GSTIN') as HTMLInputElement).value).toBe('29AAACB1234D1Z9');
});

it('a GSTIN still being typed is held back and waits without an error; the fifteenth character shows its problem at once', () => {
  const log: Array<{ patch: Record<string, unknown>; hold?: string[] }> = [];
  render(
    <QueryClientProvider client={new QueryClient()}>
      <Controlled kind="vendor" start={{ name: 'Ravi Traders', vendor_type: 'Indian' }} log={log} />
    </QueryClientProvider>,
  );
  const box = screen.getByLabelText('Vendor GSTIN');
  fireEvent.change(box, { target: { value: '27aapfu0939f1z' } });
  expect(log.at(-1)).toEqual({ patch: { gst_number: '27AAPFU0939F1Z' }, hold: ['gst_number'] });
  expect(screen.queryByRole('alert')).toBeNull();
  expect(screen.getByRole('status', { name: 'block' }).textContent).not.toBe('');
  fireEvent.change(box, { target: { value: '27AAPFU0939F1ZA' } });
  expect(log.at(-1)).toEqual({ patch: { gst_number: '27AAPFU0939F1ZA' }, hold: ['gst_number'] });
  expect(screen.getByRole('alert').textContent).toMatch(/check digit/);
  fireEvent.change(box, { target: { value: '27AAPFU0939F1ZV' } });
  expect(log.at(-1)).toEqual({ patch: { gst_number: '27AAPFU0939F1ZV' }, hold: undefined });
  expect(screen.queryByRole('alert')).toBeNull();
});

it('a GSTIN half typed is still held back after the client goes International and back', () => {
  const log: Array<{ patch: Record<string, unknown>; hold?: string[] }> = [];
  render(
    <QueryClientProvider client={new QueryClient()}>
      <Controlled kind="client" start={{ client_name: 'Beta Retail', gst_treatment: 'registered_regular', country: 'India' }} log={log} />
    </QueryClientProvider>,
  );
  fireEvent.change(screen.getByLabelText('GSTIN'), { target: { value: '29aaacb12' } });
  expect(log.at(-1)).toEqual({ patch: { gst_number: '29AAACB12' }, hold: ['gst_number'] });
  const type = () => screen.getByRole('radiogroup', { name: 'Type of client' });
  fireEvent.click(within(type()).getByRole('radio', { name: 'International' }));
  fireEvent.click(within(type()).getByRole('radio', { name: 'Indian' }));
  expect(log.at(-1)).toEqual({
    patch: {
      gst_treatment: 'registered_regular',
      place_of_supply: null,
      country: 'India',
      invoice_currency: null,
      gst_number: '29AAACB12',
    },
    hold: ['gst_number'],
  });
  expect((screen.getByLabelText('GSTIN') as HTMLInputElement).value).toBe('29AAACB12');
  expect(screen.getByRole('status', { name: 'block' }).textContent).not.toBe('');
});

it('the TDS block: Residential Status reads Resident when unset; "More details" stays closed for a client not TDS exempt', async () => {
  const host = installFakeHost();
  host.on('agent_ref_tax_profile', { reply: { tds_enabled: true } });
  host.on('agent_ref_tds_sections', { reply: { data: [] } });
  for (const c of [
    { doc: { is_tds_exempt: false }, open: false },
    { doc: { is_tds_exempt: true }, open: true },
    { doc: {}, open: false },
  ]) {
    const view = show(c.doc);
    const status = await screen.findByRole('combobox', { name: 'Residential Status' });
    expect(status.textContent).toBe('Resident');
    expect(screen.getByRole('button', { name: /More details/ }).getAttribute('aria-expanded'), JSON.stringify(c.doc)).toBe(String(c.open));
    view.unmount();
  }
  // A stored status is shown as it is.
  show({ residential_status: 'non_resident' });
  expect((await screen.findByRole('combobox', { name: 'Residential Status' })).textContent).toBe('Non-resident');
});

it('a vendor stored inactive, in any of the flag forms, opens "More details" on Is Active? No', () => {
  for (const c of [
    { doc: { is_active: false }, open: true },
    { doc: { is_active: 'false' }, open: true },
    { doc: { is_active: 0 }, open: true },
    { doc: { is_active: 't' }, open: false },
    { doc: {}, open: false },
  ]) {
    const view = show(c.doc, [], [], 'vendor');
    expect(screen.getByRole('button', { name: /More details/ }).getAttribute('aria-expanded'), JSON.stringify(c.doc)).toBe(String(c.open));
    if (c.open)
      expect(
        within(screen.getByRole('radiogroup', { name: 'Is Active?' }))
          .getByRole('radio', { name: 'No' })
          .getAttribute('aria-checked'),
      ).toBe('true');
    view.unmount();
  }
});

const controlled = (kind: 'client' | 'vendor' | 'bank_account', start: Record<string, unknown>) => {
  const log: Array<{ patch: Record<string, unknown>; hold?: string[] }> = [];
  const view = render(
    <QueryClientProvider client={new QueryClient()}>
      <Controlled kind={kind} start={start} log={log} />
    </QueryClientProvider>,
  );
  return { log, view, block: () => screen.getByRole('status', { name: 'block' }).textContent };
};

it('a masked account number says so before the field is left; any other problem waits for the field to be left', () => {
  const masked = controlled('bank_account', { bank_name: 'HDFC Bank', account_number: 'XXXX1234' });
  expect(screen.getByRole('alert').textContent).toBe('Enter the full account number, not a masked one');
  expect(masked.block()).toBe('Enter the full account number, not a masked one');
  masked.view.unmount();
  const short = controlled('bank_account', { bank_name: 'HDFC Bank', account_number: '12' });
  expect(screen.queryByRole('alert')).toBeNull();
  expect(short.block()).toBe('Enter a valid account number');
  fireEvent.blur(screen.getByLabelText('Account Number *'));
  expect(screen.getByRole('alert').textContent).toBe('Enter a valid account number');
  fireEvent.change(screen.getByLabelText('IFSC Code'), { target: { value: 'hdfc0001234' } });
  fireEvent.change(screen.getByLabelText('Account Number *'), { target: { value: '50100012345678' } });
  expect(short.log.map((l) => l.patch)).toEqual([{ ifsc: 'HDFC0001234' }, { account_number: '50100012345678' }]);
  expect(short.block()).toBe('');
});

it('a vendor’s State is the GST states only when the country shown is India; else it is typed, once a country is chosen', () => {
  for (const c of [
    { doc: { vendor_type: 'Indian' }, list: true },
    { doc: { vendor_type: 'Indian', country: 'India' }, list: true },
    { doc: { vendor_type: 'Indian', country: 'United States' }, list: false, placeholder: 'State or province' },
    { doc: { vendor_type: 'International' }, list: false, placeholder: 'Select a country first' },
    { doc: { vendor_type: 'International', country: 'Oman' }, list: false, placeholder: 'State or province' },
    { doc: { vendor_type: 'International', country: ' india ' }, list: true },
  ]) {
    const view = show({ ...c.doc, city: 'Pune' }, [], [], 'vendor');
    const what = JSON.stringify(c.doc);
    expect(screen.queryByRole('combobox', { name: 'State' }) !== null, what).toBe(c.list);
    if (!c.list) expect((screen.getByLabelText('State') as HTMLInputElement).placeholder, what).toBe(c.placeholder);
    view.unmount();
  }
});

it('a client’s unset tax preference reads Taxable; a credit limit that is not an amount says so under the field', () => {
  const c = controlled('client', { client_name: 'Beta Retail', gst_treatment: 'unregistered', credit_limit: '12,00x' });
  expect(screen.getByRole('combobox', { name: 'Tax Preference' }).textContent).toBe('Taxable');
  expect(c.block()).toBe('Enter an amount');
  const limit = screen.getByLabelText('Credit Limit');
  fireEvent.blur(limit);
  expect(screen.getByRole('alert').textContent).toBe('Enter an amount');
  fireEvent.change(limit, { target: { value: ' 1,20,000 ' } });
  expect(c.log.at(-1)?.patch).toEqual({ credit_limit: '120000' });
  expect(screen.queryByRole('alert')).toBeNull();
});
