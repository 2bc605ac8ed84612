// The review's account card, its pure part: the draft of a statement's account, what saving it
// sends, the server's account-matching rule (used here only as a preview while typing), the hint
// under the fields and what a save moved. The server decides every match.
import type { BankDetailItem } from '../core/bankingApi';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import { formatDay, plural } from '../core/bankingFormat';
import { accountLabel, type BankStatementItem } from '../core/statementStatus';

export const DRAFT_FIELDS = [
  'account_number',
  'ifsc',
  'bank_name',
  'branch',
  'account_holder_name',
  'account_type',
  'opening_balance',
] as const;
export type DraftField = (typeof DRAFT_FIELDS)[number];
export type AccountDraft = Record<DraftField, string>;

export const ACCOUNT_TYPES = ['Current', 'Savings', 'Overdraft'] as const;

export type AccountCase = 'existing' | 'new' | 'unread';

export function accountCase(s: Pick<BankStatementItem, 'account'>): AccountCase {
  if (s.account?.resolution === 'existing') return 'existing';
  return s.account?.account_number?.trim() ? 'new' : 'unread';
}

/** The draft as the statement reads now. */
export function draftOf(s: Pick<BankStatementItem, 'account' | 'opening_balance'>): AccountDraft {
  const a = s.account;
  const type = ACCOUNT_TYPES.find((t) => t.toLowerCase() === (a?.account_type ?? '').trim().toLowerCase()) ?? '';
  return {
    account_number: a?.account_number ?? '',
    ifsc: a?.ifsc ?? '',
    bank_name: a?.bank_name ?? '',
    branch: a?.branch ?? '',
    account_holder_name: a?.account_holder_name ?? '',
    account_type: type,
    opening_balance: s.opening_balance == null ? '' : String(s.opening_balance),
  };
}

/** The opening balance as sent: a number without its commas, null when emptied, and text that is
 *  not a number as typed, so that the server answers with its own sentence. */
export function openingBalanceValue(text: string): number | string | null {
  const t = text.trim().replace(/,/g, '');
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : text.trim();
}

/** The fields whose trimmed text differs from the statement's, as the save sends them. */
export function draftChanges(draft: AccountDraft, original: AccountDraft): Partial<Record<DraftField, string | number | null>> {
  const out: Partial<Record<DraftField, string | number | null>> = {};
  for (const f of DRAFT_FIELDS) {
    const now = draft[f].trim();
    const was = original[f].trim();
    if (f === 'opening_balance') {
      const a = openingBalanceValue(now);
      const b = openingBalanceValue(was);
      if (a !== b) out[f] = a;
    } else if (now !== was) out[f] = now;
  }
  return out;
}

/** "5020 0012-3456" and "50200012 3456" are one number. */
export const normaliseNumber = (n: string | null | undefined) => (n ?? '').toUpperCase().replace(/[^A-Z0-9]/g, '');
export const isMasked = (n: string | null | undefined) => /[Xx*•●·∙#]/.test(n ?? '');
const lastFourDigits = (n: string | null | undefined) => (n ?? '').replace(/\D/g, '').slice(-4);

/** The kept account saving would match, by the server's rule: oldest first; an exact number when
 *  it is not masked, else the last four digits with the same IFSC. */
export function matchAccount(number: string, ifsc: string, accounts: BankDetailItem[]): BankDetailItem | null {
  const wanted = normaliseNumber(number);
  if (!wanted) return null;
  const oldest = [...accounts].sort((a, b) => a.id - b.id);
  if (!isMasked(number)) {
    const equal = oldest.find((a) => normaliseNumber(a.account_number) === wanted);
    if (equal) return equal;
  }
  const four = lastFourDigits(number);
  const code = ifsc.trim().toUpperCase();
  if (four.length < 4 || !code) return null;
  return oldest.find((a) => lastFourDigits(a.account_number) === four && (a.ifsc ?? '').trim().toUpperCase() === code) ?? null;
}

/** A kept account's label as the Bank Accounts screen shows it. */
export const keptLabel = (a: BankDetailItem) => bankAccountDisplay(a).label;

export type Hint = { tone: 'warn' | 'ok' | 'info'; text: string } | null;

/** The hint under the number while it is typed; null when nothing differs from the statement. */
export function matchHint(
  draft: Pick<AccountDraft, 'account_number' | 'ifsc'>,
  s: Pick<BankStatementItem, 'account'>,
  accounts: BankDetailItem[] | null,
): Hint {
  const typed = normaliseNumber(draft.account_number);
  const code = draft.ifsc.trim().toUpperCase();
  if (typed === normaliseNumber(s.account?.account_number) && code === (s.account?.ifsc ?? '').trim().toUpperCase()) return null;
  if (!typed) return { tone: 'warn', text: 'A new account needs its number before the statement can be added.' };
  const match = accounts ? matchAccount(draft.account_number, draft.ifsc, accounts) : null;
  const now = s.account?.bank_detail_id ?? null;
  if (match && now != null && match.id === now) return { tone: 'ok', text: `Still ${keptLabel(match)}, the account it is matched to now.` };
  if (match)
    return {
      tone: 'ok',
      text: `Matches ${keptLabel(match)} in Quorvane. Saving attaches the statement to it, and its lines join that account.`,
    };
  if (!accounts) return { tone: 'info', text: 'Saving checks this number against your accounts in Quorvane.' };
  if (isMasked(draft.account_number))
    return {
      tone: 'warn',
      text: 'A masked number cannot start a new account, and none in Quorvane matches it. Enter the full number, or attach the statement to the account it belongs to.',
    };
  return {
    tone: 'info',
    text:
      accountCase(s) === 'existing'
        ? 'No account in Quorvane has this number. Saving makes this a new bank account, created when the statement is added.'
        : 'No account in Quorvane has this number. Saving keeps this a new bank account, created when the statement is added.',
  };
}

type Existing = NonNullable<BankStatementItem['existing_account']>;

/** "HDFC Bank ••5678" of the kept account, else the statement's account label. */
export function existingLabel(s: Pick<BankStatementItem, 'account' | 'existing_account'>): string {
  const e = s.existing_account;
  if (!e) return accountLabel(s.account);
  const n = (e.account_number ?? '').trim();
  return `${e.bank_name?.trim() || 'Bank account'}${n ? ` ••${n.slice(-4)}` : ''}`;
}

/** What a save, pin or unpin moved, or null when the account stayed where it was. */
export function movedText(
  before: Pick<BankStatementItem, 'account'>,
  after: Pick<BankStatementItem, 'account' | 'existing_account'>,
): string | null {
  const was = before.account?.resolution ?? null;
  const now = after.account?.resolution ?? null;
  if (was === now && (before.account?.bank_detail_id ?? null) === (after.account?.bank_detail_id ?? null)) return null;
  if (now === 'existing') {
    const label = existingLabel(after);
    return was === 'existing'
      ? `Now matched to ${label}, already in Quorvane. The lines join that account.`
      : `${label} is already in Quorvane. The lines join that account instead of a new one.`;
  }
  return 'No account in Quorvane has that number. Adding the statement creates a new bank account.';
}

/** The body of the existing-account notice. */
export function existingNotice(s: Pick<BankStatementItem, 'account' | 'existing_account'>): string {
  const e: Partial<Existing> = s.existing_account ?? {};
  const how = s.account?.pinned ? 'Attached by hand to' : 'The number matches';
  const since = e.added_on ? `, in Quorvane since ${formatDay(e.added_on)}` : ', already in Quorvane';
  const count = e.statements_count ?? 0;
  const history =
    count > 0 ? ` It has ${plural(count, 'statement')}${e.last_period_end ? `, the last up to ${formatDay(e.last_period_end)}` : ''}.` : '';
  return `${how} ${existingLabel(s)}${since}.${history} The lines join that account. Not this account? Correct the number the reader read, or attach the statement to the right one.`;
}

/** The last four digits an account is known by. */
export const accountFour = (a: Pick<BankDetailItem, 'account_number'> & { last4?: string | null }) =>
  (a.last4 ?? '').trim() || lastFourDigits(a.account_number);

/** The kept accounts a statement may be attached to: not the one it is matched to, and ending in
 *  the statement's four digits when it has them (the server refuses the rest). */
export function attachable(s: Pick<BankStatementItem, 'account'>, accounts: BankDetailItem[]): BankDetailItem[] {
  const four = lastFourDigits(s.account?.account_number) || (s.account?.last4 ?? '').replace(/\D/g, '');
  const now = s.account?.bank_detail_id ?? null;
  return accounts.filter((a) => a.id !== now && (four.length < 4 || accountFour(a) === four.slice(-4)));
}

export const statementFour = (s: Pick<BankStatementItem, 'account'>): string => {
  const four = lastFourDigits(s.account?.account_number) || (s.account?.last4 ?? '').replace(/\D/g, '');
  return four.length >= 4 ? four.slice(-4) : '';
};
