// Bank lines carried on to Tally: the voucher or payment a posted line created, sent right after
// its post (one line or a bulk post's batch) or later from the line; the Tally ledger each voucher
// line goes to, chosen beforehand; and each posted line's Tally state. Every send goes through the
// Tally leg (one Tally run at a time, the line's "sending" and "sent" state).
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { bankingToast as toast } from '../core/bankingToast';
import { LedgerCombo } from '../../../shared/tally/LedgerCombo';
import { suggestedTallyGroup } from '../../../shared/tally/tallyGroups';
import { useLegGate, useLegOf, runSend } from '../../../shared/agent/legCore';
import { JournalSendDialog } from '../../../shared/agent/TallyJournalDialogs';
import { PartyLedgerDialog } from '../../../shared/agent/TallyRecordDialogs';
import { RecordTallyAction, TallyStateBadge } from '../../../shared/agent/TallyLegViews';
import { legKey } from '../../../shared/agent/recordKinds';
import { sendApprovedPayment } from '../../../shared/agent/legSends';
import { paymentSendGaps, withNotices } from '../../../shared/agent/voucherMath';
import { Button } from '../../../shared/ui/controls';
import { normaliseName, resolveTallyLedgers, useTallySends, type TallyLedgerChoices } from '../../../shared/tally/tallyLeg';
import { useTallyLedgerNameList, useTallyLedgers } from '../../../shared/tally/tallyLedgers';
import { bankingClient, bankingCompanyId } from '../core/bankingClient';
import { assignableLedgersQuery } from '../core/bankingApi';
import {
  advancePartyOf,
  bankLineSendKey,
  bankPartySendKey,
  bankLineTallyChip,
  missingIn,
  partyRow,
  paymentParts,
  type AdvanceParty,
  type PaymentVoucherDetail,
  batchSummary,
  bulkRowLedgers,
  bulkStep,
  canSendAfterPost,
  clearBatchAfterPost,
  clearSendAfterPost,
  pushLinesFor,
  tallyRecordOf,
  useSendAfterPost,
  voucherRow,
  voucherSentText,
  type BankLine,
} from './bankLineTally';
import { refreshPageData } from '../core/reconciliationStore';
import { fetchEntry } from '../core/linesApi';

const markSent = (entryId: number) => useTallySends.setState((s) => ({ sends: { ...s.sends, [bankLineSendKey(entryId)]: 'sent' } }));

/** Reads the reconciliation list again in the background, now and twice more: the desktop tells
 *  the service a voucher is in Tally a moment after Tally takes it. */
export function refreshBankLines(): void {
  refreshPageData(true);
  setTimeout(() => refreshPageData(true), 3000);
  setTimeout(() => refreshPageData(true), 10_000);
}

/** Sends a posted line's voucher with the chosen ledgers; not sent when it cannot go as it stands.
 *  A voucher in Tally whose registration waits on this computer comes back with its notice. */
export async function sendVoucherWithLedgers(
  qc: QueryClient,
  companyId: number,
  entryId: number,
  journalEntryId: number,
  ledgers: TallyLedgerChoices,
): Promise<{ sent: true; alreadyThere: boolean; notice?: string } | { sent: false }> {
  const plan = await ipc.agentJournalPlan(companyId, journalEntryId);
  const lines = pushLinesFor(plan, ledgers);
  if (!lines) return { sent: false };
  const r = await runSend(qc, companyId, bankLineSendKey(entryId), 'journal_entry', journalEntryId, () =>
    ipc.agentPushJournal(companyId, { journalEntryId, lines }),
  );
  markSent(entryId);
  return { sent: true, alreadyThere: r.outcome !== 'imported', ...(r.notice ? { notice: r.notice } : {}) };
}

async function readLine(id: number): Promise<BankLine> {
  const data = await fetchEntry<BankLine | { data: BankLine }>(id);
  return data && typeof data === 'object' && 'data' in data && data.data ? data.data : (data as BankLine);
}

const errorText = (e: unknown) => describeError(e).message || (e instanceof Error ? e.message : '');

async function readPayment(companyId: number, voucherId: number): Promise<PaymentVoucherDetail | null> {
  return ((await ipc.agentPaymentVoucher(companyId, voucherId)).data as PaymentVoucherDetail | null) ?? null;
}

/** The advance's party when Tally has no ledger of its name; null when present, when there is no
 *  advance to send, or when Tally's list could not be read (the send then says why). */
export async function advancePartyMissing(companyId: number, voucherId: number): Promise<AdvanceParty | null> {
  const v = await readPayment(companyId, voucherId);
  const party = v ? advancePartyOf(v) : null;
  if (!party) return null;
  try {
    const names = (await ipc.tallyLedgers()).map((l) => l.name);
    return missingIn(party, names) ? party : null;
  } catch {
    return null;
  }
}

/** Sends a line's payment through the agent lane's payment send and says how it went; true when
 *  all of it is in Tally. */
export async function sendLinePayment(qc: QueryClient, companyId: number, entryId: number, voucherId: number): Promise<boolean> {
  // Inside the Tally run exclusion, like every other send.
  const r = await runSend(qc, companyId, bankLineSendKey(entryId), 'payment_voucher', voucherId, () =>
    sendApprovedPayment(companyId, voucherId),
  );
  const gaps = paymentSendGaps(r);
  if (r.failed.length) toast.error(withNotices(gaps ?? 'Tally did not take the payment.', r.notices));
  else if (gaps) toast.info(withNotices(gaps, r.notices));
  else if (r.notices.length) toast.info(withNotices('Sent to Tally.', r.notices));
  else toast.success('Sent to Tally.');
  refreshBankLines();
  return r.failed.length === 0 && gaps === null;
}

/** The ledger plan of a confirmation: for each row ledger the Tally ledger it goes to. */
export function useTallyLedgerPlan(lineKey: number | null, rowLedgers: string[], on: boolean) {
  const active = on && lineKey != null && rowLedgers.length > 0;
  const company = bankingCompanyId();
  const tally = useTallyLedgers(active);
  const links = useQuery({
    queryKey: ['banking-tally-ledger-links', company],
    queryFn: async () => {
      const { data } = await bankingClient.get<{ data?: Record<string, string> }>('/tally/ledger_links');
      return data.data ?? {};
    },
    enabled: active,
    staleTime: 0,
    retry: false,
  });
  const books = useQuery({ ...assignableLedgersQuery(company), enabled: active, staleTime: 60_000 });
  const [picks, setPicks] = useState<TallyLedgerChoices>({});
  useEffect(() => setPicks({}), [lineKey]);
  const options = useMemo(() => tally.data ?? [], [tally.data]);
  const names = useMemo(() => options.map((l) => l.name), [options]);
  const { choices, unresolved } = useMemo(
    () => (active ? resolveTallyLedgers(rowLedgers, names, links.data ?? {}, picks) : { choices: {}, unresolved: 0 }),
    [active, rowLedgers, names, links.data, picks],
  );
  const cell = (rowLedger: string): ReactNode => {
    const key = normaliseName(rowLedger);
    const book = books.data?.find((l) => normaliseName(l.name) === key);
    return (
      <LedgerCombo
        compact
        aria-label={`Tally ledger for ${rowLedger}`}
        placeholder="Choose a ledger"
        value={choices[key] ?? null}
        options={options}
        loading={tally.isPending}
        proposedName={rowLedger}
        defaultGroup={book ? (suggestedTallyGroup(book.account_group, book.account_type) ?? undefined) : undefined}
        onChange={(v) => setPicks((p) => ({ ...p, [key]: v }))}
      />
    );
  };
  return { active, choices, unresolved, loading: active && (tally.isFetching || links.isFetching), cell };
}

/** Performs what the send-after-post store holds, beside the reconciliation page. */
export function BankLineTallySendHost() {
  const qc = useQueryClient();
  const target = useSendAfterPost((s) => s.target);
  const batch = useSendAfterPost((s) => s.batch);
  const company = bankingCompanyId();
  const gate = useLegGate(company ?? -1);
  const gateRef = useRef(gate);
  gateRef.current = gate;
  // Tied to the host's own lifetime, never to the target's. Leaving the page drops what still
  // waits: a send asked for on this visit never starts on a later one.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
      clearSendAfterPost();
      clearBatchAfterPost();
    };
  }, []);
  const [dialog, setDialog] = useState<{ companyId: number; entryId: number; row: ReturnType<typeof voucherRow> } | null>(null);
  const [partyDialog, setPartyDialog] = useState<{ companyId: number; entryId: number; voucherId: number; party: AdvanceParty } | null>(
    null,
  );
  const batchRunning = useRef(false);
  const done = useRef(new Set<string>());

  useEffect(() => {
    if (!target) return;
    const t = target;
    clearSendAfterPost();
    const key = `line:${t.companyId}:${t.entryId}`;
    if (done.current.has(key)) return;
    done.current.add(key);
    const still = () => shown.current && bankingCompanyId() === t.companyId;
    void (async () => {
      if (gateRef.current.reason) {
        toast.info(`Created in Quorvane, not sent to Tally. ${gateRef.current.reason}`, 9000);
        return;
      }
      try {
        const line = await readLine(t.entryId);
        if (!still()) return;
        const record = tallyRecordOf(line);
        if (!record) {
          toast.info(
            'Not sent to Tally: this line has nothing that can be sent yet. It is in Quorvane. Send it to Tally from the line when Tally is ready.',
          );
          return;
        }
        if (record.kind === 'payment') {
          // An advance to a party Tally lacks: offer the party's ledger first, then send either way.
          const party = await advancePartyMissing(t.companyId, record.voucherId);
          if (!still()) return;
          if (party) return setPartyDialog({ companyId: t.companyId, entryId: t.entryId, voucherId: record.voucherId, party });
          await sendLinePayment(qc, t.companyId, t.entryId, record.voucherId);
          return;
        }
        const row = voucherRow(record);
        if (!t.ledgers) return setDialog({ companyId: t.companyId, entryId: t.entryId, row });
        try {
          const r = await sendVoucherWithLedgers(qc, t.companyId, t.entryId, record.journalEntryId, t.ledgers);
          if (!r.sent) return still() && setDialog({ companyId: t.companyId, entryId: t.entryId, row });
          if (r.notice) toast.info(withNotices(voucherSentText(record.voucherType, r.alreadyThere), [r.notice]));
          else toast.success(voucherSentText(record.voucherType, r.alreadyThere));
          refreshBankLines();
        } catch (e) {
          toast.error(`Created in Quorvane, not sent to Tally: ${errorText(e) || 'Tally did not take it'}`);
          if (still()) setDialog({ companyId: t.companyId, entryId: t.entryId, row });
        }
      } catch (e) {
        toast.error(
          `Not sent to Tally: ${errorText(e) || 'Tally could not be reached'}. It is in Quorvane. Send it to Tally from the line when Tally is ready.`,
        );
      }
    })().finally(() => done.current.delete(key));
  }, [target, qc]);

  useEffect(() => {
    if (!batch || batchRunning.current) return;
    const b = batch;
    useSendAfterPost.setState({ batch: null });
    batchRunning.current = true;
    const n = b.entryIds.length;
    void (async () => {
      toast.info(`Sending ${n} to Tally. Keep Banking open until it finishes.`, 6000);
      let sent = 0;
      let notSent = 0;
      let stopped: string | null = null;
      const notices: string[] = [];
      const noted = (words: readonly string[]) => words.forEach((w) => notices.includes(w) || notices.push(w));
      for (const id of b.entryIds) {
        if (!shown.current || bankingCompanyId() !== b.companyId) return;
        if (!gateRef.current.tallyReady) {
          stopped = gateRef.current.tally.sentence;
          break;
        }
        try {
          const record = tallyRecordOf(await readLine(id));
          const voucher =
            record?.kind === 'voucher' ? await sendVoucherWithLedgers(qc, b.companyId, id, record.journalEntryId, b.ledgers) : null;
          if (voucher?.sent) {
            sent++;
            if (voucher.notice) noted([voucher.notice]);
          } else if (record?.kind === 'payment') {
            const r = await runSend(qc, b.companyId, bankLineSendKey(id), 'payment_voucher', record.voucherId, () =>
              sendApprovedPayment(b.companyId, record.voucherId),
            );
            noted(r.notices);
            if (r.failed.length === 0 && paymentSendGaps(r) === null) sent++;
            else notSent++;
          } else notSent++;
        } catch {
          notSent++;
        }
      }
      const summary = batchSummary(n, sent, notSent, stopped, notices);
      if (summary.tone === 'success') toast.success(summary.text);
      else if (summary.tone === 'info') toast.info(summary.text);
      else toast.error(summary.text);
      refreshBankLines();
    })().finally(() => {
      batchRunning.current = false;
      // A second bulk post meanwhile waits its turn in the store.
      const waiting = useSendAfterPost.getState().batch;
      if (waiting) useSendAfterPost.setState({ batch: { ...waiting } });
    });
  }, [batch, qc]);

  if (partyDialog)
    return (
      <PartyLedgerDialog
        key={`${partyDialog.companyId}:${partyDialog.entryId}`}
        open
        onClose={() => {
          const p = partyDialog;
          setPartyDialog(null);
          // Created or not, the payment goes: its send names the reason if the ledger is still missing.
          if (shown.current && bankingCompanyId() === p.companyId)
            void sendLinePayment(qc, p.companyId, p.entryId, p.voucherId).catch((e) =>
              toast.error(
                `Not sent to Tally: ${errorText(e) || 'Tally could not be reached'}. It is in Quorvane. Send it to Tally from the line when Tally is ready.`,
              ),
            );
        }}
        companyId={partyDialog.companyId}
        uploadId={bankPartySendKey(partyDialog.party.kind, partyDialog.party.id)}
        row={partyRow(partyDialog.party)}
      />
    );
  if (!dialog) return null;
  return (
    // One dialog per line: a line's dialog taking another's place starts with none of its choices.
    <JournalSendDialog
      key={`${dialog.companyId}:${dialog.entryId}`}
      open
      onClose={() => {
        if (
          useTallySends.getState().sends[
            legKey(dialog.companyId, bankLineSendKey(dialog.entryId), 'journal_entry', dialog.row.created?.id ?? 0)
          ] === 'sent'
        )
          markSent(dialog.entryId);
        setDialog(null);
        refreshBankLines();
      }}
      companyId={dialog.companyId}
      uploadId={bankLineSendKey(dialog.entryId)}
      row={dialog.row}
      tallyReady={gate.tallyReady}
      gateReason={gate.reason}
    />
  );
}

/** The Tally state on a posted line's row of the reconciliation table. */
export function BankLineTallyChip({ line }: { line: BankLine }) {
  const company = bankingCompanyId() ?? -1;
  const record = tallyRecordOf(line);
  const leg = useLegOf(company, bankLineSendKey(line.id), 'journal_entry', record?.kind === 'voucher' ? record.journalEntryId : 0);
  const mark = useTallySends((s) => s.sends[bankLineSendKey(line.id)] ?? null);
  const chip = bankLineTallyChip(line, leg.sending ? 'sending' : leg.sentHere || mark === 'sent' ? 'sent' : mark);
  if (!chip) return null;
  return (
    <span
      className={`inline-flex items-center whitespace-nowrap rounded-full px-2 py-0.5 text-body-xs ${chip.tone === 'success' ? 'bg-green-50 text-green-700' : 'bg-amber-50 text-amber-700'}`}
    >
      {chip.label}
    </span>
  );
}

/** The Tally row of a posted line's detail panel. */
export function BankLineTallyAction({ line }: { line: BankLine }) {
  const company = bankingCompanyId();
  const record = tallyRecordOf(line);
  if (company == null || !record) return null;
  return (
    <section aria-label="Tally" className="flex flex-col gap-1">
      <h3 className="text-body-sm font-semibold text-qx-navy">Tally</h3>
      {record.kind === 'voucher' ? (
        <RecordTallyAction
          compact
          companyId={company}
          uploadId={bankLineSendKey(line.id)}
          row={voucherRow(record)}
          server={
            line.posted_record?.in_tally
              ? {
                  kind: 'journal_entry',
                  resource_id: record.journalEntryId,
                  state: 'in_tally',
                  reason: null,
                  fix: null,
                  tally_voucher_number: null,
                  pushed_at: null,
                }
              : undefined
          }
          loading={false}
          failed={false}
        />
      ) : (
        <PaymentTallyAction companyId={company} entryId={line.id} voucherId={record.voucherId} />
      )}
    </section>
  );
}

/** A posted line's payment: its Tally state part by part, the party's ledger when Tally lacks
 *  it, and its send. */
function PaymentTallyAction({ companyId, entryId, voucherId }: { companyId: number; entryId: number; voucherId: number }) {
  const qc = useQueryClient();
  const gate = useLegGate(companyId);
  const [sending, setSending] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const voucher = useQuery({
    queryKey: ['bank-line-payment', companyId, voucherId],
    queryFn: () => readPayment(companyId, voucherId),
    staleTime: 0,
    gcTime: 0,
    retry: false,
  });
  const tallyLedgers = useTallyLedgerNameList(gate.tallyReady);
  if (voucher.isLoading)
    return <div role="status" className="h-6 w-40 animate-pulse rounded bg-[#F2F4F7]" aria-label="Reading the payment" />;
  if (voucher.isError || !voucher.data)
    return <p className="text-body-xs text-ink-muted">The payment could not be read, so its Tally state is unknown.</p>;
  const parts = paymentParts(voucher.data);
  const allIn = parts.length > 0 && parts.every((p) => p);
  const party = advancePartyOf(voucher.data);
  const partyMissing = !allIn && party != null && gate.tallyReady && tallyLedgers.data != null && missingIn(party, tallyLedgers.data);
  const send = async () => {
    setSending(true);
    setFailure(null);
    try {
      await sendLinePayment(qc, companyId, entryId, voucherId);
    } catch (e) {
      setFailure(errorText(e) || 'Tally did not take the payment.');
    } finally {
      setSending(false);
      void voucher.refetch();
    }
  };
  return (
    <div className="flex flex-col gap-1">
      <div className="flex flex-wrap items-center gap-2">
        <TallyStateBadge state={sending ? { state: 'sending' } : allIn ? { state: 'in_tally', number: null } : { state: 'not_sent' }} />
        {!allIn &&
          (partyMissing && party ? (
            <Button size="sm" variant="secondary" disabled={!gate.ready} title={gate.reason ?? undefined} onClick={() => setCreating(true)}>
              Create {party.name} in Tally
            </Button>
          ) : (
            <Button size="sm" variant="secondary" disabled={!gate.ready || sending} loading={sending} onClick={() => void send()}>
              Send to Tally
            </Button>
          ))}
      </div>
      {partyMissing && party && gate.ready && (
        <p className="text-body-xs text-ink-muted">
          {party.name} is not a ledger in Tally yet. Create it there first; the payment is posted to it as an advance.
        </p>
      )}
      {!allIn && !gate.ready && gate.reason && <p className="text-body-xs text-ink-muted">{gate.reason}</p>}
      {failure && <p className="text-body-xs text-red-700">{failure}</p>}
      {creating && party && (
        <PartyLedgerDialog
          open
          onClose={() => {
            setCreating(false);
            void tallyLedgers.refetch();
          }}
          companyId={companyId}
          uploadId={bankPartySendKey(party.kind, party.id)}
          row={partyRow(party)}
        />
      )}
    </div>
  );
}

/** The bulk post's Tally step. `on` holds only while the drawer shows a real post waiting to be
 *  run: whenever it drops (the drawer closed, a result shown, drafts chosen, another view) the
 *  tick and the ledgers picked go, so what was chosen for one batch never sends the next. */
export function useBulkTallyStep(lines: BankLine[], bankLedgerOf: (line: BankLine) => string | null, on: boolean) {
  const company = bankingCompanyId() ?? -1;
  const gate = useLegGate(company);
  const [ticked, setTicked] = useState(false);
  useEffect(() => {
    if (!on) setTicked(false);
  }, [on]);
  const candidates = lines.filter(canSendAfterPost);
  const rowLedgers = useMemo(() => bulkRowLedgers(lines, bankLedgerOf), [lines, bankLedgerOf]);
  const pre = bulkStep(candidates.length, lines.length, ticked && on, gate.reason, { loading: false, unresolved: 0 });
  // The plan's picks are dropped when its key changes: off, it has none.
  const plan = useTallyLedgerPlan(on ? 0 : null, rowLedgers, pre.send);
  const step = bulkStep(candidates.length, lines.length, ticked && on, gate.reason, plan);
  const ids = new Set(candidates.map((c) => c.id));
  const node =
    candidates.length === 0 ? null : (
      <section aria-label="Send to Tally" className="flex flex-col gap-2">
        <label className="flex items-center gap-2 text-body-sm">
          <input
            type="checkbox"
            checked={ticked && on}
            disabled={!on || gate.reason !== null}
            onChange={(e) => setTicked(e.target.checked)}
          />
          {step.label}
        </label>
        {gate.reason && <p className="text-body-xs text-ink-muted">{gate.reason}</p>}
        {step.send && rowLedgers.length > 0 && (
          <table className="w-full text-body-sm">
            <thead className="text-left text-ink-muted">
              <tr>
                <th className="px-2 py-1">Ledger</th>
                <th className="px-2 py-1">Tally ledger</th>
              </tr>
            </thead>
            <tbody>
              {rowLedgers.map((r) => (
                <tr key={r}>
                  <td className="px-2 py-1">{r}</td>
                  <td className="px-2 py-1">{plan.cell(r)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        {step.send && (
          <p className="text-body-xs text-ink-muted">
            Each posted line is sent on its own, one after another. Keep Banking open until it finishes. A line that cannot be sent stays
            &quot;Not sent to Tally&quot; on its row.
          </p>
        )}
      </section>
    );
  return {
    node,
    send: step.send,
    blocked: step.blocked,
    ledgers: plan.choices,
    sendable: (posted: number[]) => (step.send ? posted.filter((id) => ids.has(id)) : []),
  };
}
