// The ledger picker every banking screen gives a line, a rule or an account its ledger with: the
// company's assignable ledgers searched by name, code or parent, the inline creation of a ledger
// under a group, and, on the reconciliation screens, booking to a supplier or customer on account.
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { Button } from '../../../shared/ui/controls';
import { Menu } from '../../../shared/ui/overlays';
import { ipc } from '../../../shared/lib/commands';
import { bankingCompanyId, bankingErrorMessage, isCancelled } from '../core/bankingClient';
import { assignableLedgersKey, assignableLedgersQuery, createLedger, type LedgerOption } from '../core/bankingApi';
import { useCompanyCan } from '../core/bankingAccess';
import { useBankingStore } from '../core/bankingStore';
import { LEDGER_GROUPS } from './createLedger';
import {
  RECEIVABLES_NOTE,
  canOfferCreate,
  chosenLabel,
  matchesLedger,
  partyEmptyText,
  partyFootnote,
  partyNoun,
  partyRowsOf,
  pickerLedgers,
  type PartyKind,
  type PickedParty,
} from './ledgerPicker';

export type { PartyKind, PickedParty };

const groupWord = (g: string | null) => (g ? g.charAt(0).toUpperCase() + g.slice(1) : '');

/** The company's assignable ledgers for one picker: one query per company shared by every picker
 *  (a failed read is not kept); `add` puts a just-made ledger in every picker's list at once and
 *  reads the list again in the background. */
export function useAssignableLedgers(leaveOut?: number | null, filter?: (l: LedgerOption) => boolean) {
  const qc = useQueryClient();
  const company = useBankingStore((s) => s.user?.company_id ?? null) ?? bankingCompanyId();
  const read = useQuery({ ...assignableLedgersQuery(company), enabled: company != null, staleTime: Infinity });
  const filterRef = useRef(filter);
  filterRef.current = filter;
  const all = read.data;
  const ledgers = useMemo(() => pickerLedgers(all ?? [], leaveOut, filterRef.current), [all, leaveOut]);
  const error = read.isError && !isCancelled(read.error) ? bankingErrorMessage(read.error, 'Could not load ledgers.') : null;
  return {
    ledgers,
    options: ledgers.map((l) => ({ value: String(l.id), label: l.name })),
    loading: company != null && read.isPending && !read.isError,
    error,
    add: (l: LedgerOption) => addAssignableLedger(qc, company, l),
    find: (id: number | null | undefined) => (id == null ? undefined : ledgers.find((x) => x.id === id)),
    // Retry asks the service again rather than reusing a good earlier answer.
    reload: () => void read.refetch(),
  };
}

/** A ledger just made: listed by every picker of the company at once, then the list is read
 *  again in the background so each shows the service's own answer. */
export function addAssignableLedger(qc: QueryClient, company: number | null, l: LedgerOption): void {
  const key = assignableLedgersKey(company);
  qc.setQueryData<LedgerOption[]>(key, (was) => (was && !was.some((x) => x.id === l.id) ? [...was, l] : was));
  void qc.invalidateQueries({ queryKey: key });
}

export function NewLedgerGroupSelect({ group, onChange, disabled }: { group: string; onChange: (g: string) => void; disabled?: boolean }) {
  return (
    <select
      aria-label="Under group"
      className="w-full rounded border border-[#D0D5DD] px-2 py-1.5 text-body-sm"
      value={group}
      disabled={disabled}
      onChange={(e) => onChange(e.target.value)}
    >
      {LEDGER_GROUPS.map((g) => (
        <option key={g.group} value={g.group}>
          {g.group} ({g.kind})
        </option>
      ))}
    </select>
  );
}

export function NewLedgerForm({
  initialName,
  onCreated,
  onCancel,
}: {
  initialName: string;
  onCreated: (l: LedgerOption) => void;
  onCancel: () => void;
}) {
  const [name, setName] = useState(initialName);
  const [group, setGroup] = useState('Indirect Expenses');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const save = async () => {
    const n = name.trim();
    if (!n) return setError('Name the ledger.');
    const g = LEDGER_GROUPS.find((x) => x.group === group) ?? LEDGER_GROUPS[2];
    setBusy(true);
    setError(null);
    try {
      onCreated(await createLedger(n, g.account_group, g.account_type));
    } catch (e) {
      setError(bankingErrorMessage(e, 'Could not create the ledger.'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div role="group" aria-label="New ledger" className="flex flex-col gap-2 rounded border border-[#D0D5DD] p-3">
      <strong className="text-body-sm text-qx-navy">New ledger</strong>
      <input
        autoFocus
        aria-label="Ledger name"
        placeholder="Ledger name"
        className="rounded border border-[#D0D5DD] px-2 py-1.5 text-body-sm"
        value={name}
        disabled={busy}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            void save();
          }
        }}
      />
      <label className="text-body-xs text-ink-muted">
        Under group
        <NewLedgerGroupSelect group={group} onChange={setGroup} disabled={busy} />
      </label>
      {error && (
        <p role="alert" className="text-body-xs text-red-700">
          {error}
        </p>
      )}
      <div className="flex justify-end gap-2">
        <Button size="sm" variant="secondary" disabled={busy} onClick={onCancel}>
          Cancel
        </Button>
        <Button size="sm" loading={busy} onClick={() => void save()}>
          Create ledger
        </Button>
      </div>
    </div>
  );
}

export function BookToPartyRow({ kind, onClick }: { kind: PartyKind; onClick: () => void }) {
  return (
    <button
      type="button"
      className="w-full px-3 py-2 text-left text-body-sm font-semibold text-qx-navy hover:bg-[#F8F9FB]"
      onClick={onClick}
    >
      Book to a {partyNoun(kind)}, on account
    </button>
  );
}

/** The list's last row: a new ledger, named by what was typed when anything was. */
export function CreateLedgerRow({ typed, onClick }: { typed: string; onClick: () => void }) {
  return (
    <button
      type="button"
      className="border-t border-[#EEEEEE] px-3 py-2 text-left text-body-sm font-semibold text-qx-navy hover:bg-[#F8F9FB]"
      onClick={onClick}
    >
      {typed.trim() ? `Create ledger "${typed.trim()}"` : 'Create ledger'}
    </button>
  );
}

/** The suppliers or customers a line can be booked to on account, searched 250 ms after typing. */
export function PartyListPanel({
  kind,
  onPick,
  onBack,
  backLabel = 'Back to ledgers',
}: {
  kind: PartyKind;
  onPick: (p: PickedParty) => void;
  onBack?: () => void;
  backLabel?: string;
}) {
  const company = useBankingStore((s) => s.user?.company_id ?? null) ?? bankingCompanyId();
  const [typed, setTyped] = useState('');
  const [term, setTerm] = useState('');
  useEffect(() => {
    const t = setTimeout(() => setTerm(typed.trim()), 250);
    return () => clearTimeout(t);
  }, [typed]);
  const lookup = useQuery({
    queryKey: ['banking-party', company, kind, term],
    queryFn: () => (kind === 'vendor' ? ipc.agentRefVendors(company as number, term) : ipc.agentRefClients(company as number, term)),
    enabled: company != null,
    retry: false,
    staleTime: 60_000,
  });
  const rows = partyRowsOf(kind, lookup.data?.data);
  const many = kind === 'vendor' ? 'suppliers' : 'customers';
  return (
    <div className="flex flex-col">
      {onBack && (
        <button type="button" className="px-3 py-2 text-left text-body-sm text-qx-navy hover:bg-[#F8F9FB]" onClick={onBack}>
          ‹ {backLabel}
        </button>
      )}
      <input
        autoFocus
        type="search"
        aria-label={`Search ${many}`}
        placeholder={`Search ${many}`}
        className="mx-3 my-2 rounded border border-[#D0D5DD] px-2 py-1.5 text-body-sm"
        value={typed}
        onChange={(e) => setTyped(e.target.value)}
      />
      <div role="listbox" aria-label={many.charAt(0).toUpperCase() + many.slice(1)} className="max-h-64 overflow-auto">
        {rows.map((r) => (
          <button
            key={r.id}
            type="button"
            role="option"
            aria-selected={false}
            className="flex w-full items-center justify-between gap-2 px-3 py-1.5 text-left text-body-sm hover:bg-[#F8F9FB]"
            onClick={() => onPick({ kind, id: r.id, name: r.name })}
          >
            <span className="truncate">{r.name}</span>
            {r.gstin && <span className="shrink-0 text-body-xs text-ink-muted">{r.gstin}</span>}
          </button>
        ))}
        {rows.length === 0 && !lookup.isFetching && company != null && (
          <p className="px-3 py-2 text-body-sm text-ink-muted">{partyEmptyText(kind, lookup.isError, term)}</p>
        )}
        {lookup.isFetching && rows.length === 0 && <p className="px-3 py-2 text-body-sm text-ink-muted">Loading {many}…</p>}
      </div>
      <p className="border-t border-[#EEEEEE] px-3 py-2 text-body-xs text-ink-muted">{partyFootnote(kind)}</p>
    </div>
  );
}

/** The searched ledgers of a picker's panel, with its loading, failure and empty words. */
export function LedgerOptionList({
  list,
  typed,
  value,
  onPick,
}: {
  list: { ledgers: LedgerOption[]; loading: boolean; error: string | null };
  typed: string;
  value?: number | null;
  onPick: (l: LedgerOption) => void;
}) {
  const matches = list.ledgers.filter((l) => matchesLedger(l, typed));
  return (
    <div role="listbox" aria-label="Ledgers" className="max-h-64 overflow-auto border-t border-[#EEEEEE]">
      {list.loading && <p className="px-3 py-2 text-body-sm text-ink-muted">Loading ledgers…</p>}
      {list.error && <p className="px-3 py-2 text-body-sm text-red-700">{list.error}</p>}
      {!list.loading &&
        !list.error &&
        matches.map((l) => (
          <button
            key={l.id}
            type="button"
            role="option"
            aria-selected={l.id === value}
            className={`flex w-full items-center justify-between gap-2 px-3 py-1.5 text-left text-body-sm hover:bg-[#F8F9FB] ${
              l.id === value ? 'font-semibold text-qx-navy' : ''
            }`}
            onClick={() => onPick(l)}
          >
            <span className="min-w-0 truncate">
              {l.name}
              {l.code ? <span className="ml-1 text-body-xs text-ink-muted">{l.code}</span> : null}
            </span>
            <span className="shrink-0 text-body-xs text-ink-muted">
              {[groupWord(l.account_group), l.parent_name].filter(Boolean).join(' · ')}
            </span>
          </button>
        ))}
      {!list.loading && !list.error && matches.length === 0 && (
        <p className="px-3 py-2 text-body-sm text-ink-muted">{typed.trim() ? 'No ledger matches.' : 'No ledgers yet.'}</p>
      )}
    </div>
  );
}

export interface LedgerPickerProps {
  value: number | null;
  onChange: (ledger: LedgerOption | null) => void;
  label?: string;
  hint?: string;
  placeholder?: string;
  ariaLabel?: string;
  /** A bank account's own ledger: never a place to book its own line. */
  leaveOut?: number | null;
  error?: string | null;
  disabled?: boolean;
  allowCreate?: boolean;
  filter?: (l: LedgerOption) => boolean;
  /** Shown as chosen when the ledger is not in the list (inactive, or not loaded yet). */
  fallbackLabel?: string | null;
  footnote?: string;
  /** Create in the caller's own drawer instead of inline, given the typed name. */
  onCreateRequest?: (name: string) => void;
  party?: { kinds: PartyKind[]; chosen: PickedParty | null; onPick: (p: PickedParty) => void };
}

export function LedgerPicker({
  value,
  onChange,
  label,
  hint,
  placeholder = 'Select ledger',
  ariaLabel,
  leaveOut,
  error,
  disabled,
  allowCreate = true,
  filter,
  fallbackLabel,
  footnote = RECEIVABLES_NOTE,
  onCreateRequest,
  party,
}: LedgerPickerProps) {
  const id = useId();
  const list = useAssignableLedgers(leaveOut, filter);
  const mayCreate = useCompanyCan('accounts', 'create');
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState('');
  const [partyKind, setPartyKind] = useState<PartyKind | null>(null);
  const [creating, setCreating] = useState<string | null>(null);
  const anchor = useRef<HTMLButtonElement>(null);
  const chosen = list.find(value);
  const shown = chosenLabel({ party: party?.chosen, ledger: chosen, value, fallbackLabel, placeholder });
  const offerCreate = canOfferCreate({ allowCreate, mayCreate, loaded: !list.loading, failed: !!list.error });
  const close = () => {
    setOpen(false);
    setTyped('');
    setPartyKind(null);
  };
  const create = () => {
    const name = typed.trim();
    close();
    if (onCreateRequest) onCreateRequest(name);
    else setCreating(name);
  };

  if (creating !== null)
    return (
      <NewLedgerForm
        initialName={creating}
        onCancel={() => setCreating(null)}
        onCreated={(l) => {
          list.add(l);
          setCreating(null);
          onChange(l);
        }}
      />
    );

  return (
    <div className="flex min-w-0 flex-col gap-1">
      {label && (
        <label htmlFor={id} className="text-body-sm font-semibold text-qx-navy">
          {label}
        </label>
      )}
      {hint && <span className="text-body-xs text-ink-muted">{hint}</span>}
      <button
        ref={anchor}
        id={id}
        type="button"
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-label={ariaLabel ? `${ariaLabel}: ${shown.text}` : undefined}
        disabled={disabled}
        className={`flex w-full items-center justify-between gap-2 rounded border px-2 py-1.5 text-left text-body-sm ${
          error || list.error ? 'border-red-400' : 'border-[#D0D5DD]'
        } ${shown.chosen ? 'text-ink' : 'text-ink-muted'} disabled:opacity-50`}
        onClick={() => (open ? close() : setOpen(true))}
      >
        <span className="truncate">{shown.text}</span>
        <span aria-hidden="true">▾</span>
      </button>
      {error ? (
        <span className="text-body-xs text-red-700">{error}</span>
      ) : (
        list.error && (
          <span className="flex items-center gap-2 text-body-xs text-red-700">
            {list.error}
            <Button size="sm" variant="ghost" aria-label="Retry loading the ledgers" onClick={list.reload}>
              Retry
            </Button>
          </span>
        )
      )}
      <Menu
        open={open}
        onClose={close}
        anchor={anchor}
        role="dialog"
        label={ariaLabel ?? label ?? 'Ledger'}
        minWidth={320}
        matchAnchorWidth
      >
        {partyKind ? (
          <PartyListPanel
            kind={partyKind}
            onBack={() => setPartyKind(null)}
            onPick={(p) => {
              party?.onPick(p);
              close();
            }}
          />
        ) : (
          <div className="flex flex-col">
            <input
              autoFocus
              type="search"
              aria-label="Search ledger, code or parent"
              placeholder="Search ledger, code or parent"
              className="mx-3 my-2 rounded border border-[#D0D5DD] px-2 py-1.5 text-body-sm"
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
            />
            {party?.kinds.map((k) => (
              <BookToPartyRow key={k} kind={k} onClick={() => setPartyKind(k)} />
            ))}
            <LedgerOptionList
              list={list}
              typed={typed}
              value={value}
              onPick={(l) => {
                onChange(l);
                close();
              }}
            />
            {value != null && (
              <button
                type="button"
                className="border-t border-[#EEEEEE] px-3 py-2 text-left text-body-sm text-ink-muted hover:bg-[#F8F9FB]"
                onClick={() => {
                  onChange(null);
                  close();
                }}
              >
                No ledger
              </button>
            )}
            {offerCreate && <CreateLedgerRow typed={typed} onClick={create} />}
            {footnote && <p className="border-t border-[#EEEEEE] px-3 py-2 text-body-xs text-ink-muted">{footnote}</p>}
          </div>
        )}
      </Menu>
    </div>
  );
}
