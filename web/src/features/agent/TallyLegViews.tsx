// The Tally leg on screen: the state badge and control of a created record, the journal send
// dialog, the party ledger dialog, undo, the "Created from this file" section, and the
// confirmation shown before a journal entry draft is approved.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import type { DraftRow, JournalPlan, RecordTallyState } from '../../shared/lib/agentRecords';
import { ipc } from '../../shared/lib/commands';
import { date, foreign, rupees } from '../../shared/lib/format';
import { describeError } from '../../shared/lib/ipc';
import { toast } from '../../shared/lib/toast';
import { Badge, Button } from '../../shared/ui/controls';
import { InlineAlert, LoadingRegion, SkeletonText } from '../../shared/ui/feedback';
import { Dialog } from '../../shared/ui/overlays';
import { Select } from '../../shared/ui/select';
import { ONLY_INDIAN_STATES, resolvePlaceOfSupplyCode } from '../../shared/lib/gst';
import { normaliseLedgerName } from '../../shared/tally/tallyLeg';
import { refreshDraftsEverywhere } from './draftActions';
import { linesOf } from './draftModel';
import {
  BADGE,
  badgeWord,
  runSend,
  shownStateOf,
  useAnyTallyRun,
  useCreatedRecords,
  useLegGate,
  useLegOf,
  useTallyStates,
  type ShownState,
} from './legCore';
import { canUndo, TallyStepError, undoCreatedRecord, UNDO_WORDS } from './legSends';
import { matchLedgerName, planKey, pushKindOf, quotedNames, recordKey, rowNounOf, supportOf, titleOf } from './recordKinds';
import { journalNoun, paiseOf, type TallyLinePick } from './voucherMath';

const SEND_FALLBACK = 'Tally did not take it. Try again.';
const wording = (e: unknown, fallback: string) => describeError(e).message || fallback;

export function TallyStateBadge({ state }: { state: ShownState }) {
  return (
    <Badge tone={BADGE[state.state].tone} dot>
      {badgeWord(state)}
    </Badge>
  );
}

/** Tally's ledger names, read only while `enabled` (a dialog is open and Tally is ready). */
function useTallyLedgerNames(enabled: boolean) {
  const q = useQuery({
    queryKey: ['tally-ledgers'],
    queryFn: async () => (await ipc.tallyLedgers()).map((l) => l.name),
    enabled,
    staleTime: 60_000,
    retry: false,
  });
  return { names: q.data ?? null, refetch: q.refetch };
}

export function JournalSendDialog({
  open,
  onClose,
  companyId,
  uploadId,
  row,
  tallyReady,
  gateReason,
}: {
  open: boolean;
  onClose: () => void;
  companyId: number;
  uploadId: number | string;
  row: DraftRow;
  tallyReady: boolean;
  gateReason: string | null;
}) {
  const qc = useQueryClient();
  const entryId = row.created?.id ?? 0;
  const plan = useQuery({
    queryKey: planKey(companyId, entryId),
    queryFn: () => ipc.agentJournalPlan(companyId, entryId),
    enabled: open && entryId > 0 && Number.isFinite(companyId),
    staleTime: 0,
    retry: false,
  });
  const ledgers = useTallyLedgerNames(open && tallyReady);
  const [choice, setChoice] = useState<Record<number, string>>({});
  const [touched, setTouched] = useState<Set<number>>(new Set());
  const [missing, setMissing] = useState<Set<number>>(new Set());
  const [alert, setAlert] = useState<{ tone: 'error' | 'warning'; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const p: JournalPlan | undefined = plan.data;
  const names = ledgers.names;

  // Pre-match: an untouched line without a choice takes the plan's suggestion, else Tally's one
  // ledger of its party's (or account's) name. Nothing is guessed.
  useEffect(() => {
    if (!p) return;
    setChoice((c) => {
      const next = { ...c };
      for (const l of p.lines) {
        if (touched.has(l.index) || next[l.index]) continue;
        const m = l.suggested_ledger || (names ? matchLedgerName(l.party?.name || l.account_name, names) : null);
        if (m) next[l.index] = m;
      }
      return next;
    });
  }, [p, names, touched]);

  const unresolved = p ? p.lines.filter((l) => !(choice[l.index] ?? '').trim()).length : 0;
  const canSend = !!p && p.postable && p.balanced && unresolved === 0 && gateReason === null && !busy;
  const noun = journalNoun(row.voucher_type);

  const send = async () => {
    if (!p) return;
    setAlert(null);
    setMissing(new Set());
    setBusy(true);
    try {
      const r = await runSend(qc, companyId, uploadId, 'journal_entry', entryId, () =>
        ipc.agentPushJournal(companyId, {
          journalEntryId: entryId,
          lines: p.lines.map((l) => ({
            index: l.index,
            side: l.side,
            amountPaise: l.amount_paise,
            ledger: (choice[l.index] ?? '').trim(),
          })),
        }),
      );
      toast.success(
        r.outcome === 'imported'
          ? `${noun.charAt(0).toUpperCase()}${noun.slice(1)} sent to Tally.`
          : 'This journal entry is already in Tally. It is linked, and no new voucher was made.',
      );
      onClose();
    } catch (e) {
      const d = describeError(e);
      if (d.code === 'QX-AGENT-JOURNAL-LEDGER-MISSING') {
        const gone = new Set(quotedNames((e as { detail?: string }).detail ?? d.message).map(normaliseLedgerName));
        setMissing(new Set(p.lines.filter((l) => gone.has(normaliseLedgerName(choice[l.index] ?? ''))).map((l) => l.index)));
        void ledgers.refetch();
      } else if (d.code === 'QX-AGENT-JOURNAL-CHANGED') {
        setChoice({});
        setTouched(new Set());
        void plan.refetch();
      }
      setAlert({ tone: 'error', text: wording(e, SEND_FALLBACK) });
    } finally {
      setBusy(false);
    }
  };

  const post = async () => {
    setBusy(true);
    try {
      const r = await ipc.agentJournalPost(companyId, entryId);
      if (r.status === 'posted') {
        toast.success('Journal entry posted to your books.');
        setAlert(null);
      } else setAlert({ tone: 'warning', text: "It doesn't balance, so it stayed a draft." });
    } catch (e) {
      setAlert({ tone: 'error', text: wording(e, "Couldn't post this entry. Try again.") });
    } finally {
      setBusy(false);
      void plan.refetch();
      void qc.invalidateQueries({ queryKey: ['other-doc-tally', companyId, String(uploadId)] });
    }
  };

  const options = (names ?? []).map((n) => ({ value: n, label: n }));
  return (
    <Dialog
      open={open}
      onClose={onClose}
      busy={busy}
      size="lg"
      title={`Send ${noun} to Tally`}
      footer={
        <>
          {p?.postable && unresolved > 0 && (
            <span className="mr-auto text-body-sm text-ink-muted">
              {unresolved === 1 ? '1 line still needs a Tally ledger.' : `${unresolved} lines still need a Tally ledger.`}
            </span>
          )}
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" disabled={!canSend} loading={busy} title={gateReason ?? undefined} onClick={() => void send()}>
            Send to Tally
          </Button>
        </>
      }
    >
      {plan.isPending ? (
        <LoadingRegion label="Loading the journal entry">
          <SkeletonText lines={4} />
        </LoadingRegion>
      ) : plan.isError || !p ? (
        <InlineAlert message={wording(plan.error, "Couldn't read this journal entry. Try again.")} />
      ) : (
        <div className="flex flex-col gap-3">
          <p className="text-body-sm">
            <span className="font-semibold">{p.number || row.created?.slug || 'Journal entry'}</span> · {p.date ? date(p.date) : 'No date'}
            {p.narration ? ` · ${p.narration}` : ''}
          </p>
          {p.status === 'draft' && (
            <InlineAlert
              tone="info"
              message="This entry is a draft in Quorvane. Post it to your books before sending it to Tally."
              action={{ label: 'Post to books', onClick: () => void post() }}
            />
          )}
          {!p.postable && p.status !== 'draft' && p.refusal && <InlineAlert tone="warning" message={p.refusal} />}
          {alert && <InlineAlert tone={alert.tone} message={alert.text} />}
          <table className="w-full text-body-sm" aria-label="Journal lines for Tally">
            <thead>
              <tr className="border-b border-border text-left text-ink-muted">
                <th className="py-1 pr-2">Dr/Cr</th>
                <th className="py-1 pr-2">Quorvane account</th>
                <th className="py-1 pr-2 text-right">Amount</th>
                <th className="py-1">Tally ledger</th>
              </tr>
            </thead>
            <tbody>
              {p.lines.map((l) => {
                const c = choice[l.index] ?? '';
                const note = missing.has(l.index)
                  ? 'Not in Tally now. Choose another ledger.'
                  : l.remembered && c === l.suggested_ledger
                    ? 'Used last time for this account. Change it if this one differs.'
                    : !c.trim() && p.postable
                      ? names
                        ? 'No ledger of this name in Tally. Choose one, or create it.'
                        : 'Choose a ledger'
                      : null;
                return (
                  <tr key={l.index} className="border-b border-border align-top">
                    <td className="py-1.5 pr-2">
                      <Badge tone={l.side === 'debit' ? 'info' : 'neutral'}>{l.side === 'debit' ? 'Dr' : 'Cr'}</Badge>
                    </td>
                    <td className="py-1.5 pr-2">
                      {l.account_name}
                      {(l.party?.name || l.description) && (
                        <div className="text-caption text-ink-muted">{[l.party?.name, l.description].filter(Boolean).join(' · ')}</div>
                      )}
                    </td>
                    <td className="py-1.5 pr-2 text-right tabular-nums">{rupees(l.amount_paise / 100)}</td>
                    <td className="min-w-[220px] py-1.5">
                      <Select
                        aria-label={`Tally ledger for ${l.account_name}`}
                        field
                        searchable
                        options={c && !options.some((o) => o.value === c) ? [{ value: c, label: c }, ...options] : options}
                        value={c || null}
                        placeholder="Choose a ledger"
                        disabled={busy || !p.postable}
                        onChange={(v) => {
                          setTouched((t) => new Set(t).add(l.index));
                          setChoice((x) => ({ ...x, [l.index]: String(v) }));
                          setMissing((m) => {
                            const n = new Set(m);
                            n.delete(l.index);
                            return n;
                          });
                        }}
                      />
                      {note && <p className="mt-1 text-caption text-ink-muted">{note}</p>}
                    </td>
                  </tr>
                );
              })}
            </tbody>
            <tfoot>
              <tr>
                <td colSpan={4} className="pt-2 text-right text-body-sm">
                  Total debit {rupees(p.total_debit)} · Total credit {rupees(p.total_credit)}{' '}
                  <span className={p.balanced ? 'text-success' : 'text-danger'}>
                    {p.balanced ? 'Debit and credit match.' : "Debit and credit don't match, so this can't go to Tally."}
                  </span>
                </td>
              </tr>
            </tfoot>
          </table>
          {gateReason && <p className="text-caption text-ink-muted">{gateReason}</p>}
        </div>
      )}
    </Dialog>
  );
}

const MAIN_LEDGER: Record<string, string> = {
  purchase: 'Purchase',
  sales: 'Sales',
  credit_note: 'Sales Returns',
  debit_note: 'Purchase Return',
};

/** The ledger an invoice or note starts with: where this record was pushed before, else the one
 *  remembered for its party's GSTIN, else the kind's default. */
export function startingLedger(
  pushKind: string,
  createdId: number,
  gstin: string | null | undefined,
  pushed: Record<string, string>,
  byGstin: Record<string, string>,
): string {
  const before = (pushed[String(createdId)] ?? '').trim();
  if (before) return before;
  const remembered = gstin ? (byGstin[gstin.trim().toUpperCase()] ?? byGstin[gstin.trim()] ?? '').trim() : '';
  return remembered || MAIN_LEDGER[pushKind] || '';
}

export function InvoiceSendDialog({
  open,
  onClose,
  companyId,
  uploadId,
  row,
  tallyReady,
}: {
  open: boolean;
  onClose: () => void;
  companyId: number;
  uploadId: number | string;
  row: DraftRow;
  tallyReady: boolean;
}) {
  const qc = useQueryClient();
  const pushKind = pushKindOf(row.kind);
  const id = row.created?.id ?? 0;
  const pushed = useQuery({
    queryKey: ['uploads-pushed', companyId],
    queryFn: () => ipc.uploadsPushed(),
    enabled: open,
    staleTime: 0,
    retry: false,
  });
  const byGstin = useQuery({
    queryKey: ['vendor-ledgers', companyId],
    queryFn: () => ipc.uploadsVendorLedgers(),
    enabled: open,
    staleTime: 30_000,
    retry: false,
  });
  const ledgers = useTallyLedgerNames(open && tallyReady);
  const [picked, setPicked] = useState<string | null>(null);
  const [alert, setAlert] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  if (!pushKind || !row.created) return null;
  const known = pushed.data !== undefined && byGstin.data !== undefined;
  const start = known ? startingLedger(pushKind, id, row.party?.gstin, pushed.data ?? {}, byGstin.data ?? {}) : '';
  const ledger = (picked ?? start).trim();
  const title = titleOf(row);
  const send = async () => {
    setAlert(null);
    setBusy(true);
    try {
      const r = await runSend(qc, companyId, uploadId, row.kind, id, () => ipc.uploadsPushToTally(pushKind, String(id), ledger));
      toast.success(
        r.outcome === 'linked' || r.outcome === 'already_recorded'
          ? `${title} is already in Tally. It is linked, and no new voucher was made.`
          : `${title} is posted to Tally.`,
      );
      onClose();
    } catch (e) {
      setAlert(wording(e, SEND_FALLBACK));
    } finally {
      setBusy(false);
    }
  };
  const names = ledgers.names ?? [];
  const options = (ledger && !names.includes(ledger) ? [ledger, ...names] : names).map((n) => ({ value: n, label: n }));
  return (
    <Dialog
      open={open}
      onClose={onClose}
      busy={busy}
      size="md"
      title="Send to Tally"
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" disabled={!ledger || !tallyReady || busy} loading={busy} onClick={() => void send()}>
            Send to Tally
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-2 text-body-sm">
        {alert && <InlineAlert message={alert} />}
        <div className="flex justify-between gap-3">
          <span className="text-ink-muted">{rowNounOf(row)}</span>
          <span className="font-medium">{title}</span>
        </div>
        {row.party?.name && (
          <div className="flex justify-between gap-3">
            <span className="text-ink-muted">Party</span>
            <span>{row.party.name}</span>
          </div>
        )}
        {row.total_amount != null && (
          <div className="flex justify-between gap-3">
            <span className="text-ink-muted">Amount</span>
            <span className="tabular-nums">{rupees(row.total_amount)}</span>
          </div>
        )}
        <label className="mt-2 flex flex-col gap-1">
          <span className="font-medium">Post to ledger</span>
          <Select
            aria-label="Post to ledger"
            field
            searchable
            options={options}
            value={ledger || null}
            placeholder="Choose a ledger"
            disabled={busy}
            onChange={(v) => setPicked(String(v ?? ''))}
          />
          <span className="text-caption text-ink-muted">The Tally ledger the main amount posts to.</span>
        </label>
      </div>
    </Dialog>
  );
}

const STATE_OPTIONS = ONLY_INDIAN_STATES.map((o) => ({ value: o.name, label: o.name }));

/** A stored state (a name, a slug or a GST code) as the GST state list names it; empty when unknown. */
export function canonicalState(stored: string | null | undefined): string {
  const code = resolvePlaceOfSupplyCode(stored);
  return ONLY_INDIAN_STATES.find((o) => o.code === code)?.name ?? '';
}

export function PartyLedgerDialog({
  open,
  onClose,
  companyId,
  uploadId,
  row,
}: {
  open: boolean;
  onClose: () => void;
  companyId: number;
  uploadId: number | string;
  row: DraftRow;
}) {
  const qc = useQueryClient();
  const kind = row.kind === 'client' ? 'client' : 'vendor';
  const id = row.created?.id ?? 0;
  const preview = useQuery({
    queryKey: ['other-doc-party-preview', companyId, kind, id],
    queryFn: () => ipc.agentPartyPreview(companyId, kind, id),
    enabled: open && id > 0,
    staleTime: 0,
    retry: false,
  });
  const [fields, setFields] = useState({ state: '', address: '', pincode: '' });
  const [alert, setAlert] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const draft = preview.data?.draft;
  useEffect(() => {
    if (draft) setFields({ state: canonicalState(draft.state), address: draft.address ?? '', pincode: draft.pincode ?? '' });
  }, [draft]);
  const name = draft?.name || row.display_title || row.party?.name || 'this party';
  const create = async () => {
    if (!draft) return;
    setAlert(null);
    setBusy(true);
    try {
      const orNull = (s: string) => s.trim() || null;
      const r = await runSend(qc, companyId, uploadId, row.kind, id, () =>
        ipc.agentPushParty(companyId, kind, id, {
          ...draft,
          state: orNull(fields.state),
          address: orNull(fields.address),
          pincode: orNull(fields.pincode),
        }),
      );
      toast.success(r.outcome === 'already_there' ? `${r.ledger_name} was already in Tally.` : `${r.ledger_name} is in Tally.`);
      onClose();
    } catch (e) {
      setAlert(wording(e, SEND_FALLBACK));
    } finally {
      setBusy(false);
    }
  };
  const exists = preview.data?.exists_in_tally === true;
  const stateMissing = !!preview.data?.gaps.includes('state') && !fields.state;
  const fact = (label: string, v: string | null | undefined) => (
    <div key={label} className="flex justify-between gap-3 text-body-sm">
      <span className="text-ink-muted">{label}</span>
      <span>{(v ?? '').trim() || 'Not set'}</span>
    </div>
  );
  return (
    <Dialog
      open={open}
      onClose={onClose}
      busy={busy}
      title={`Create ${name} in Tally`}
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          {!exists && (
            <Button variant="primary" disabled={!draft || busy} loading={busy} onClick={() => void create()}>
              Create in Tally
            </Button>
          )}
        </>
      }
    >
      {preview.isPending ? (
        <LoadingRegion label="Loading the ledger">
          <SkeletonText lines={5} />
        </LoadingRegion>
      ) : preview.isError || !draft ? (
        <InlineAlert message={wording(preview.error, "Couldn't read this record. Try again.")} />
      ) : (
        <div className="flex flex-col gap-2">
          {exists && <InlineAlert tone="info" message={`A ledger called ${draft.name} is already in Tally.`} />}
          {alert && <InlineAlert message={alert} />}
          {fact('Name', draft.name)}
          {fact('Group', draft.group)}
          {fact('GSTIN', draft.gstin)}
          {fact('PAN', draft.pan)}
          {fact('Phone', draft.phone)}
          {fact('Email', draft.email)}
          {!exists && (
            <>
              <div className="flex flex-col gap-1 text-body-sm">
                <span>State</span>
                <div className={stateMissing ? 'rounded-md ring-1 ring-danger' : undefined}>
                  <Select
                    aria-label="State"
                    field
                    searchable
                    options={STATE_OPTIONS}
                    value={fields.state || null}
                    placeholder="Choose a state"
                    disabled={busy}
                    onChange={(v) => setFields({ ...fields, state: String(v ?? '') })}
                  />
                </div>
              </div>
              {preview.data?.gaps.includes('state') && (
                <p className="text-caption text-ink-muted">Tally uses the state for GST place of supply.</p>
              )}
              <label className="text-body-sm">
                Address
                <input
                  className="mt-1 h-9 w-full rounded-md border border-border px-2"
                  value={fields.address}
                  onChange={(e) => setFields({ ...fields, address: e.target.value })}
                />
              </label>
              <label className="text-body-sm">
                Pincode
                <input
                  inputMode="numeric"
                  className="mt-1 h-9 w-full rounded-md border border-border px-2"
                  value={fields.pincode}
                  onChange={(e) => setFields({ ...fields, pincode: e.target.value })}
                />
              </label>
            </>
          )}
        </div>
      )}
    </Dialog>
  );
}

export function RecordTallyAction({
  companyId,
  uploadId,
  row,
  server,
  loading,
  failed,
  compact,
}: {
  companyId: number;
  uploadId: number | string;
  row: DraftRow;
  server: RecordTallyState | undefined;
  loading: boolean;
  failed: boolean;
  compact?: boolean;
}) {
  const gate = useLegGate(companyId);
  const created = row.created;
  const leg = useLegOf(companyId, uploadId, row.kind, created?.id ?? 0);
  const [dialog, setDialog] = useState(false);
  if (!created) return null;
  const support = supportOf(row.kind);
  if (support === 'none') return <p className="text-caption text-ink-muted">Nothing to send to Tally for this kind</p>;
  const shown = shownStateOf(server, leg.sending, leg.failure, leg.sentHere);
  const placeholder = loading && !server && !leg.sending && !leg.failure && !leg.sentHere;
  const canOpen = support === 'journal' || support === 'party' || support === 'invoice' || support === 'note';
  const action =
    shown.state === 'not_sent' || shown.state === 'failed' ? (
      <Button
        size="sm"
        variant="secondary"
        disabled={!gate.ready || placeholder || !canOpen}
        title={gate.reason ?? undefined}
        onClick={() => setDialog(true)}
      >
        {shown.state === 'failed' ? 'Try again' : 'Send to Tally'}
      </Button>
    ) : shown.state === 'blocked' && shown.fix === 'post_journal' ? (
      <Button size="sm" variant="secondary" disabled={gate.reason !== null && gate.tally.ready} onClick={() => setDialog(true)}>
        Post to books
      </Button>
    ) : null;
  const note =
    shown.state === 'failed' || shown.state === 'blocked' ? shown.reason : shown.state === 'not_sent' && gate.reason ? gate.reason : null;
  return (
    <div className={compact ? 'flex flex-wrap items-center gap-2' : 'flex flex-col items-start gap-1'} data-testid="record-tally-action">
      <div className="flex items-center gap-2">
        {placeholder ? (
          <span
            role="status"
            className="inline-block h-5 w-20 animate-pulse rounded-full bg-slate-200"
            aria-label="Reading where this stands in Tally"
          />
        ) : (
          <TallyStateBadge state={shown} />
        )}
        {action}
      </div>
      {note && <p className="text-caption text-ink-muted">{note}</p>}
      {(shown.state === 'failed' || shown.state === 'blocked') && gate.reason && gate.reason !== note && (
        <p className="text-caption text-ink-muted opacity-75">{gate.reason}</p>
      )}
      {failed && !server && <p className="text-caption text-ink-muted">Couldn&apos;t read where this stands in Tally.</p>}
      {support === 'journal' && dialog && (
        <JournalSendDialog
          open
          onClose={() => setDialog(false)}
          companyId={companyId}
          uploadId={uploadId}
          row={row}
          tallyReady={gate.tallyReady}
          gateReason={gate.reason}
        />
      )}
      {(support === 'invoice' || support === 'note') && dialog && (
        <InvoiceSendDialog
          open
          onClose={() => setDialog(false)}
          companyId={companyId}
          uploadId={uploadId}
          row={row}
          tallyReady={gate.tallyReady}
        />
      )}
      {support === 'party' && dialog && (
        <PartyLedgerDialog open onClose={() => setDialog(false)} companyId={companyId} uploadId={uploadId} row={row} />
      )}
    </div>
  );
}

/** The Tally action of one approved row outside "Created from this file": its own states call. */
export function RowTallyAction({ companyId, uploadId, row }: { companyId: number; uploadId: number | string; row: DraftRow }) {
  const rows = useMemo(() => [row], [row]);
  const tally = useTallyStates(companyId, uploadId, rows);
  return (
    <RecordTallyAction
      compact
      companyId={companyId}
      uploadId={uploadId}
      row={row}
      server={row.created ? tally.states[recordKey(row.kind, row.created.id)] : undefined}
      loading={tally.loading}
      failed={tally.failed}
    />
  );
}

export function UndoRecordsAction({
  companyId,
  uploadId,
  rows,
  label,
  compact,
}: {
  companyId: number;
  uploadId: number | string;
  rows: DraftRow[];
  label?: string;
  compact?: boolean;
}) {
  const qc = useQueryClient();
  const undoable = rows.filter(canUndo);
  const anyRun = useAnyTallyRun();
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [tallyFailed, setTallyFailed] = useState(false);
  const [alert, setAlert] = useState<string | null>(null);
  if (!undoable.length) return null;
  const one = undoable.length === 1 ? undoable[0] : null;
  const noun = one ? rowNounOf(one) : '';
  const title = one
    ? UNDO_WORDS.undoTitle(noun, titleOf(one) === rowNounOf(one) ? '' : titleOf(one))
    : UNDO_WORDS.undoManyTitle(undoable.length);
  const run = async (cloudOnly: boolean) => {
    setBusy(true);
    setAlert(null);
    let done = 0;
    let removed = 0;
    try {
      for (const r of undoable) {
        const res = await undoCreatedRecord(companyId, uploadId, r, cloudOnly);
        done++;
        if (res.removedFromTally) removed++;
      }
      toast.success(
        cloudOnly
          ? UNDO_WORDS.undoneHereOnly(done)
          : one
            ? removed
              ? UNDO_WORDS.undoneBoth(noun)
              : UNDO_WORDS.undone(noun)
            : UNDO_WORDS.undoneMany(done),
      );
      setOpen(false);
    } catch (e) {
      const tally = e instanceof TallyStepError;
      setTallyFailed(tally);
      const words = tally ? `${UNDO_WORDS.tallyStepFailed} ${e.message}` : describeError(e).message || UNDO_WORDS.fallback;
      setAlert(undoable.length > 1 && done > 0 ? `${UNDO_WORDS.undoStoppedAt(done, undoable.length)} ${words}` : words);
    } finally {
      setBusy(false);
      for (const key of [
        ['other-doc-created', companyId, String(uploadId)],
        ['other-doc-tally', companyId, String(uploadId)],
        ['uploads'],
        ['agent-file-drafts', companyId, uploadId],
      ])
        void qc.invalidateQueries({ queryKey: key });
      void refreshDraftsEverywhere(
        companyId,
        undoable.map((r) => r.draft_id),
      );
    }
  };
  return (
    <>
      <Button
        size="sm"
        variant="ghost"
        disabled={anyRun}
        title={anyRun ? UNDO_WORDS.anotherRun : compact ? 'Undo' : undefined}
        aria-label={compact && one ? `Undo ${noun.toLowerCase()} ${titleOf(one)}` : undefined}
        onClick={() => {
          setAlert(null);
          setTallyFailed(false);
          setOpen(true);
        }}
      >
        {compact ? '↶' : (label ?? (one ? UNDO_WORDS.undo : UNDO_WORDS.undoAll(undoable.length)))}
      </Button>
      <Dialog
        open={open}
        onClose={() => setOpen(false)}
        busy={busy}
        size="sm"
        title={title}
        footer={
          <>
            <Button variant="secondary" disabled={busy} onClick={() => setOpen(false)}>
              {UNDO_WORDS.undoKeep}
            </Button>
            {tallyFailed && (
              <Button variant="secondary" disabled={busy} onClick={() => void run(true)}>
                {UNDO_WORDS.undoHereOnly}
              </Button>
            )}
            <Button variant="danger" loading={busy} onClick={() => void run(false)}>
              {tallyFailed ? UNDO_WORDS.tryAgain : UNDO_WORDS.undoYes}
            </Button>
          </>
        }
      >
        <p className="text-body-sm">{UNDO_WORDS.undoBody}</p>
        <p className="mt-2 text-body-sm">{UNDO_WORDS.undoAfter}</p>
        {alert && (
          <div className="mt-2">
            <InlineAlert message={alert} />
          </div>
        )}
        {tallyFailed && (
          <div className="mt-2">
            <InlineAlert tone="warning" message={UNDO_WORDS.undoHereOnlyWarning} />
          </div>
        )}
      </Dialog>
    </>
  );
}

export function CreatedFromFile({ companyId, uploadId }: { companyId: number; uploadId: number }) {
  const created = useCreatedRecords(companyId, uploadId);
  const rows = useMemo(() => created.data ?? [], [created.data]);
  const tally = useTallyStates(companyId, uploadId, rows);
  if (created.isPending)
    return (
      <section aria-label="Created from this file">
        <h3 className="text-body-sm font-semibold text-qx-navy">Created from this file</h3>
        <LoadingRegion label="Loading what this file created">
          <SkeletonText lines={2} />
        </LoadingRegion>
      </section>
    );
  if (created.isError)
    return (
      <InlineAlert
        message="Couldn't read what was created from this file."
        action={{ label: 'Try again', onClick: () => void created.refetch() }}
      />
    );
  if (!rows.length) return null;
  return (
    <section aria-label="Created from this file" className="flex flex-col gap-2">
      <h3 className="text-body-sm font-semibold text-qx-navy">Created from this file</h3>
      <ul className="flex flex-col gap-2">
        {rows.map((r) => (
          <li
            key={r.draft_id}
            className="flex flex-wrap items-start justify-between gap-3 rounded-md border border-border p-2"
            aria-label={titleOf(r)}
          >
            <div className="min-w-0">
              <div className="flex items-center gap-2">
                <Badge size="xs">{rowNounOf(r)}</Badge>
                <span className="truncate font-medium text-qx-navy">{titleOf(r)}</span>
                {r.total_amount != null && <span className="tabular-nums">{foreign(r.total_amount, r.currency || 'INR')}</span>}
              </div>
              <div className="text-caption text-ink-muted">
                {[r.party?.name && r.party.name !== titleOf(r) ? r.party.name : null, r.document_date ? date(r.document_date) : null]
                  .filter(Boolean)
                  .join(' · ')}
              </div>
            </div>
            <div className="flex items-center gap-2">
              <RecordTallyAction
                compact
                companyId={companyId}
                uploadId={uploadId}
                row={r}
                server={r.created ? tally.states[recordKey(r.kind, r.created.id)] : undefined}
                loading={tally.loading}
                failed={tally.failed}
              />
              <UndoRecordsAction companyId={companyId} uploadId={uploadId} rows={[r]} />
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}

const PARTY_CONTROL = new Set(['accounts_payable', 'accounts_receivable']);

/** The Tally group a ledger made for a journal line goes under. */
function groupFor(line: Record<string, unknown>): string {
  const type = String(line.account_type ?? line.new_account_type ?? '');
  if (PARTY_CONTROL.has(type) && (line.vendor_id != null || line.vendor_name)) return 'Sundry Creditors';
  if (PARTY_CONTROL.has(type) && (line.client_id != null || line.client_name)) return 'Sundry Debtors';
  if (type === 'cash') return 'Cash-in-Hand';
  if (type === 'credit_card') return 'Bank OD A/c';
  if (type === 'bank') return 'Bank Accounts';
  const group = String(line.account_group ?? line.new_account_group ?? '');
  return group === 'income'
    ? 'Indirect Incomes'
    : group === 'asset'
      ? 'Current Assets'
      : group === 'liability'
        ? 'Current Liabilities'
        : 'Indirect Expenses';
}

/** The confirmation before a journal entry draft is approved: to both books when the gate is
 *  ready, else to the cloud's books alone; confirming with Tally gives one pick per line. */
export function JournalApproveDialog({
  open,
  companyId,
  document,
  onConfirm,
  onCancel,
}: {
  open: boolean;
  companyId: number;
  document: Record<string, unknown>;
  onConfirm: (picks: TallyLinePick[] | null) => void;
  onCancel: () => void;
}) {
  const gate = useLegGate(companyId);
  const both = gate.ready;
  const ledgers = useTallyLedgerNames(open && gate.tallyReady);
  const type = String(document.voucher_type ?? '').trim() || 'Journal';
  const rows = linesOf(document).map((l) => {
    const partyName = String(l.vendor_name || l.client_name || '');
    const name = partyName || String(l.new_account_name || l.account_name || '');
    const isNew = !partyName && !!String(l.new_account_name ?? '').trim();
    const creditPaise = paiseOf(l.credit_amount) ?? 0;
    const side: 'debit' | 'credit' = creditPaise !== 0 ? 'credit' : 'debit';
    const amountPaise = side === 'credit' ? creditPaise : (paiseOf(l.debit_amount) ?? 0);
    const tallyName = ledgers.names?.find((n) => normaliseLedgerName(n) === normaliseLedgerName(name)) ?? null;
    return { name, isNew, side, amountPaise, tallyName, group: tallyName ? null : groupFor(l), description: String(l.description ?? '') };
  });
  const known = ledgers.names !== null;
  const says = (r: (typeof rows)[number]) => {
    if (!both) return r.isNew ? 'New ledger: created in Quorvane' : null;
    if (!known) return 'Reading Tally’s ledgers…';
    if (r.isNew)
      return r.tallyName
        ? 'New ledger: created in Quorvane. Tally already has it'
        : `New ledger: created in Quorvane, and in Tally under ${r.group}`;
    return r.tallyName ? 'In Tally' : `Created in Tally under ${r.group}`;
  };
  const newInSl = new Set(rows.filter((r) => r.isNew).map((r) => normaliseLedgerName(r.name))).size;
  const newInTally = new Set(rows.filter((r) => !r.tallyName).map((r) => normaliseLedgerName(r.name))).size;
  let debit = 0;
  let credit = 0;
  for (const r of rows)
    if (r.side === 'debit') debit += r.amountPaise;
    else credit += r.amountPaise;
  const confirm = () =>
    onConfirm(
      both
        ? rows.map((r) => ({
            side: r.side,
            amountPaise: r.amountPaise,
            name: r.name,
            ledger: r.tallyName ?? r.name,
            ...(r.tallyName ? {} : { createUnder: r.group ?? 'Indirect Expenses' }),
          }))
        : null,
    );
  return (
    <Dialog
      open={open}
      onClose={onCancel}
      size="lg"
      title="Approve and create this journal entry?"
      footer={
        <>
          <Button variant="secondary" onClick={onCancel}>
            Cancel
          </Button>
          <Button variant="primary" disabled={both && !known} onClick={confirm}>
            {both ? 'Create and post to Tally' : 'Create in Quorvane'}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3 text-body-sm">
        {!both && (
          <InlineAlert
            tone="info"
            message={`${gate.reason ?? 'Tally is not ready.'} Creates a posted journal entry in Quorvane. Send it to Tally from its row once Tally is ready.`}
          />
        )}
        <p>
          <span className="font-semibold">{type} voucher</span> · {document.journal_date ? date(String(document.journal_date)) : 'No date'}
          {document.notes ? ` · ${String(document.notes)}` : ''}
        </p>
        <table className="w-full" aria-label="What is created">
          <thead>
            <tr className="border-b border-border text-left text-ink-muted">
              <th className="py-1 pr-2">Dr/Cr</th>
              <th className="py-1 pr-2">Ledger</th>
              <th className="py-1 pr-2 text-right">Debit</th>
              <th className="py-1 text-right">Credit</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => (
              <tr key={i} className="border-b border-border align-top">
                <td className="py-1 pr-2">
                  <Badge tone={r.side === 'debit' ? 'info' : 'neutral'}>{r.side === 'debit' ? 'Dr' : 'Cr'}</Badge>
                </td>
                <td className="py-1 pr-2">
                  {r.name || 'No ledger'}
                  {r.description && <div className="text-caption">{r.description}</div>}
                  {says(r) && <div className="text-caption text-ink-muted">{says(r)}</div>}
                </td>
                <td className="py-1 pr-2 text-right tabular-nums">{r.side === 'debit' ? rupees(r.amountPaise / 100) : ''}</td>
                <td className="py-1 text-right tabular-nums">{r.side === 'credit' ? rupees(r.amountPaise / 100) : ''}</td>
              </tr>
            ))}
          </tbody>
          <tfoot>
            <tr className="font-semibold">
              <td className="py-1" colSpan={2}>
                Total
              </td>
              <td className="py-1 pr-2 text-right tabular-nums">{rupees(debit / 100)}</td>
              <td className="py-1 text-right tabular-nums">{rupees(credit / 100)}</td>
            </tr>
          </tfoot>
        </table>
        <p>
          {both
            ? `Creates a posted journal entry in Quorvane, and a ${type} voucher in Tally.`
            : 'Creates a posted journal entry in Quorvane.'}
        </p>
        {newInSl > 0 && <p>{newInSl === 1 ? '1 new ledger is created in Quorvane.' : `${newInSl} new ledgers are created in Quorvane.`}</p>}
        {both && known && newInTally > 0 && (
          <p>{newInTally === 1 ? '1 ledger is created in Tally.' : `${newInTally} ledgers are created in Tally.`}</p>
        )}
      </div>
    </Dialog>
  );
}
