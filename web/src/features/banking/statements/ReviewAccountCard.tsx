// The review's account card: which bank account a statement belongs to, put right before
// anything reaches the books. A new or unread account is a draft that can be fixed; an existing
// one is read only, its number reopened when the reader may have misread it; any statement can be
// attached by hand to an account already kept. Every write answers the refreshed details.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Select } from '../../../shared/ui/select';
import { bankingToast as toast } from '../core/bankingToast';
import { bankingErrorMessage, isCancelled } from '../core/bankingClient';
import { fetchActiveBankAccounts, updateStatement, type BankDetailItem } from '../core/bankingApi';
import { formatDay, money } from '../core/bankingFormat';
import { bankingNavigate } from '../core/bankingNav';
import { BankLogo } from '../core/bankLogos';
import { StatementNotice } from './StatementBits';
import {
  ACCOUNT_TYPES,
  accountCase,
  accountFour,
  attachable,
  draftChanges,
  draftOf,
  existingNotice,
  isMasked,
  keptLabel,
  matchHint,
  movedText,
  statementFour,
  type AccountDraft,
  type DraftField,
} from './reviewAccount';
import { accountLabel, type BankStatementItem } from '../core/statementStatus';

const INPUT = 'w-full rounded border px-2 py-1.5 text-body-sm';
const HINT_TONE = { warn: 'text-amber-700', ok: 'text-green-700', info: 'text-ink-muted' } as const;

export function ReviewAccountCard({
  statement: s,
  editable,
  currency,
  loading,
  onDetails,
  onUnsaved,
}: {
  statement: BankStatementItem;
  editable: boolean;
  currency: string;
  loading: boolean;
  onDetails: (d: BankStatementItem) => void;
  onUnsaved: (unsaved: boolean) => void;
}) {
  const original = useMemo(() => draftOf(s), [s]);
  const [draft, setDraft] = useState<AccountDraft>(original);
  const [correcting, setCorrecting] = useState(false);
  const [attaching, setAttaching] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState<'save' | 'unpin' | 'attach' | null>(null);
  const [accounts, setAccounts] = useState<BankDetailItem[] | null>(null);
  const [accountsError, setAccountsError] = useState<string | null>(null);
  const [accountsAsk, setAccountsAsk] = useState(0);

  const kind = accountCase(s);
  const draftEditable = editable && kind !== 'existing';
  const numberEditable = draftEditable || (editable && correcting);
  const changes = draftChanges(draft, original);
  const changed = Object.keys(changes).length > 0;
  const unsaved = numberEditable && changed;

  // Another statement starts afresh; a refresh of this one replaces the draft only when nothing
  // is being typed.
  const shownId = useRef(s.id);
  const lastOriginal = useRef(original);
  useEffect(() => {
    if (shownId.current !== s.id) {
      shownId.current = s.id;
      lastOriginal.current = original;
      setDraft(original);
      setCorrecting(false);
      setAttaching(false);
      setFailure(null);
      return;
    }
    setDraft((d) => (Object.keys(draftChanges(d, lastOriginal.current)).length ? d : original));
    lastOriginal.current = original;
  }, [s.id, original]);

  useEffect(() => onUnsaved(unsaved), [unsaved, onUnsaved]);
  useEffect(() => () => onUnsaved(false), [onUnsaved]);

  const wantAccounts = (editable && draftEditable) || correcting || attaching;
  useEffect(() => {
    if (!wantAccounts || accounts) return;
    let live = true;
    fetchActiveBankAccounts().then(
      (list) => live && (setAccounts(list), setAccountsError(null)),
      (e) => live && !isCancelled(e) && setAccountsError(bankingErrorMessage(e, 'Could not load your bank accounts.')),
    );
    return () => {
      live = false;
    };
  }, [wantAccounts, accounts, accountsAsk]);

  const settle = (answer: BankStatementItem) => {
    const moved = movedText(s, answer);
    setDraft(draftOf(answer));
    lastOriginal.current = draftOf(answer);
    setCorrecting(false);
    setAttaching(false);
    setFailure(null);
    onDetails(answer);
    if (moved) toast.info(moved);
  };

  const write = async (which: 'save' | 'unpin' | 'attach', body: Record<string, unknown>, fallback: string) => {
    setBusy(which);
    setFailure(null);
    try {
      settle(await updateStatement(s.id, body));
    } catch (e) {
      if (!isCancelled(e)) setFailure(bankingErrorMessage(e, fallback));
    } finally {
      setBusy(null);
    }
  };
  const save = () => void write('save', changes, 'Could not save the account details.');
  const unpin = () => void write('unpin', { bank_detail_id: '' }, 'Could not unpin this account.');
  const attach = (id: number) => void write('attach', { bank_detail_id: id }, 'Could not attach this statement to that account.');
  const undo = () => {
    setDraft(original);
    setFailure(null);
    setCorrecting(false);
  };

  const set = (f: DraftField, v: string) => setDraft((d) => ({ ...d, [f]: f === 'ifsc' ? v.toUpperCase() : v }));
  const missing = new Set(s.details_missing ?? []);
  const a = s.account;
  const reviewable = s.status === 'pending_review' || s.status === 'duplicate';
  const buttons = editable && !correcting && !attaching;
  const hint = numberEditable ? matchHint(draft, s, accounts) : null;
  const bankShown = draftEditable ? draft.bank_name.trim() : (a?.bank_name ?? '');
  const holder = draftEditable ? draft.account_holder_name.trim() : (a?.account_holder_name ?? '');
  const closing =
    s.closing_balance == null || missing.has('closing_balance')
      ? 'Could not read'
      : `${money(currency, s.closing_balance)}${s.closing_balance_source === 'last_line' ? ' from the last line' : ''}`;

  const notice = (() => {
    if (!reviewable) return null;
    if (kind === 'unread')
      return (
        <StatementNotice
          tone="warn"
          title={a?.bank_name?.trim() ? 'No account number on this statement' : 'No account details on this statement'}
          body="Enter the account's details below to add it as a new bank account, or attach the statement to an account already in Quorvane."
          action={
            buttons && (
              <Button size="sm" variant="secondary" onClick={() => setAttaching(true)}>
                Attach to an existing account
              </Button>
            )
          }
        />
      );
    if (kind === 'new')
      return (
        <StatementNotice
          tone="info"
          title="New bank account"
          body={
            isMasked(a?.account_number)
              ? `The statement shows the number as ${a?.account_number}, and no account in Quorvane matches it. Enter the full number, or attach the statement to the account it belongs to.`
              : `No account in Quorvane has the number ${a?.account_number}. Adding this statement creates ${accountLabel(a)}. Check the details below first; anything misread can be fixed.`
          }
          action={
            buttons && (
              <Button size="sm" variant="secondary" onClick={() => setAttaching(true)}>
                Attach to an existing account instead
              </Button>
            )
          }
        />
      );
    return (
      <StatementNotice
        tone="ok"
        title={a?.pinned ? 'Attached to an existing bank account' : 'Existing bank account'}
        body={existingNotice(s)}
        action={
          buttons && (
            <div className="flex shrink-0 flex-col gap-1">
              <Button size="sm" variant="secondary" onClick={() => setCorrecting(true)}>
                Correct the number
              </Button>
              {a?.pinned ? (
                <Button size="sm" variant="ghost" loading={busy === 'unpin'} onClick={unpin}>
                  Unpin
                </Button>
              ) : (
                <Button size="sm" variant="ghost" onClick={() => setAttaching(true)}>
                  Attach to a different account
                </Button>
              )}
            </div>
          )
        }
      />
    );
  })();

  const field = (f: DraftField, label: string, extra: { placeholder?: string; wide?: boolean; numeric?: boolean } = {}) => {
    const miss = missing.has(f);
    const empty = !draft[f].trim();
    return (
      <label key={f} className={`flex min-w-0 flex-col gap-1 text-body-xs text-ink-muted ${extra.wide ? 'col-span-2' : ''}`}>
        <span>
          {label}
          {miss && <span className="ml-2 text-amber-700">Could not read</span>}
        </span>
        <input
          aria-label={label}
          className={`${INPUT} ${miss && empty ? 'border-amber-500 bg-amber-50' : 'border-[#D0D5DD]'}`}
          value={draft[f]}
          inputMode={extra.numeric ? 'decimal' : undefined}
          placeholder={miss ? 'Not found on the statement' : extra.placeholder}
          onChange={(e) => set(f, e.target.value)}
        />
      </label>
    );
  };

  const saveRow = (changed || correcting) && (
    <div className="mt-3 flex flex-wrap items-center justify-end gap-2">
      {failure && (
        <p role="alert" className="mr-auto text-body-sm text-red-700">
          {failure}
        </p>
      )}
      <Button size="sm" variant="secondary" onClick={undo}>
        {correcting ? 'Cancel' : 'Undo changes'}
      </Button>
      <Button size="sm" disabled={!changed} loading={busy === 'save'} onClick={save}>
        {correcting ? 'Save and match again' : 'Save details'}
      </Button>
    </div>
  );
  const hintLine = hint && <p className={`mt-2 text-body-sm ${HINT_TONE[hint.tone]}`}>{hint.text}</p>;

  return (
    <section aria-label="Account" className="mb-3 flex flex-col gap-3 rounded-md border border-[#EEEEEE] p-4">
      <div className="flex min-w-0 items-start gap-3">
        <BankLogo name={bankShown || a?.bank_name} ifsc={draftEditable ? draft.ifsc : a?.ifsc} size={36} />
        <div className="min-w-0 flex-1">
          <div className="flex min-w-0 flex-wrap items-center gap-2">
            {numberEditable ? (
              <>
                <span className="text-body-md font-semibold text-qx-navy">{bankShown || 'Bank account'}</span>
                <input
                  aria-label="Account number in the heading"
                  className="w-52 max-w-full rounded border border-[#D0D5DD] px-2 py-1 text-body-sm font-semibold"
                  placeholder="Account number"
                  value={draft.account_number}
                  onChange={(e) => set('account_number', e.target.value)}
                />
              </>
            ) : (
              <h2 className="truncate text-body-md font-semibold text-qx-navy">{accountLabel(a)}</h2>
            )}
            <span
              className="rounded bg-[#EEF1F6] px-2 py-0.5 text-body-xs text-qx-navy"
              title={
                kind === 'unread'
                  ? 'The reader found no account number on this statement.'
                  : kind === 'new'
                    ? 'No account in Quorvane has this number yet. Adding the statement creates it.'
                    : undefined
              }
            >
              {kind === 'unread' ? 'Not read' : kind === 'new' ? 'New' : 'In Quorvane'}
            </span>
            {a?.pinned && <span className="rounded bg-[#EEF1F6] px-2 py-0.5 text-body-xs text-qx-navy">Attached by hand</span>}
          </div>
          <div className="truncate text-body-sm text-ink-muted">
            {holder || (kind === 'existing' ? 'Already in Quorvane' : 'Read from the statement')}
          </div>
        </div>
      </div>

      {!loading && notice}
      {failure && !attaching && !(changed || correcting) && (
        <p role="alert" className="text-body-sm text-red-700">
          {failure}
        </p>
      )}

      {attaching && (
        <AttachPicker
          statement={s}
          accounts={accounts}
          error={accountsError}
          busy={busy === 'attach'}
          onRetry={() => {
            setAccountsError(null);
            setAccounts(null);
            setAccountsAsk((n) => n + 1);
          }}
          onPick={attach}
          onCancel={() => setAttaching(false)}
        />
      )}
      {attaching && failure && (
        <p role="alert" className="text-body-sm text-red-700">
          {failure}
        </p>
      )}

      {loading ? (
        <dl className="grid grid-cols-2 gap-3 md:grid-cols-3" aria-busy="true">
          {['Bank', 'Account number', 'IFSC', 'Branch', 'Account type', 'Account holder'].map((l) => (
            <Fact key={l} label={l} value="…" />
          ))}
        </dl>
      ) : draftEditable ? (
        <div>
          <div className="grid grid-cols-2 gap-3 md:grid-cols-3">
            {field('account_number', 'Account number')}
            {field('ifsc', 'IFSC', { placeholder: 'e.g. HDFC0001234' })}
            {field('bank_name', 'Bank name')}
            {field('branch', 'Branch')}
            {field('account_holder_name', 'Account holder')}
            <div className="flex min-w-0 flex-col gap-1 text-body-xs text-ink-muted">
              <span>
                Account type
                {missing.has('account_type') && <span className="ml-2 text-amber-700">Could not read</span>}
              </span>
              <Select
                field
                aria-label="Account type"
                placeholder={missing.has('account_type') ? 'Not found on the statement' : 'Pick a type'}
                value={draft.account_type || null}
                options={ACCOUNT_TYPES.map((t) => ({ value: t, label: t }))}
                onChange={(v) => set('account_type', String(v))}
              />
            </div>
            {field('opening_balance', s.period?.start ? `Opening balance on ${formatDay(s.period.start)}` : 'Opening balance', {
              numeric: true,
            })}
            <Fact label="Closing balance" value={closing} />
          </div>
          {hintLine}
          {saveRow}
        </div>
      ) : (
        <div>
          {correcting && (
            <div className="mb-3 grid grid-cols-2 gap-3">
              {field('account_number', 'Account number')}
              {field('ifsc', 'IFSC', { placeholder: 'e.g. HDFC0001234' })}
            </div>
          )}
          {correcting && hintLine}
          {correcting && saveRow}
          <dl className="grid grid-cols-2 gap-3 md:grid-cols-3">
            <Fact label="Bank" value={s.existing_account?.bank_name || a?.bank_name || '-'} />
            <Fact label="Account number" value={s.existing_account?.account_number || a?.account_number || '-'} />
            <Fact label="IFSC" value={s.existing_account?.ifsc || a?.ifsc || '-'} />
            <Fact label="Branch" value={s.existing_account?.branch || a?.branch || '-'} />
            <Fact label="Account type" value={s.existing_account?.account_type || a?.account_type || '-'} />
            <Fact label="Account holder" value={a?.account_holder_name || '-'} />
            {s.existing_account && (
              <Fact
                label="Statements imported"
                value={`${s.existing_account.statements_count ?? 0}${
                  s.existing_account.last_period_end ? `, the last up to ${formatDay(s.existing_account.last_period_end)}` : ''
                }`}
              />
            )}
            <Fact label="Closing balance" value={closing} />
          </dl>
          {kind === 'existing' && (
            <button type="button" className="mt-2 text-body-sm text-qx-navy underline" onClick={() => bankingNavigate('/bank-accounts')}>
              Edit on Bank Accounts
            </button>
          )}
        </div>
      )}
    </section>
  );
}

function Fact({ label, value }: { label: string; value: string }) {
  return (
    <div className="min-w-0">
      <dt className="text-body-xs text-ink-muted">{label}</dt>
      <dd className="truncate text-body-sm font-medium" title={value}>
        {value}
      </dd>
    </div>
  );
}

function AttachPicker({
  statement,
  accounts,
  error,
  busy,
  onRetry,
  onPick,
  onCancel,
}: {
  statement: BankStatementItem;
  accounts: BankDetailItem[] | null;
  error: string | null;
  busy: boolean;
  onRetry: () => void;
  onPick: (id: number) => void;
  onCancel: () => void;
}) {
  const four = statementFour(statement);
  const offered = accounts ? attachable(statement, accounts) : [];
  const placeholder = error
    ? "Couldn't load your accounts"
    : !accounts
      ? 'Loading accounts…'
      : offered.length === 0
        ? four
          ? `No account ends in ${four}`
          : 'No active bank account'
        : 'Pick a bank account';
  return (
    <div role="group" aria-label="Attach to an existing account" className="flex flex-col gap-2 rounded-md border border-[#D0D5DD] p-3">
      <div className="text-body-md font-semibold text-qx-navy">Attach to an existing account</div>
      <p className="text-body-sm text-ink-muted">
        {four
          ? `The accounts in Quorvane ending in ${four}, the last 4 digits on this statement.`
          : 'Nothing was read for the account, so any account can be picked. The statement takes its details.'}
      </p>
      <Select
        field
        searchable
        aria-label="Search bank or account number"
        placeholder={placeholder}
        disabled={!accounts || offered.length === 0 || busy}
        value={null}
        options={offered.map((a) => ({
          value: a.id,
          label: keptLabel(a),
          hint: [a.account_holder_name, a.account_number].filter(Boolean).join(' · ') || `••${accountFour(a)}`,
        }))}
        onChange={(v) => onPick(Number(v))}
      />
      {error && (
        <div className="flex items-center gap-2 text-body-sm text-red-700">
          {error}
          <Button size="sm" variant="secondary" onClick={onRetry}>
            Retry
          </Button>
        </div>
      )}
      {accounts && offered.length === 0 && four && (
        <p className="text-body-sm text-ink-muted">Correct the number if it was misread, or add the statement as a new account.</p>
      )}
      <div className="flex justify-end">
        <Button size="sm" variant="ghost" onClick={onCancel}>
          Cancel
        </Button>
      </div>
    </div>
  );
}
