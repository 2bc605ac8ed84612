// One upload's review, opened from the list: Prev / Next through the list's documents with the
// "1 of N" counter, the banners that ask the reviewer something, the Details tab (the form, the
// verdict, read again, the document type, the edit of a booking) and the Voucher tab (its post
// into Tally).
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { toast } from '../../../shared/lib/toast';
import { Button } from '../../../shared/ui/controls';
import { EmptyState, LoadingRegion, SkeletonText } from '../../../shared/ui/feedback';
import { Tabs } from '../../../shared/ui/navigation';
import { Dialog } from '../../../shared/ui/overlays';
import { useTallyState } from '../../../shared/tally/tallyState';
import { typeLabel } from '../uploadsList';
import { useUploadsUi, type ReviewTarget } from '../uploadsUi';
import { booked, inTallyNow } from './reviewVoucher';
import { bookedLineMeta } from '../../../shared/tally/linePosting';
import { lineMetaOf, partySide, recordFields, recordPartyId, reviewDocument, stillReading, type ReviewDoc } from './reviewDocument';
import { useReviewQueue } from './useReviewQueue';
import { DetailsTab, draftChanged, type FormDraft } from './form/DetailsTab';
import { ReviewBanners } from './banners/ReviewBanners';
import { usePartyRecord } from './party/partyRecords';
import { VoucherTab } from './VoucherTab';
import { EntryPanel } from './booked/EntryPanel';
import { SourceDocument } from './viewer/SourceDocument';
import { StockTab } from './stock/StockTab';
import { PaymentTab } from './booked/PaymentTab';

type Tab = 'details' | 'file' | 'stock' | 'voucher' | 'entry' | 'payment';

/** How often a document read again is read back until the new read lands. */
export const READ_AGAIN_MS = 2500;
/** How many times before the review stops looking (the list still shows when it is done). */
export const READ_AGAIN_TRIES = 120;

export const stagedKey = (companyId: number, uploadId: number) => ['uploads', companyId, 'review', uploadId] as const;

export function ReviewPanel({ companyId, target, onClose }: { companyId: number; target: ReviewTarget; onClose: () => void }) {
  const uploadId = target.uploadId;
  const qc = useQueryClient();
  // A read again under way: the version it started from, whether the reader was seen at it.
  const [awaiting, setAwaiting] = useState<{ from: string | null; sawBusy: boolean; tries: number } | null>(null);
  const upload = useQuery({
    queryKey: stagedKey(companyId, uploadId),
    queryFn: async () => reviewDocument(await ipc.uploadsStagedDocument(String(uploadId))),
    retry: false,
    refetchInterval: awaiting ? READ_AGAIN_MS : false,
  });
  const doc = upload.data ?? null;
  const [tab, setTab] = useState<Tab | null>(null);
  // The tab it opens on follows what the document was then (a booked one on its voucher); it
  // stays put as the document changes under it (approved, undone).
  const shownTab: Tab = tab ?? (doc && booked(doc.upload) ? 'voucher' : 'details');
  useEffect(() => {
    if (tab == null && doc) setTab(booked(doc.upload) ? 'voucher' : 'details');
  }, [tab, doc]);

  // The read has landed once the reader is done with a file it was seen at (or that changed).
  const seen = useRef(0);
  useEffect(() => {
    if (!awaiting || !doc || upload.dataUpdatedAt === seen.current) return;
    seen.current = upload.dataUpdatedAt;
    const busy = stillReading(doc);
    if (!busy && (awaiting.sawBusy || doc.version !== awaiting.from)) {
      setAwaiting(null);
      toast.success('The new read is in.');
    } else if (awaiting.tries + 1 >= READ_AGAIN_TRIES) {
      setAwaiting(null);
      toast.info('Still reading. The list shows when it is done.');
    } else setAwaiting({ ...awaiting, sawBusy: awaiting.sawBusy || busy, tries: awaiting.tries + 1 });
  }, [awaiting, doc, upload.dataUpdatedAt]);

  // The Details form's unsaved edits, kept across tab switches while the document stays open;
  // leaving the document with edits unsaved asks first.
  const [drafts] = useState(() => new Map<number, FormDraft>());
  const [leaving, setLeaving] = useState<(() => void) | null>(null);
  const leave = (then: () => void) => {
    const d = drafts.get(uploadId);
    if (d && draftChanged(d)) setLeaving(() => then);
    else then();
  };

  const place = useReviewQueue(companyId, target);
  const go = (id: number | null) => {
    if (id != null) leave(() => useUploadsUi.getState().openReview({ uploadId: id, query: target.query, queue: place?.ids }));
  };

  return (
    <section aria-label="Review" className="min-w-0 flex-1">
      <div className="mb-4 flex flex-wrap items-center justify-between gap-3">
        <h1 className="text-title-lg font-bold text-qx-navy">{doc?.upload.name ?? 'Review'}</h1>
        <div className="flex items-center gap-2">
          <nav aria-label="Review queue" className="flex items-center gap-2 text-body-sm">
            <Button variant="secondary" size="sm" disabled={place?.prev == null} onClick={() => go(place?.prev ?? null)}>
              Prev
            </Button>
            <span data-testid="queue-place" className="min-w-16 text-center tabular-nums">
              {place ? (place.position != null ? `${place.position} of ${place.count}` : `${place.count} to go`) : ''}
            </span>
            <Button variant="secondary" size="sm" disabled={place?.next == null} onClick={() => go(place?.next ?? null)}>
              Next
            </Button>
          </nav>
          <Button variant="secondary" onClick={() => leave(onClose)}>
            Back to uploads
          </Button>
        </div>
      </div>
      {upload.isPending ? (
        <LoadingRegion label="Loading the document">
          <SkeletonText lines={4} />
        </LoadingRegion>
      ) : !doc ? (
        <EmptyState title="The document could not be read" help={upload.error ? describeError(upload.error).message : undefined} dashed />
      ) : (
        <ReviewBody
          companyId={companyId}
          doc={doc}
          tab={shownTab}
          onTab={setTab}
          onReading={() => setAwaiting({ from: doc.version, sawBusy: false, tries: 0 })}
          onConverted={(data) => qc.setQueryData(stagedKey(companyId, uploadId), reviewDocument(data) ?? doc)}
          drafts={drafts}
        />
      )}
      <Dialog
        open={leaving != null}
        onClose={() => setLeaving(null)}
        title="Leave without saving?"
        size="sm"
        footer={
          <div className="flex justify-end gap-2">
            <Button variant="secondary" onClick={() => setLeaving(null)}>
              Keep editing
            </Button>
            <Button
              variant="danger"
              onClick={() => {
                const then = leaving;
                setLeaving(null);
                drafts.clear();
                then?.();
              }}
            >
              Leave without saving
            </Button>
          </div>
        }
      >
        <p className="text-body-sm">The changes to {doc?.upload.name ?? 'this document'} are not saved. Leaving drops them.</p>
      </Dialog>
    </section>
  );
}

function ReviewBody({
  companyId,
  doc,
  tab,
  onTab,
  onReading,
  onConverted,
  drafts,
}: {
  companyId: number;
  doc: ReviewDoc;
  tab: Tab;
  onTab: (t: Tab) => void;
  onReading: () => void;
  onConverted: (data: unknown) => void;
  /** The Details form's unsaved edits, by upload. */
  drafts: Map<number, FormDraft>;
}) {
  const qc = useQueryClient();
  const tally = useTallyState();
  const u = doc.upload;
  // A booked document's fields are its record's.
  const record = useQuery({
    queryKey: ['uploads', companyId, 'review-record', u.kind, u.recordId],
    queryFn: () => ipc.uploadsInvoice(u.kind!, u.recordId!),
    enabled: !doc.staged && u.kind != null && u.recordId != null,
    retry: false,
  });
  const fields = useMemo(() => (record.data ? recordFields(record.data, doc.fields) : doc.fields), [record.data, doc.fields]);
  const lineMetaMap = useQuery({
    queryKey: ['uploads', companyId, 'line-meta-map'],
    queryFn: () => ipc.uploadsLineMetaMap(),
    retry: false,
  });
  // Picks saved while the document was staged are filed under its upload; once it is booked,
  // those saved on its record are, and the booking carries the staged ones until then.
  const lineMeta = useMemo(
    () => (doc.staged ? lineMetaOf(lineMetaMap.data, String(u.id)) : bookedLineMeta(lineMetaMap.data, u.recordId, u.id)),
    [lineMetaMap.data, doc.staged, u.id, u.recordId],
  );
  const present = useQuery({
    queryKey: ['uploads', companyId, 'review-in-tally', u.id, u.recordId],
    enabled: booked(u) && tally.ready,
    retry: false,
    queryFn: () => inTallyNow(u),
  });
  const inTally = (present.data ?? null) === true || (present.data == null && u.inTally);
  const party = usePartyRecord(companyId, partySide(u.kind), doc.partyId ?? (record.data ? recordPartyId(record.data) : null));
  const changed = () => qc.invalidateQueries({ queryKey: ['uploads', companyId] });
  const isBooked = booked(u);
  const keepDraft = useCallback(
    (d: FormDraft | null) => {
      // Only the open document's: moving to another one lets its edits go.
      drafts.clear();
      if (d) drafts.set(u.id, d);
    },
    [drafts, u.id],
  );
  return (
    <>
      <ReviewBanners doc={doc} party={party.data} onChanged={changed} />
      <p className="mb-2 text-body-sm text-ink-muted">
        {typeLabel(u.uploadType)}
        {u.reviewStatus === 'approved'
          ? ' · Booked'
          : u.reviewStatus === 'denied' || u.reviewStatus === 'rejected'
            ? ' · Rejected'
            : ' · To review'}
      </p>
      <Tabs
        label="Review"
        items={[
          { id: 'details', label: 'Details' },
          { id: 'file', label: 'File' },
          ...(u.kind === 'purchase' ? [{ id: 'stock', label: 'Stock and assets' }] : []),
          { id: 'voucher', label: 'Voucher' },
          ...(isBooked ? [{ id: 'entry', label: 'Entry' }] : []),
          ...(isBooked && (u.kind === 'purchase' || u.kind === 'sales')
            ? [{ id: 'payment', label: u.kind === 'sales' ? 'Receipt' : 'Payment' }]
            : []),
        ]}
        value={tab}
        onChange={(id) => onTab(id as Tab)}
      />
      <div className="mt-4">
        {tab === 'details' ? (
          <DetailsTab
            companyId={companyId}
            doc={doc}
            fields={fields}
            lineMeta={lineMeta}
            party={party.data}
            inTally={inTally}
            onChanged={changed}
            onReading={onReading}
            onConverted={onConverted}
            draft={drafts.get(u.id) ?? null}
            onDraft={keepDraft}
          />
        ) : tab === 'file' ? (
          <SourceDocument uploadId={u.id} name={u.name} />
        ) : tab === 'stock' ? (
          <StockTab
            companyId={companyId}
            doc={doc}
            fields={fields}
            lineMeta={lineMeta}
            editable={u.reviewStatus !== 'approved' && u.reviewStatus !== 'denied' && !stillReading(doc)}
            onChanged={changed}
          />
        ) : tab === 'entry' && isBooked ? (
          <EntryPanel companyId={companyId} kind={u.kind} recordId={u.recordId} />
        ) : tab === 'payment' && isBooked && u.kind && u.recordId ? (
          <PaymentTab companyId={companyId} kind={u.kind} recordId={u.recordId} inTally={inTally} />
        ) : (
          <VoucherTab companyId={companyId} u={u} lineMeta={lineMeta} />
        )}
      </div>
    </>
  );
}
