// The journal entry's Tally dialogs: sending a created entry to Tally, and the confirmation shown
// before a journal entry draft is approved.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import type { DraftHints, DraftRow, JournalPlan } from '../lib/agentRecords';
import { ipc } from '../lib/commands';
import { date, rupees } from '../lib/format';
import { describeError } from '../lib/ipc';
import { toast } from '../lib/toast';
import { Badge, Button } from '../ui/controls';
import { InlineAlert, LoadingRegion, SkeletonText } from '../ui/feedback';
import { Dialog } from '../ui/overlays';
import { LedgerCombo } from '../tally/LedgerCombo';
import { suggestedTallyGroup } from '../tally/tallyGroups';
import { journalDialog, normaliseName } from '../tally/tallyLeg';
import { linesOf } from './draftModel';
import { foldName, readLedger, useAllAccounts, type ChartLedger } from './forms/JournalForm';
import { runSend, useLegGate } from './legCore';
import { matchLedgerName, planKey, quotedNames } from './recordKinds';
import { journalNoun, paiseOf, type TallyLinePick } from './voucherMath';
import { SEND_FALLBACK, wording, useTallyLedgerNames } from './tallyDialogKit';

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
      // In Tally while this computer could not save its registration yet: said as it is.
      if (r.notice) toast.info(r.notice);
      else
        toast.success(
          r.outcome === 'imported' ? `${noun.charAt(0).toUpperCase()}${noun.slice(1)} sent to Tally.` : journalDialog.alreadyThere,
        );
      onClose();
    } catch (e) {
      const d = describeError(e);
      if (d.code === 'QX-AGENT-JOURNAL-LEDGER-MISSING') {
        const gone = new Set(quotedNames((e as { detail?: string }).detail ?? d.message).map(normaliseName));
        setMissing(new Set(p.lines.filter((l) => gone.has(normaliseName(choice[l.index] ?? ''))).map((l) => l.index)));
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
                      <LedgerCombo
                        aria-label={`Tally ledger for ${l.account_name}`}
                        field
                        options={ledgers.options ?? []}
                        loading={ledgers.loading}
                        value={c || null}
                        defaultGroup={(l.group_hint ?? '').trim() || suggestedTallyGroup(l.account_group, l.account_type) || undefined}
                        proposedName={l.party?.name || l.account_name}
                        placeholder="Choose a ledger"
                        disabled={busy || !p.postable}
                        onChange={(v) => {
                          setTouched((t) => new Set(t).add(l.index));
                          setChoice((x) => ({ ...x, [l.index]: v }));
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

export const PARTY_CONTROL = new Set(['accounts_payable', 'accounts_receivable']);

/** The Tally group a ledger made for a journal line goes under: a party line's party group, the
 *  bank, cash or card group by the account's type, else the group offered for the account's class
 *  (for a proposed account, its proposed class). */
export function groupFor(line: Record<string, unknown>, chart: ChartLedger[] = []): string {
  const ledger = line.account_id != null ? chart.find((a) => a.id === Number(line.account_id)) : undefined;
  const proposed = !ledger && !!String(line.new_account_name ?? '').trim();
  const type = String((proposed ? line.new_account_type : (ledger?.account_type ?? line.account_type)) ?? '');
  const group = String((proposed ? line.new_account_group : (ledger?.account_group ?? line.account_group)) ?? '');
  if (PARTY_CONTROL.has(type) && (line.vendor_id != null || line.vendor_name)) return 'Sundry Creditors';
  if (PARTY_CONTROL.has(type) && (line.client_id != null || line.client_name)) return 'Sundry Debtors';
  if (type === 'cash') return 'Cash-in-Hand';
  if (type === 'credit_card') return 'Bank OD A/c';
  if (type === 'bank') return 'Bank Accounts';
  return suggestedTallyGroup(group, type) ?? 'Indirect Expenses';
}

/** The confirmation before a journal entry draft is approved: to both books when the gate is
 *  ready, else to the cloud's books alone; confirming with Tally gives one pick per line. */
export function JournalApproveDialog({
  open,
  companyId,
  document,
  hints,
  onConfirm,
  onCancel,
}: {
  open: boolean;
  companyId: number;
  document: Record<string, unknown>;
  hints?: DraftHints | null;
  onConfirm: (picks: TallyLinePick[] | null) => void;
  onCancel: () => void;
}) {
  const gate = useLegGate(companyId);
  const both = gate.ready;
  const ledgers = useTallyLedgerNames(open && gate.tallyReady);
  const type = String(document.voucher_type ?? '').trim() || 'Journal';
  // The lines read against the chart the form uses; confirming waits for it, so a pick never
  // names a ledger by a guess.
  const chartRead = useAllAccounts(companyId);
  const chart = chartRead.data ?? [];
  // A proposed ledger the hints list as a possible duplicate is one the company already holds.
  const held = new Set((hints?.new_ledgers ?? []).filter((l) => l.possible_duplicate).map((l) => foldName(l.name)));
  const rows = linesOf(document).map((l) => {
    const read = readLedger(l, chart, held);
    const creditPaise = paiseOf(l.credit_amount) ?? 0;
    const side: 'debit' | 'credit' = creditPaise !== 0 ? 'credit' : 'debit';
    const amountPaise = side === 'credit' ? creditPaise : (paiseOf(l.debit_amount) ?? 0);
    const tallyName = read.name ? (ledgers.names?.find((n) => normaliseName(n) === normaliseName(read.name)) ?? null) : null;
    return {
      name: read.name,
      detail: read.detail,
      isNew: read.isNew,
      side,
      amountPaise,
      tallyName,
      group: tallyName ? null : groupFor(l, chart),
      description: String(l.description ?? ''),
    };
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
  const newInSl = new Set(rows.filter((r) => r.isNew).map((r) => normaliseName(r.name))).size;
  const newInTally = new Set(rows.filter((r) => !r.tallyName).map((r) => normaliseName(r.name))).size;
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
          <Button variant="primary" disabled={(both && !known) || chartRead.isPending} onClick={confirm}>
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
                  {r.detail && <div className="text-caption text-ink-muted">{r.detail}</div>}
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
