// The review's Voucher tab: the ledger a person chooses for the booked document (the pick the
// automatic poster goes by), the party in Tally of a booking that names no party of the books,
// the post into Tally with the lines' picks, the voucher as Tally holds it, taking it out of
// Tally, and the undo of the booking.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { toast } from '../../../shared/lib/toast';
import { Button } from '../../../shared/ui/controls';
import { EmptyState, InlineAlert } from '../../../shared/ui/feedback';
import { useTallyState } from '../../../shared/tally/tallyState';
import {
  DOCUMENT_KINDS,
  loadPostContext,
  mainLedgerGroup,
  partyGstinOf,
  recentPostKey,
  remoteIdOf,
  usePicks,
} from '../../../shared/tally/postingPipeline';
import { booked, inTallyNow, inTallyWords, voucherDateOf, type ReviewedUpload } from './reviewVoucher';
import { TallyVoucherView, type TallyVoucher } from './TallyVoucherView';
import { useTallyLedgers } from '../../../shared/tally/tallyLedgers';
import { LedgerCombo } from '../../../shared/tally/LedgerCombo';
import { postToTally } from './reviewActions';
import { firstLineLedger, recordHasParty, recordPartyName, type LineMeta } from '../../../shared/tally/linePosting';
import { UndoDialog } from '../undo/UndoDialog';

export function VoucherTab({ companyId, u, lineMeta = [] }: { companyId: number; u: ReviewedUpload; lineMeta?: LineMeta[] }) {
  const qc = useQueryClient();
  const tally = useTallyState();
  const kind = u.kind;
  const pick = usePicks((s) => s.byUpload[recentPostKey(companyId, u.id)]?.ledger ?? null);
  const partyPick = usePicks((s) => s.byUpload[recentPostKey(companyId, u.id)]?.party ?? null);
  const [busy, setBusy] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const ledgers = useTallyLedgers(tally.ready);
  const facts = useQuery({
    queryKey: ['uploads', companyId, 'review-voucher', u.id, u.recordId],
    enabled: kind != null && u.recordId != null,
    retry: false,
    queryFn: async () => {
      const invoice = await ipc.uploadsInvoice(kind!, u.recordId!);
      const ctx = await loadPostContext(qc, companyId);
      const pushedKey = DOCUMENT_KINDS[kind!].note ? remoteIdOf(kind!, u.recordId!) : u.recordId!;
      const gstin = partyGstinOf(invoice);
      return {
        date: voucherDateOf(invoice),
        remembered: ctx.pushed[pushedKey]?.trim() || (gstin ? ctx.partyLedgers[gstin]?.trim() : '') || null,
        hasParty: recordHasParty(kind!, invoice),
        partyName: recordPartyName(kind!, invoice),
      };
    },
  });
  // Whether the voucher is in Tally is Tally's own answer; the cloud's flag is shown beside it.
  const present = useQuery({
    queryKey: ['uploads', companyId, 'review-in-tally', u.id, u.recordId],
    enabled: booked(u) && tally.ready,
    retry: false,
    queryFn: () => inTallyNow(u),
  });
  const inTally = present.data ?? (tally.ready ? null : u.inTally);
  const voucher = useQuery({
    queryKey: ['uploads', companyId, 'review-tally-voucher', u.id, facts.data?.date],
    enabled: inTally === true && facts.data?.date != null && kind != null,
    retry: false,
    queryFn: () => ipc.uploadsTallyVoucher<TallyVoucher>(facts.data!.date!, null, remoteIdOf(kind!, u.recordId!)),
  });

  if (!booked(u) || !kind) return <EmptyState title="Not booked yet. Approve it in review first." compact />;
  const ledger = pick ?? firstLineLedger(lineMeta) ?? facts.data?.remembered ?? '';
  // A booking that names no party of the books posts its party side to a party ledger of Tally:
  // the one chosen here, else the ledger of the name the booking carries when Tally holds it.
  const partyGroup = kind === 'sales' || kind === 'credit_note' ? 'Sundry Debtors' : 'Sundry Creditors';
  // Parties sit in sub-groups too, so every ledger is offered, the party group's first.
  const partyOptions = ledgers.data ?? [];
  const needsParty = facts.data != null && !facts.data.hasParty;
  const named = facts.data?.partyName ?? '';
  const partyLedger = needsParty
    ? (partyPick ?? (partyOptions.find((l) => l.name.toLowerCase() === named.toLowerCase())?.name || null))
    : null;
  const partyNoun = kind === 'sales' || kind === 'credit_note' ? 'client' : 'vendor';

  const readAgain = async () => {
    await qc.invalidateQueries({ queryKey: ['uploads', companyId] });
  };
  const post = async () => {
    if (!ledger || (needsParty && !partyLedger)) return;
    setBusy('Posting to Tally…');
    setProblem(null);
    const out = await postToTally(companyId, u, ledger, { lines: lineMeta, partyLedger });
    if (out.ok) {
      toast.success(out.message);
      for (const n of out.notices ?? []) toast.info(n);
    } else setProblem(out.message);
    setBusy(null);
    await readAgain();
  };
  const remove = async () => {
    setBusy('Removing from Tally…');
    setProblem(null);
    try {
      await ipc.uploadsDeletePosted(kind, u.recordId!, { revertCloud: false });
      toast.success('Taken out of Tally.');
    } catch (e) {
      setProblem(describeError(e).message);
    } finally {
      setBusy(null);
      await readAgain();
    }
  };
  const status = inTallyWords(inTally, u.inTally, tally.ready);
  return (
    <div className="flex max-w-3xl flex-col gap-4">
      <div className="flex items-center gap-3 text-body-sm">
        <span className="text-ink-muted">In Tally:</span>
        <span className="font-semibold text-qx-navy" data-testid="in-tally">
          {status.answer}
        </span>
        {status.note && <span className="text-qx-ink-warning">{status.note}</span>}
      </div>
      {problem && <InlineAlert message={problem} />}
      {inTally === true ? (
        <>
          {voucher.data ? (
            <TallyVoucherView voucher={voucher.data} />
          ) : voucher.isPending ? null : (
            <p className="text-body-sm">Tally did not show the voucher.</p>
          )}
          <div className="flex gap-2">
            <Button variant="secondary" loading={busy === 'Removing from Tally…'} disabled={busy != null} onClick={() => void remove()}>
              Remove from Tally
            </Button>
            <Button variant="danger" disabled={busy != null} onClick={() => setAsking(true)}>
              Undo booking
            </Button>
          </div>
        </>
      ) : (
        <>
          <div className="flex max-w-md flex-col gap-1 text-body-sm">
            <span id="ledger-label" className="font-semibold text-qx-navy">
              Ledger in Tally
            </span>
            <LedgerCombo
              aria-label="Ledger in Tally"
              options={ledgers.data ?? []}
              loading={ledgers.isPending && tally.ready}
              value={ledger || null}
              defaultGroup={mainLedgerGroup(kind)}
              onChange={(name) => usePicks.getState().choose(companyId, u.id, name)}
            />
          </div>
          {needsParty && (
            <div className="flex max-w-md flex-col gap-1 text-body-sm">
              <span className="font-semibold text-qx-navy">{partyNoun === 'client' ? 'Client in Tally' : 'Vendor in Tally'}</span>
              <p className="text-ink-muted">
                {named
                  ? `The booking names ${named}, which is not linked to a party of the books. Choose the party ledger it posts to.`
                  : `The booking names no ${partyNoun}. Choose the party ledger it posts to.`}
              </p>
              <LedgerCombo
                aria-label={partyNoun === 'client' ? 'Client in Tally' : 'Vendor in Tally'}
                options={partyOptions}
                loading={ledgers.isPending && tally.ready}
                value={partyLedger}
                defaultGroup={partyGroup}
                onChange={(name) => usePicks.getState().chooseParty(companyId, u.id, name)}
              />
            </div>
          )}
          <div className="flex gap-2">
            <Button
              variant="primary"
              loading={busy === 'Posting to Tally…'}
              disabled={!ledger || (needsParty && !partyLedger) || !tally.ready || busy != null}
              onClick={() => void post()}
            >
              Post to Tally
            </Button>
            <Button variant="secondary" disabled={busy != null} onClick={() => setAsking(true)}>
              Undo booking
            </Button>
          </div>
          {!tally.ready && <p className="text-body-sm text-ink-muted">{tally.sentence}</p>}
        </>
      )}
      {/* Out of Tally first when either side holds it: payments, then the voucher, then the undo. */}
      <UndoDialog
        open={asking}
        target={{ uploadId: u.id, name: u.name, kind, recordId: u.recordId, inTally: u.inTally || inTally === true }}
        onClose={() => setAsking(false)}
        onDone={(out) => {
          setAsking(false);
          if (out.ok) toast.success(out.message);
          else setProblem(out.message);
          void readAgain();
        }}
      />
    </div>
  );
}
