import { describe, expect, test } from 'vitest';
import {
  blankSeed,
  constitutionOfPan,
  fieldSource,
  panOfGstin,
  problemsOf,
  requestOf,
  seedFromProfile,
  typedRow,
  yearNote,
  type CompanyForm,
  type CompanyProfile,
} from './newCompanyForm';

// 27AAPFU0939F1ZV is a well-formed Maharashtra GSTIN; 29AAACR5055K1Z3 a Karnataka one.
const PROFILE: CompanyProfile = {
  name: 'Sharma Textiles FY26',
  guid: 'g-1',
  legal_name: 'Sharma Textiles LLP',
  gstin: '27AAPFU0939F1ZV',
  address_lines: ['12 Mill Road', 'Bhiwandi', ''],
  city: 'Thane',
  state: 'Maharashtra',
  pincode: '421302',
  country: '',
  email: 'accounts@sharma.test',
  phone: null,
  mobile: '9800000001',
  website: null,
  pan: null,
  financial_year_from: '2026-01-01',
  books_from: '2025-04-01',
  gst_registrations: [
    {
      gstin: '29AAACR5055K1Z3',
      state: 'Karnataka',
      registration_type: 'Regular',
      gstr1_periodicity: 'Monthly',
      from_date: '2019-07-01',
      inactive: true,
    },
    {
      gstin: '27aapfu0939f1zv',
      state: 'Maharashtra',
      registration_type: 'Regular',
      gstr1_periodicity: 'Quarterly',
      from_date: '2017-07-01',
    },
  ],
};

describe('new company form', () => {
  test('filling from Tally: the main row by the company GSTIN, worked-out PAN and state, an inactive row unticked', () => {
    const seed = seedFromProfile(PROFILE);
    const f = seed.form.fields;
    expect(seed.form.rows.map((r) => [r.gstin, r.include])).toEqual([
      ['29AAACR5055K1Z3', false],
      ['27AAPFU0939F1ZV', true],
    ]);
    expect(seed.form.primary).toBe('27AAPFU0939F1ZV');
    expect([f.pan, seed.sources.pan, f.constitution]).toEqual(['AAPFU0939F', 'worked_out', '']);
    expect([f.address_1, f.address_2, f.state, seed.sources.state]).toEqual(['12 Mill Road', 'Bhiwandi', 'maharashtra', 'tally']);
    expect([f.phone_number, f.country]).toEqual(['9800000001', 'India']);
    expect(seed.file).toEqual({ name: 'Sharma Textiles FY26', guid: 'g-1' });
  });

  test('a profile with no registrations but a company GSTIN gives one ticked main row', () => {
    const seed = seedFromProfile({ name: 'Old ERP', gstin: '29aaacr5055k1z3', phone: '', mobile: '98' });
    expect(seed.form.rows).toHaveLength(1);
    expect(seed.form.rows[0]).toMatchObject({ gstin: '29AAACR5055K1Z3', fromTally: true, include: true });
    expect(seed.form.primary).toBe(seed.form.rows[0].key);
    // An empty phone is not replaced by the mobile.
    expect(seed.form.fields.phone_number).toBe('');
    expect(seed.form.fields.state).toBe('karnataka');
    expect(seed.sources.state).toBe('worked_out');
  });

  test.each([
    ['AAAPL1234C', 'Proprietorship'],
    ['AAAHL1234C', 'Hindu Undivided Family'],
    ['AAATL1234C', 'Society/Club/Trust/AOP'],
    ['AAAGL1234C', 'Government Department'],
    ['AAALL1234C', 'Local Authority'],
    ['AAACL1234C', ''],
    ['AAAFL1234C', ''],
  ])('the PAN %s tells the constitution %j', (pan, c) => expect(constitutionOfPan(pan)).toBe(c));

  test('the PAN inside a GSTIN only when it has the PAN shape', () => {
    expect(panOfGstin(' 27aapfu0939f1zv ')).toBe('AAPFU0939F');
    expect(panOfGstin('27AAPXU0939F1ZV')).toBe('');
  });

  test('a value keeps its source while it equals the seed, and becomes typed when changed', () => {
    const seed = seedFromProfile(PROFILE);
    const form: CompanyForm = { ...seed.form, fields: { ...seed.form.fields, city: ' Thane ', email: 'other@x.in', website: '' } };
    expect([
      fieldSource(form, seed, 'city'),
      fieldSource(form, seed, 'email'),
      fieldSource(form, seed, 'website'),
      fieldSource(form, seed, 'pan'),
    ]).toEqual(['tally', 'typed', null, 'worked_out']);
  });

  test('the checks, in order, and which block creating', () => {
    const seed = blankSeed('Acme');
    const row = (gstin: string, include = true) => ({ ...typedRow(), gstin, include });
    const [a, b, c, d] = [row('27AAPFU0939F1ZX'), row('29AAACR5055K1Z3'), row('29aaacr5055k1z3'), row('12345')];
    const form: CompanyForm = {
      fields: { ...seed.form.fields, state: 'karnataka', pan: 'aapfu0939f' },
      rows: [a, b, c, d],
      primary: b.key,
    };
    const p = problemsOf(form, [{ id: 7, name: 'Rao Exports', gst: '29AAACR5055K1Z3' }]);
    expect(p.rows[a.key].text).toBe('Last character should be V.');
    expect(p.rows[b.key]).toEqual({ text: 'Already in Quorvane as Rao Exports.', switchTo: { id: 7, name: 'Rao Exports' } });
    expect(p.rows[c.key].text).toBe('Listed twice.');
    expect(p.rows[d.key].text).toBe('Enter a valid 15-character GSTIN.');
    // A lower-case PAN of the right shape passes the format check; it differs from the main GSTIN's.
    expect(p.pan).toEqual({
      text: 'Main GSTIN carries PAN AAACR5055K.',
      fix: { label: 'Use AAACR5055K', field: 'pan', value: 'AAACR5055K' },
    });
    expect(p.state).toBeNull();
    expect(p.blocking).toBe(5);

    const elsewhere = problemsOf({ ...form, rows: [b], fields: { ...form.fields, state: 'maharashtra', pan: 'AAACR5055K' } }, []);
    expect(elsewhere.state).toEqual({
      text: 'Main GSTIN is in Karnataka.',
      fix: { label: 'Use Karnataka', field: 'state', value: 'karnataka' },
    });

    const noMain = problemsOf(
      { ...form, rows: [{ ...b, include: false }, row('27AAPFU0939F1ZV')], fields: { ...form.fields, pan: '' } },
      [],
    );
    expect(noMain.rowsWide).toBe('Pick a main GSTIN.');
    expect(problemsOf({ ...form, rows: [], fields: { ...form.fields, name: ' ', pan: 'ABC' } }, [])).toMatchObject({
      nameBlank: true,
      pan: null,
      panFormat: 'Format: ABCDE1234F.',
      blocking: 1,
    });
    // A PAN both unlike the main GSTIN's and of the wrong shape has both problems.
    expect(problemsOf({ ...form, rows: [b], fields: { ...form.fields, pan: 'ABC' } }, [])).toMatchObject({
      pan: { text: 'Main GSTIN carries PAN AAACR5055K.' },
      panFormat: 'Format: ABCDE1234F.',
      blocking: 2,
    });
  });

  test('the request: trimmed texts, the state by code and name, ticked rows only, and where each value came from', () => {
    const seed = seedFromProfile(PROFILE);
    const form: CompanyForm = { ...seed.form, fields: { ...seed.form.fields, website: ' sharma.test ' } };
    expect(requestOf(form, seed)).toEqual({
      name: 'Sharma Textiles FY26',
      legal_name: 'Sharma Textiles LLP',
      pan: 'AAPFU0939F',
      constitution: null,
      taxpayer_type: 'Regular',
      state_name: 'Maharashtra',
      registration_date: '2017-07-01',
      email: 'accounts@sharma.test',
      phone_number: '9800000001',
      website: 'sharma.test',
      address_1: '12 Mill Road',
      address_2: 'Bhiwandi',
      city: 'Thane',
      state: 'maharashtra',
      postal_code: '421302',
      country: 'India',
      gsts: [{ gst_number: '27AAPFU0939F1ZV', is_primary: true, registration_date: '2017-07-01' }],
      value_sources: {
        name: 'tally',
        legal_name: 'tally',
        pan: 'worked_out',
        address_1: 'tally',
        address_2: 'tally',
        city: 'tally',
        state: 'tally',
        postal_code: 'tally',
        email: 'tally',
        phone_number: 'tally',
        website: 'typed',
        gst: 'tally',
        taxpayer_type: 'tally',
        registration_date: 'tally',
        state_name: 'tally',
      },
    });
  });

  test("Tally's year note only for a year that does not start on 1 April", () => {
    const fmt = (iso: string) => `<${iso}>`;
    expect(yearNote('2026-01-01', fmt)).toBe("Tally's year starts <2026-01-01>; Quorvane's runs April to March.");
    expect(yearNote('2025-04-01', fmt)).toBeNull();
    expect(yearNote(null, fmt)).toBeNull();
  });
});
