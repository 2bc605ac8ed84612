// The examples a blank rule can start from: each fills every field of the form, the rest blank.
import type { LedgerOption } from '../core/bankingApi';
import { NEW_RULE_VALUES, type RuleFormValues } from './matchingRules';

export interface RuleExample {
  button: string;
  values: Partial<RuleFormValues>;
  /** The ledger picked when the books have one by this name. */
  ledger?: string;
}

export const RULE_EXAMPLES: RuleExample[] = [
  { button: '✱ All debits → one ledger', values: { name: 'All debits', outcome: 'auto_assign', matchAll: true, direction: 'debit' } },
  { button: '✱ All credits → one ledger', values: { name: 'All credits', outcome: 'auto_assign', matchAll: true, direction: 'credit' } },
  {
    button: 'UPI receipt with invoice no.',
    values: { name: 'UPI receipts quoting an invoice', outcome: 'suggest', keywords: ['UPI*INV'], direction: 'credit' },
  },
  {
    button: 'Refund to a customer',
    values: { name: 'Refunds to customers', outcome: 'auto_assign', keywords: ['refund to'], direction: 'debit' },
  },
  {
    button: 'Refund from a vendor',
    values: { name: 'Refunds from vendors', outcome: 'auto_assign', keywords: ['refund'], direction: 'credit' },
  },
  {
    button: 'Bank charges',
    values: {
      name: 'Bank charges',
      outcome: 'auto_assign',
      keywords: ['charges', 'chgs', 'sms alert'],
      direction: 'debit',
      amountMax: '5000',
    },
    ledger: 'Bank Fees and Charges',
  },
];

const norm = (s: string) => s.trim().toLowerCase();

/** The form an example fills in, its ledger found by name (trimmed, any case) in the books. */
export function exampleValues(x: RuleExample, ledgers: readonly LedgerOption[]): RuleFormValues {
  const ledger = x.ledger ? ledgers.find((l) => norm(l.name) === norm(x.ledger as string)) : undefined;
  return { ...NEW_RULE_VALUES, ...x.values, ledgerId: ledger?.id ?? null };
}

export const sameValues = (a: RuleFormValues, b: RuleFormValues) => JSON.stringify(a) === JSON.stringify(b);
