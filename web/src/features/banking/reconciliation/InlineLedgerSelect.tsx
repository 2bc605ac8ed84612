// The ledger select in an unmatched line's row: the suggested ledger (or a prompt) until opened,
// then the suggestion to use at once, booking to a customer or supplier on account, and the
// company's ledgers less the bank's own. A pick is sent at once; the row spins until it answers.
import { useRef, useState } from 'react';
import { Button, Spinner } from '../../../shared/ui/controls';
import { Menu } from '../../../shared/ui/overlays';
import type { LedgerOption } from '../core/bankingApi';
import { useCompanyCan } from '../core/bankingAccess';
import {
  BookToPartyRow,
  CreateLedgerRow,
  LedgerOptionList,
  NewLedgerForm,
  PartyListPanel,
  useAssignableLedgers,
  RECEIVABLES_NOTE,
  canOfferCreate,
  inlineSelectWords,
  ledgerSuggestion,
  partyKindFor,
  type PartyKind,
  type PickedParty,
} from '../ledgers';
import { lineDirection, type BankReconciliationEntry } from '../core/reconciliationDisplay';

export interface InlineLedgerSelectProps {
  line: BankReconciliationEntry;
  /** The bank account's own ledger: never a place to book its own line. */
  bankLedgerId: number | null;
  /** An assignment of this line is on the wire. */
  busy: boolean;
  /** Another action of this line is on the wire. */
  disabled?: boolean;
  onAssign: (ledger: { id: number; name: string }) => void;
  onBookParty: (party: PickedParty) => void;
  /** Opens the page's create-ledger drawer with the typed name; without it the panel makes the
   *  ledger itself and assigns it. */
  onCreateRequest?: (typed: string) => void;
}

export function InlineLedgerSelect({
  line,
  bankLedgerId,
  busy,
  disabled,
  onAssign,
  onBookParty,
  onCreateRequest,
}: InlineLedgerSelectProps) {
  const list = useAssignableLedgers(bankLedgerId);
  const mayCreate = useCompanyCan('accounts', 'create');
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState('');
  const [partyKind, setPartyKind] = useState<PartyKind | null>(null);
  const [creating, setCreating] = useState<string | null>(null);
  const anchor = useRef<HTMLButtonElement>(null);
  const suggestion = ledgerSuggestion(line.suggested_ledger, bankLedgerId);
  const words = inlineSelectWords(suggestion);
  const kind = partyKindFor(lineDirection(line));
  const loaded = !list.loading && !list.error;
  const offerCreate = canOfferCreate({ allowCreate: true, mayCreate, loaded: !list.loading, failed: !!list.error });
  const close = () => {
    setOpen(false);
    setTyped('');
    setPartyKind(null);
    setCreating(null);
  };
  const assign = (l: { id: number; name: string }) => {
    close();
    onAssign({ id: l.id, name: l.name });
  };
  const create = () => {
    const name = typed.trim();
    if (onCreateRequest) {
      close();
      onCreateRequest(name);
    } else setCreating(name);
  };

  let panel;
  if (creating !== null)
    panel = (
      <div className="p-2">
        <NewLedgerForm
          initialName={creating}
          onCancel={() => setCreating(null)}
          onCreated={(l: LedgerOption) => {
            list.add(l);
            assign(l);
          }}
        />
      </div>
    );
  else if (partyKind)
    panel = (
      <PartyListPanel
        kind={partyKind}
        onBack={() => setPartyKind(null)}
        onPick={(p) => {
          close();
          onBookParty(p);
        }}
      />
    );
  else
    panel = (
      <div className="flex flex-col">
        {loaded && <BookToPartyRow kind={kind} onClick={() => setPartyKind(kind)} />}
        {suggestion && (
          <div role="group" aria-label="Suggested ledger" className="flex flex-col gap-1 border-t border-[#EEEEEE] px-3 py-2 text-body-sm">
            <div className="flex items-center gap-2">
              <span className="rounded bg-[#EEF1F6] px-1 text-body-xs">{suggestion.source}</span>
              {suggestion.reason && <span className="min-w-0 flex-1 truncate text-body-xs text-ink-muted">{suggestion.reason}</span>}
            </div>
            <Button size="sm" variant="secondary" onClick={() => assign(suggestion)}>
              Use {suggestion.name}
            </Button>
          </div>
        )}
        <input
          autoFocus
          type="search"
          aria-label="Search ledgers"
          placeholder={words.searchPlaceholder}
          className="mx-3 my-2 rounded border border-[#D0D5DD] px-2 py-1.5 text-body-sm"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
        <LedgerOptionList list={list} typed={typed} onPick={assign} />
        {list.error && (
          <Button size="sm" variant="ghost" aria-label="Retry loading the ledgers" onClick={list.reload}>
            Retry
          </Button>
        )}
        {offerCreate && <CreateLedgerRow typed={typed} onClick={create} />}
        <p className="border-t border-[#EEEEEE] px-3 py-2 text-body-xs text-ink-muted">{RECEIVABLES_NOTE}</p>
      </div>
    );

  return (
    // The panel sits in a portal, but its clicks still bubble to the row, which would open the
    // line's resolve panel under it.
    <div className="min-w-0" onClick={(e) => e.stopPropagation()}>
      <button
        ref={anchor}
        type="button"
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-label={words.ariaLabel}
        disabled={busy || disabled}
        className="flex w-full min-w-0 items-center gap-1 rounded border border-[#D0D5DD] px-2 py-1 text-left text-body-sm disabled:opacity-60"
        onClick={() => (open ? close() : setOpen(true))}
      >
        <span className={`min-w-0 flex-1 truncate ${suggestion ? 'font-semibold text-ink' : 'text-ink-muted'}`}>{words.text}</span>
        {suggestion?.source === 'Rule' && (
          <span className="shrink-0 text-body-xs text-qx-navy" title="Suggested by a matching rule" aria-hidden="true">
            ⚑
          </span>
        )}
        {suggestion?.percent != null && (
          <span
            className={`shrink-0 rounded px-1 text-body-xs tabular-nums ${
              suggestion.tone === 'green' ? 'bg-green-50 text-green-700' : 'bg-[#EEF1F6] text-[#2b4c9b]'
            }`}
          >
            {suggestion.percent}%
          </span>
        )}
        {busy ? <Spinner size="sm" className="shrink-0" /> : <span aria-hidden="true">▾</span>}
      </button>
      <Menu open={open} onClose={close} anchor={anchor} role="dialog" label="Ledger for this line" minWidth={320}>
        {panel}
      </Menu>
    </div>
  );
}
