// The client form's contacts and delivery address, apart from the form: reading what the draft
// holds (a list or object, or the JSON text of one), the cleaned list that is sent, the problems
// that hold it back, and the delivery address as the one object the server keeps.
import type { Doc } from '../draftModel';
import { emailError, phoneDigits, phoneError } from '../draftChecks';
import { truthy } from './formKit';

export interface ContactRow {
  key: string;
  name: string;
  email: string;
  phone: string;
  designation: string;
  is_primary: boolean;
}

const str = (v: unknown) => (v === null || v === undefined ? '' : String(v));

function parsed(v: unknown): unknown {
  if (typeof v !== 'string') return v;
  try {
    return JSON.parse(v) as unknown;
  } catch {
    return null;
  }
}

let nextKey = 0;
export const newContactKey = () => `contact-${++nextKey}`;

export function blankContact(primary = false): ContactRow {
  return { key: newContactKey(), name: '', email: '', phone: '', designation: '', is_primary: primary };
}

/** The draft's contacts as rows of the form; anything that is not a list reads as none. */
export function readContacts(v: unknown): ContactRow[] {
  const list = parsed(v);
  if (!Array.isArray(list)) return [];
  return list
    .filter((c): c is Record<string, unknown> => !!c && typeof c === 'object')
    .map((c) => ({
      key: newContactKey(),
      name: str(c.name),
      email: str(c.email),
      phone: str(c.phone ?? c.phone_number),
      designation: str(c.designation),
      is_primary: truthy(c.is_primary),
    }));
}

const isBlank = (r: ContactRow) => !r.name.trim() && !r.email.trim() && !r.phone.trim() && !r.designation.trim();

/** The list that replaces the draft's contacts: blank rows dropped, a row without a name under the
 *  client's name, every value trimmed, exactly one primary (the first marked, else the first). */
export function cleanContacts(rows: ContactRow[], clientName: unknown): Array<Omit<ContactRow, 'key'>> {
  const kept = rows.filter((r) => !isBlank(r));
  const primary = Math.max(
    0,
    kept.findIndex((r) => r.is_primary),
  );
  return kept.map((r, i) => ({
    name: r.name.trim() || str(clientName).trim(),
    email: r.email.trim(),
    phone: r.phone.trim(),
    designation: r.designation.trim(),
    is_primary: i === primary,
  }));
}

/** Removing the primary makes the first remaining row primary. */
export function removeContact(rows: ContactRow[], key: string): ContactRow[] {
  const gone = rows.find((r) => r.key === key);
  const rest = rows.filter((r) => r.key !== key);
  if (gone?.is_primary && rest.length > 0 && !rest.some((r) => r.is_primary)) rest[0] = { ...rest[0], is_primary: true };
  return rest;
}

export function makePrimary(rows: ContactRow[], key: string): ContactRow[] {
  return rows.map((r) => ({ ...r, is_primary: r.key === key }));
}

/** Each row's problems by field: the e-mail and phone formats, and an e-mail or phone (its last
 *  ten digits) already on an earlier row. */
export function contactProblems(rows: ContactRow[]): Array<{ email: string; phone: string }> {
  const emails = new Map<string, number>();
  const phones = new Map<string, number>();
  return rows.map((r, i) => {
    const email = r.email.trim().toLowerCase();
    const phone = phoneDigits(r.phone).slice(-10);
    let emailProblem = emailError(r.email);
    let phoneProblem = phoneDigits(r.phone).length > 3 ? phoneError(r.phone) : '';
    if (!emailProblem && email) {
      const first = emails.get(email);
      if (first !== undefined) emailProblem = `Already on contact ${first + 1}`;
      else emails.set(email, i);
    }
    if (!phoneProblem && phoneDigits(r.phone).length > 3) {
      const first = phones.get(phone);
      if (first !== undefined) phoneProblem = `Already on contact ${first + 1}`;
      else phones.set(phone, i);
    }
    return { email: emailProblem, phone: phoneProblem };
  });
}

/** Why Create waits for the contacts: the first row with a problem, or null. */
export function contactsBlock(rows: ContactRow[]): string | null {
  const problems = contactProblems(rows);
  const at = problems.findIndex((p) => p.email || p.phone);
  if (at < 0) return null;
  return `Contact ${at + 1}: ${problems[at].email || problems[at].phone}`;
}

// The delivery address --------------------------------------------------------------------------

export const DELIVERY_KEYS = ['address_1', 'address_2', 'country', 'state', 'city', 'postal_code'] as const;
export type DeliveryAddress = Record<(typeof DELIVERY_KEYS)[number], string>;

export function readDelivery(v: unknown): DeliveryAddress {
  const o = parsed(v);
  const src = o && typeof o === 'object' && !Array.isArray(o) ? (o as Record<string, unknown>) : {};
  return Object.fromEntries(DELIVERY_KEYS.map((k) => [k, str(src[k])])) as DeliveryAddress;
}

const deliveryBlank = (a: DeliveryAddress) => DELIVERY_KEYS.every((k) => !a[k].trim());

/** The delivery address is the billing one while its object is blank and the flag is not false. */
export function deliveryIsBilling(doc: Doc): boolean {
  return deliveryBlank(readDelivery(doc.shipping_address)) && doc.delivery_same_as_billing !== false;
}

/** A delivery line typed: the whole object (or null when all blank), no longer the billing one. */
export function deliveryEdit(doc: Doc, key: (typeof DELIVERY_KEYS)[number], value: string): Doc {
  const next = { ...readDelivery(doc.shipping_address), [key]: value };
  return { shipping_address: deliveryBlank(next) ? null : next, delivery_same_as_billing: false };
}

export function deliverySameAsBilling(same: boolean): Doc {
  return same ? { delivery_same_as_billing: true, shipping_address: null } : { delivery_same_as_billing: false };
}
