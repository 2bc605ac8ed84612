import { describe, expect, it } from 'vitest';
import {
  cleanContacts,
  contactProblems,
  contactsBlock,
  deliveryEdit,
  deliveryIsBilling,
  deliverySameAsBilling,
  makePrimary,
  readContacts,
  readDelivery,
  removeContact,
  type ContactRow,
} from './clientParts';

const row = (over: Partial<ContactRow>): ContactRow => ({
  key: over.key ?? Math.random().toString(36),
  name: '',
  email: '',
  phone: '',
  designation: '',
  is_primary: false,
  ...over,
});

describe('client contacts', () => {
  it('read from a list or its JSON text; anything else is none', () => {
    const list = [{ name: 'Asha', email: 'asha@acme.in', phone_number: '9845010002', is_primary: true }];
    expect(readContacts(list).map(({ key: _, ...r }) => r)).toEqual([
      { name: 'Asha', email: 'asha@acme.in', phone: '9845010002', designation: '', is_primary: true },
    ]);
    expect(readContacts(JSON.stringify(list))).toHaveLength(1);
    expect(readContacts('not json')).toEqual([]);
    expect(readContacts({ name: 'x' })).toEqual([]);
    // A primary flag stored in any of its forms is the primary.
    for (const flag of ['true', 1, '1', 't'])
      expect(
        readContacts([{ name: 'A' }, { name: 'B', is_primary: flag }]).map((r) => r.is_primary),
        String(flag),
      ).toEqual([false, true]);
  });

  it.each([
    [
      'blank rows dropped, a nameless row under the client name, values trimmed',
      [row({ name: ' Asha ', email: ' a@b.in ' }), row({}), row({ phone: '9845010002' })],
      [
        { name: 'Asha', email: 'a@b.in', phone: '', designation: '', is_primary: true },
        { name: 'Acme Fabrics', email: '', phone: '9845010002', designation: '', is_primary: false },
      ],
    ],
    [
      'exactly one primary: the first marked one',
      [row({ name: 'A' }), row({ name: 'B', is_primary: true }), row({ name: 'C', is_primary: true })],
      ['A', 'B', 'C'].map((name) => ({ name, email: '', phone: '', designation: '', is_primary: name === 'B' })),
    ],
  ])('are cleaned before they are sent: %s', (_, rows, sent) => {
    expect(cleanContacts(rows, 'Acme Fabrics')).toEqual(sent);
  });

  it('keep a primary when the primary is removed, and move it when another is made primary', () => {
    const rows = [row({ key: 'a', name: 'A', is_primary: true }), row({ key: 'b', name: 'B' }), row({ key: 'c', name: 'C' })];
    expect(removeContact(rows, 'a').map((r) => [r.key, r.is_primary])).toEqual([
      ['b', true],
      ['c', false],
    ]);
    expect(removeContact(rows, 'b').map((r) => r.key)).toEqual(['a', 'c']);
    expect(makePrimary(rows, 'c').map((r) => r.is_primary)).toEqual([false, false, true]);
  });

  it('say when an e-mail or phone is already on an earlier contact, and Create waits for the first', () => {
    const rows = [
      row({ name: 'A', email: 'Asha@Acme.in', phone: '98450 10002' }),
      row({ name: 'B', email: 'bad-email' }),
      row({ name: 'C', email: ' asha@acme.in', phone: '+91 98450 10002' }),
      row({ name: 'D', phone: '+91' }),
    ];
    expect(contactProblems(rows)).toEqual([
      { email: '', phone: '' },
      { email: 'Enter a valid email address', phone: '' },
      { email: 'Already on contact 1', phone: 'Already on contact 1' },
      { email: '', phone: '' },
    ]);
    expect(contactsBlock(rows)).toBe('Contact 2: Enter a valid email address');
    expect(contactsBlock([rows[0], rows[3]])).toBeNull();
  });
});

describe('the delivery address', () => {
  it('is the billing one while blank and not marked otherwise', () => {
    expect(deliveryIsBilling({})).toBe(true);
    expect(deliveryIsBilling({ shipping_address: null, delivery_same_as_billing: true })).toBe(true);
    expect(deliveryIsBilling({ delivery_same_as_billing: false })).toBe(false);
    expect(deliveryIsBilling({ shipping_address: '{"city":"Pune"}' })).toBe(false);
    expect(readDelivery('{"city":"Pune","postal_code":411001}')).toEqual({
      address_1: '',
      address_2: '',
      country: '',
      state: '',
      city: 'Pune',
      postal_code: '411001',
    });
  });

  it('is sent whole on every edit, as null when emptied; Yes sends true and no object', () => {
    const doc = { shipping_address: { city: 'Pune' } };
    expect(deliveryEdit(doc, 'postal_code', '411001')).toEqual({
      shipping_address: { address_1: '', address_2: '', country: '', state: '', city: 'Pune', postal_code: '411001' },
      delivery_same_as_billing: false,
    });
    expect(deliveryEdit(doc, 'city', ' ')).toEqual({ shipping_address: null, delivery_same_as_billing: false });
    expect(deliverySameAsBilling(true)).toEqual({ delivery_same_as_billing: true, shipping_address: null });
    expect(deliverySameAsBilling(false)).toEqual({ delivery_same_as_billing: false });
  });
});
