// One upload's review, opened from the list: the document as the cloud read it, and the Voucher
// tab where a person chooses the ledger it posts to (the pick the automatic poster goes by),
// posts it to Tally, sees the voucher as Tally holds it, takes it out of Tally or undoes the
// booking.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { rupees } from '../../../shared/lib/format';
import { toast } from '../../../shared/lib/toast';
import { Button } from '../../../shared/ui/controls';
import { EmptyState, InlineAlert, LoadingRegion, SkeletonText } from '../../../shared/ui/feedback';
import { Tabs } from '../../../shared/ui/navigation';
import { tallyRuns } from '../../../shared/tally/pushRequests';
import { useTallyState } from '../../../shared/tally/tallyState';
import { typeLabel } from '../uploadsList';
import {
  DOCUMENT_KINDS,
  loadPostContext,
  mainLedgerGroup,
  partyGstinOf,
  postErrorWords,
  recentPostKey,
  remoteIdOf,
  sleepUnlessStopped,
  useRecentPosts,
  usePicks,
} from '../../../shared/tally/postingPipeline';
import { postPaymentAfterBill } from '../autopost/paymentAfterBill';
import { withNotices } from '../../../shared/agent/voucherMath';
import { booked, inTallyNow, inTallyWords, reviewedUpload, voucherDateOf, type ReviewedUpload } from './reviewVoucher';
import { UndoDialog } from '../undo/UndoDialog';
import { TallyVoucherView, type TallyVoucher } from './TallyVoucherView';
import { useTallyLedgers } from '../../../shared/tally/tallyLedgers';
import { LedgerCombo } from '../../../shared/tally/LedgerCombo';

type Tab = 'document' | 'voucher';

export function ReviewPanel({ companyId, uploadId, onClose }: { companyId: number; uploadId: number; onClose: () => void }) {
  const [tab, setTab] = useState<Tab>('voucher');
  const upload = useQuery({
    queryKey: ['uploads', companyId, 'review', uploadId],
    queryFn: async () => reviewedUpload(await ipc.uploadsStagedDocument(String(uploadId))),
    retry: false,
  });
  const u = upload.data ?? null;
  return (
    <section aria-label="Review" className="min-w-0 flex-1">
      <div className="mb-4 flex items-center justify-between gap-3">
        <h1 className="text-title-lg font-bold text-qx-navy">{u?.name ?? 'Review'}</h1>
        <Button variant="secondary" onClick={onClose}>
          Back to uploads
        </Button>
      </div>
      {upload.isPending ? (
        <LoadingRegion label="Loading the document">
          <SkeletonText lines={4} />
        </LoadingRegion>
      ) : !u ? (
        <EmptyState title="The document could not be read" help={upload.error ? describeError(upload.error).message : undefined} dashed />
      ) : (
        <>
          <Tabs
            label="Review"
            items={[
              { id: 'document', label: 'Document' },
              { id: 'voucher', label: 'Voucher' },
            ]}
            value={tab}
            onChange={(id) => setTab(id as Tab)}
          />
          <div className="mt-4">{tab === 'document' ? <DocumentTab u={u} /> : <VoucherTab companyId={companyId} u={u} />}</div>
        </>
      )}
    </section>
  );
}

function DocumentTab({ u }: { u: ReviewedUpload }) {
  const rows: Array<[string, string]> = [
    ['Type', typeLabel(u.uploadType)],
    ['Party', u.vendor || '—'],
    ['Amount', rupees(u.amount)],
    ['Review', u.reviewStatus === 'approved' ? 'Booked' : 'To review'],
  ];
  return (
    <dl className="grid max-w-md grid-cols-[8rem_1fr] gap-y-2 text-body-sm">
      {rows.map(([k, v]) => (
        <div key={k} className="contents">
          <dt className="text-ink-muted">{k}</dt>
          <dd className="font-medium text-qx-navy">{v}</dd>
        </div>
      ))}
    </dl>
  );
}

const REVIEW_RUN = (companyId: number, uploadId: number) => `review:${companyId}:${uploadId}`;

function VoucherTab({ companyId, u }: { companyId: number; u: ReviewedUpload }) {
  const qc = useQueryClient();
  const tally = useTallyState();
  const kind = u.kind;
  const pick = usePicks((s) => s.byUpload[recentPostKey(companyId, u.id)]?.ledger ?? null);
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
  const ledger = pick ?? facts.data?.remembered ?? '';

  const readAgain = async () => {
    await qc.invalidateQueries({ queryKey: ['uploads', companyId] });
  };
  const post = async () => {
    if (!ledger) return;
    setBusy('Posting to Tally…');
    setProblem(null);
    const runId = REVIEW_RUN(companyId, u.id);
    // Registered first, so the automatic poster and the push requests hold back after the one
    // voucher they may be sending now; then that one is waited for.
    tallyRuns.begin(runId, 'review');
    try {
      while (tallyRuns.holds(['auto', 'requests'], runId)) await sleepUnlessStopped(250, () => false);
      const result = await ipc.uploadsPushToTally(kind, u.recordId!, ledger);
      useRecentPosts.getState().add(recentPostKey(companyId, u.id));
      // A post that is in Tally while this computer could not save its registration says so.
      if (result.notice) toast.info(result.notice);
      else toast.success(result.outcome === 'imported' ? 'Posted to Tally.' : 'Already in Tally: linked to this booking.');
      const paid = await postPaymentAfterBill('manual', companyId, { kind, recordId: u.recordId }, () => false);
      if (paid.length) toast.info(withNotices('Its payment is posted to Tally too.', paid));
    } catch (e) {
      setProblem(postErrorWords(e));
    } finally {
      tallyRuns.end(runId);
      setBusy(null);
      await readAgain();
    }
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
          <div className="flex gap-2">
            <Button
              variant="primary"
              loading={busy === 'Posting to Tally…'}
              disabled={!ledger || !tally.ready || busy != null}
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
