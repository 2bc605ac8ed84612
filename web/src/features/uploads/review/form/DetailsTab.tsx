// The review's Details tab: the document's fields as the reader found them, edited and saved (a
// staged document through its upload, a document that has its record through the record), the
// verdict, "Read again" and the document-type switch; on a booked document, "Edit booking" when
// the cloud allows a correction, which takes its voucher out of Tally first when it is there and
// posts the corrected booking after.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { ipc } from '../../../../shared/lib/commands';
import { describeError } from '../../../../shared/lib/ipc';
import { toast } from '../../../../shared/lib/toast';
import { Button } from '../../../../shared/ui/controls';
import { InlineAlert } from '../../../../shared/ui/feedback';
import { Field, INPUT, invalidProps } from '../../../../shared/ui/forms/accountFields';
import { Select } from '../../../../shared/ui/select';
import { correctBooking, decide, rememberedLedger, saveDocument, type Verdict } from '../reviewActions';
import { fieldProblems, formBody, isNote, partySide, type DocFields, type LineMeta, type ReviewDoc, stillReading } from '../reviewDocument';
import { ReadAgainDialog, type ReadLevel } from './ReadAgainDialog';
import { LinesSection } from './LinesSection';
import { TaxLedgers } from './TaxLedgers';
import { PartyCard } from '../party/PartyCard';
import { usePicks } from '../../../../shared/tally/postingPipeline';
import type { PartyRecord } from '../party/partyRecords';

/** The types a document can be read as instead (`forceType`). */
export const FORCE_TYPES: Array<{ value: string; label: string }> = [
  { value: 'purchase_invoices', label: 'Purchase bill' },
  { value: 'sales_invoices', label: 'Sales invoice' },
  { value: 'credit_notes', label: 'Credit note' },
  { value: 'debit_notes', label: 'Debit note' },
  { value: 'receipts', label: 'Receipt' },
  { value: 'bulk_invoices', label: 'Invoice spreadsheet' },
];

/** How long the cloud's word on whether a booking may be corrected is taken as it stands: it is
 *  asked again no sooner (its key is outside the uploads' own, which every change reads again). */
export const ELIGIBILITY_FRESH_MS = 30_000;

interface Eligibility {
  allowed?: boolean;
  reason?: string | null;
}

const same = (a: DocFields, b: DocFields) => (Object.keys(a) as Array<keyof DocFields>).every((k) => a[k].trim() === b[k].trim());
const sameLines = (a: LineMeta[], b: LineMeta[]) => JSON.stringify(a) === JSON.stringify(b);

/** The form's unsaved state, held by the review while the document stays open so that a look at
 *  another tab loses nothing; `base` and `lineBase` are what the cloud held when it was edited. */
export interface FormDraft {
  base: DocFields;
  lineBase: LineMeta[];
  values: DocFields;
  picks: LineMeta[];
  editing: boolean;
  reason: string;
}

/** Whether a held form differs from what the cloud held when it was edited. */
export const draftChanged = (d: FormDraft) => !same(d.values, d.base) || !sameLines(d.picks, d.lineBase) || d.reason.trim() !== '';

export function DetailsTab({
  companyId,
  doc,
  fields: shown,
  lineMeta,
  party,
  inTally,
  onChanged,
  onReading,
  onConverted,
  draft,
  onDraft,
}: {
  companyId: number;
  doc: ReviewDoc;
  /** The fields as the cloud holds them now (a booked document's from its record). */
  fields: DocFields;
  /** The line picks remembered on this computer. */
  lineMeta: LineMeta[];
  /** The party of the books the document names. */
  party: PartyRecord | null | undefined;
  /** Whether the booking's voucher is in Tally (Tally's answer, else the cloud's). */
  inTally: boolean;
  onChanged: () => Promise<unknown>;
  /** A read again was asked for: the document is read again on a timer until it lands. */
  onReading: () => void;
  /** The cloud converted the document at once: its new read. */
  onConverted: (data: unknown) => void;
  /** The unsaved form left when the tab was last shown, if any. */
  draft?: FormDraft | null;
  /** The unsaved form as it stands now (null once nothing is unsaved). */
  onDraft?: (draft: FormDraft | null) => void;
}) {
  const u = doc.upload;
  const bookedNow = u.reviewStatus === 'approved' && u.recordId != null;
  const decided = bookedNow || u.reviewStatus === 'denied' || u.reviewStatus === 'rejected';
  // An unsaved form comes back as it was left, unless what the cloud holds changed meanwhile.
  const [kept] = useState(() => (draft && same(draft.base, shown) && sameLines(draft.lineBase, lineMeta) ? draft : null));
  const [values, setValues] = useState<DocFields>(kept?.values ?? shown);
  const [busy, setBusy] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [reading, setReading] = useState(false);
  const [editing, setEditing] = useState(kept?.editing ?? false);
  const [reason, setReason] = useState(kept?.reason ?? '');
  const [picks, setPicks] = useState<LineMeta[]>(kept?.picks ?? lineMeta);
  // What the cloud holds wins whenever it changes (a save read back, a read again landed).
  const from = useRef({ shown, lineMeta });
  useEffect(() => {
    if (from.current.shown === shown) return;
    from.current.shown = shown;
    setValues(shown);
  }, [shown]);
  useEffect(() => {
    if (from.current.lineMeta === lineMeta) return;
    from.current.lineMeta = lineMeta;
    setPicks(lineMeta);
  }, [lineMeta]);
  const eligibility = useQuery({
    queryKey: ['upload-correction-eligibility', companyId, u.id],
    queryFn: () => ipc.uploadsCorrectionEligibility<Eligibility>(String(u.id)),
    enabled: bookedNow,
    retry: false,
    staleTime: ELIGIBILITY_FRESH_MS,
  });
  const problems = fieldProblems(values);
  const picksChanged = !sameLines(picks, lineMeta);
  const dirty = !same(values, shown) || picksChanged;
  useEffect(() => {
    onDraft?.(dirty || editing ? { base: shown, lineBase: lineMeta, values, picks, editing, reason } : null);
  }, [onDraft, dirty, editing, shown, lineMeta, values, picks, reason]);
  const editable = (!decided && !stillReading(doc)) || editing;
  const side = partySide(u.kind);

  const run = async (step: string, work: () => Promise<void>) => {
    setBusy(step);
    setProblem(null);
    try {
      await work();
    } catch (e) {
      setProblem(describeError(e).message);
    } finally {
      setBusy(null);
    }
  };
  const saveForm = async () => {
    await saveDocument(doc, values, picks);
  };
  const save = () =>
    run('Saving…', async () => {
      await saveForm();
      toast.success('Saved.');
      await onChanged();
    });
  const verdict = (v: Verdict) =>
    run(v === 'approved' ? 'Approving…' : 'Rejecting…', async () => {
      // The edits on the form go with the approval.
      if (v === 'approved' && dirty) await saveForm();
      toast.success(await decide(doc, v));
      await onChanged();
    });
  const readAgain = (level: ReadLevel, note: string) =>
    run('Asking for a read again…', async () => {
      const reply = ((await ipc.uploadsReread(String(u.id), level || undefined, note || undefined)) ?? {}) as Record<string, unknown>;
      setReading(false);
      if (reply.queued === false && reply.data) {
        onConverted(reply.data);
        toast.success(typeof reply.message === 'string' && reply.message ? reply.message : 'Read again.');
      } else {
        toast.info('The file is being read again.');
        onReading();
      }
    });
  const switchType = (type: string) =>
    run('Reading it as another type…', async () => {
      const reply = ((await ipc.uploadsRetry(String(u.id), type)) ?? {}) as Record<string, unknown>;
      const said = typeof reply.message === 'string' && reply.message ? reply.message : null;
      if (reply.queued === false && reply.data) {
        onConverted(reply.data);
        toast.success(said ?? 'Read as the type chosen.');
      } else {
        toast.info(said ?? 'The file is being read as the type chosen.');
        onReading();
      }
    });
  const correct = () =>
    run('Correcting the booking…', async () => {
      const ledger = inTally ? await rememberedLedger(companyId, u, undefined, picks) : null;
      const out = await correctBooking(companyId, doc, formBody(u.kind, values, picks), reason, inTally, ledger, setBusy, {
        lines: picks,
      });
      if (!out.ok) {
        setProblem(out.message);
      } else {
        toast.success(out.message);
        for (const n of out.notices ?? []) toast.info(n);
        setEditing(false);
        setReason('');
      }
      await onChanged();
    });

  const input = (key: keyof DocFields, label: string, extra: { inputMode?: 'decimal'; placeholder?: string } = {}) => {
    const id = `review-${key}`;
    return (
      <Field id={id} label={label} error={problems[key]}>
        <input
          id={id}
          className={INPUT}
          value={values[key]}
          readOnly={!editable}
          disabled={busy != null}
          onChange={(e) => setValues((v) => ({ ...v, [key]: e.target.value }))}
          {...invalidProps(id, problems[key])}
          {...extra}
        />
      </Field>
    );
  };
  const hasProblems = Object.keys(problems).length > 0;
  return (
    <div className="flex max-w-3xl flex-col gap-4">
      {stillReading(doc) && (
        <p role="status" className="text-body-sm text-ink-muted">
          The file is being read again. The fields show the new read when it lands.
        </p>
      )}
      {/* A booking not linked to a party of the books can still have its party chosen, which is
          then the party ledger its voucher posts to. */}
      <PartyCard
        doc={doc}
        party={party}
        editable={!stillReading(doc) && (!decided || (bookedNow && !inTally && !party))}
        onChanged={onChanged}
        onPicked={(name) => {
          if (bookedNow) usePicks.getState().chooseParty(companyId, u.id, name);
        }}
      />
      <form
        aria-label="Document details"
        className="grid grid-cols-1 gap-3 sm:grid-cols-2"
        onSubmit={(e) => {
          e.preventDefault();
          if (!editing && dirty && !hasProblems) void save();
        }}
      >
        {input('number', isNote(u.kind) ? 'Note number' : 'Invoice number')}
        {input('date', 'Date', { placeholder: 'YYYY-MM-DD' })}
        {input('party', side === 'client' ? 'Client' : 'Vendor')}
        {input('partyGstin', side === 'client' ? "Client's GSTIN" : "Vendor's GSTIN")}
        {input('total', 'Total amount', { inputMode: 'decimal' })}
        {isNote(u.kind) && input('against', 'Against invoice')}
        <button type="submit" hidden aria-hidden tabIndex={-1} />
      </form>
      {u.kind === 'purchase' && !decided && <TaxLedgers companyId={companyId} doc={doc} />}
      <LinesSection companyId={companyId} doc={doc} picks={picks} onPicks={setPicks} editable={editable} />
      {problem && <InlineAlert message={problem} />}
      {editing && (
        <div className="flex max-w-md flex-col gap-1">
          <label htmlFor="correction-reason" className="text-body-sm font-semibold text-ink">
            Why is the booking corrected?
          </label>
          <input
            id="correction-reason"
            className={INPUT}
            value={reason}
            disabled={busy != null}
            onChange={(e) => setReason(e.target.value)}
          />
          {inTally && (
            <p className="text-caption text-ink-muted">
              Its voucher is taken out of Tally first, and the corrected booking is posted to Tally after.
            </p>
          )}
        </div>
      )}
      <div className="flex flex-wrap items-center gap-2">
        {!decided && (
          <>
            <Button
              variant="secondary"
              loading={busy === 'Saving…'}
              disabled={busy != null || !dirty || hasProblems}
              onClick={() => void save()}
            >
              Save
            </Button>
            <Button
              variant="primary"
              loading={busy === 'Approving…'}
              disabled={busy != null || hasProblems || stillReading(doc)}
              onClick={() => void verdict('approved')}
            >
              Approve
            </Button>
            <Button variant="danger" loading={busy === 'Rejecting…'} disabled={busy != null} onClick={() => void verdict('denied')}>
              Reject
            </Button>
            <Button variant="secondary" disabled={busy != null || stillReading(doc)} onClick={() => setReading(true)}>
              Read again
            </Button>
          </>
        )}
        {bookedNow && !editing && eligibility.data?.allowed === true && (
          <Button variant="secondary" disabled={busy != null} onClick={() => setEditing(true)}>
            Edit booking
          </Button>
        )}
        {editing && (
          <>
            <Button
              variant="primary"
              loading={busy != null}
              disabled={busy != null || !reason.trim() || hasProblems}
              onClick={() => void correct()}
            >
              Save correction
            </Button>
            <Button
              variant="secondary"
              disabled={busy != null}
              onClick={() => {
                setEditing(false);
                setValues(shown);
              }}
            >
              Cancel
            </Button>
          </>
        )}
        {busy && busy !== 'Saving…' && (
          <span role="status" className="text-body-sm text-ink-muted">
            {busy}
          </span>
        )}
      </div>
      {bookedNow && eligibility.data?.allowed === false && eligibility.data.reason && (
        <p className="text-body-sm text-ink-muted">This booking cannot be edited: {eligibility.data.reason}</p>
      )}
      {!decided && (
        <div className="flex max-w-xs flex-col gap-1 text-body-sm">
          <span id="document-type-label" className="font-semibold text-ink">
            Read it as
          </span>
          <Select
            aria-label="Read it as"
            options={FORCE_TYPES}
            value={u.uploadType}
            disabled={busy != null || stillReading(doc)}
            onChange={(v) => {
              if (String(v) !== u.uploadType) void switchType(String(v));
            }}
          />
        </div>
      )}
      <ReadAgainDialog
        open={reading}
        busy={busy === 'Asking for a read again…'}
        onClose={() => setReading(false)}
        onRead={(l, n) => void readAgain(l, n)}
      />
    </div>
  );
}
