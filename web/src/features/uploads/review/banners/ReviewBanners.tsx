// The banners over a document under review: the duplicate strip (a copy of another upload, to
// keep as its own, discard, or attach to the booked one after comparing them), the party's
// GSTIN when the document's and the party's disagree ("Add GSTIN to {party}"), and the side
// question whether the company issued or received the document.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../../../shared/lib/commands';
import { describeError } from '../../../../shared/lib/ipc';
import { rupees } from '../../../../shared/lib/format';
import { toast } from '../../../../shared/lib/toast';
import { Button } from '../../../../shared/ui/controls';
import { InlineAlert } from '../../../../shared/ui/feedback';
import { Dialog } from '../../../../shared/ui/overlays';
import { INPUT } from '../../../../shared/ui/forms/accountFields';
import { obj, text, type DocFields, type ReviewDoc } from '../reviewDocument';
import type { PartyRecord } from '../party/partyRecords';

const messageOf = (reply: unknown, fallback: string) => text(obj(reply).message) || fallback;

function Banner({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <section
      aria-label={label}
      className="flex flex-col gap-2 rounded-panel border border-amber-300 bg-amber-50 px-4 py-3 text-body-sm text-ink"
    >
      {children}
    </section>
  );
}

/** Whether the GSTIN banner shows: the document carries a GSTIN the party does not hold. */
export function gstinToAdopt(doc: ReviewDoc, party: PartyRecord | null | undefined): string | null {
  const gstin = doc.fields.partyGstin.trim().toUpperCase();
  if (!party || !doc.partyId || !gstin) return null;
  return party.gstin.toUpperCase() === gstin ? null : gstin;
}

export function ReviewBanners({
  doc,
  party,
  onChanged,
}: {
  doc: ReviewDoc;
  /** The party of the books the document names, read from the cloud. */
  party: PartyRecord | null | undefined;
  onChanged: () => Promise<unknown>;
}) {
  const qc = useQueryClient();
  const u = doc.upload;
  const id = String(u.id);
  const open = u.reviewStatus !== 'approved' && u.reviewStatus !== 'denied' && u.reviewStatus !== 'rejected';
  const [busy, setBusy] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [why, setWhy] = useState<string | null>(null);
  const [comparing, setComparing] = useState(false);
  const [replaceFile, setReplaceFile] = useState(false);

  const run = async (step: string, work: () => Promise<string>) => {
    setBusy(step);
    setProblem(null);
    try {
      toast.success(await work());
      setWhy(null);
      setComparing(false);
      await onChanged();
    } catch (e) {
      setProblem(describeError(e).message);
    } finally {
      setBusy(null);
    }
  };
  const notACopy = () =>
    run('not-a-copy', async () =>
      messageOf(await ipc.uploadsDuplicateDecision(id, 'not_a_copy', why?.trim() || null), 'Kept as its own document.'),
    );
  // The upload is rejected only once the decision was recorded.
  const discard = () =>
    run('discard', async () => {
      const said = messageOf(await ipc.uploadsDuplicateDecision(id, 'rejected'), 'Marked as a copy.');
      await ipc.uploadsStagedReview(id, 'denied');
      return `${said} Rejected.`;
    });
  const attach = () =>
    run('attach', async () => messageOf(await ipc.uploadsAttachToExisting(id, replaceFile), 'Attached to the booked document.'));
  const gstin = open ? gstinToAdopt(doc, party) : null;
  // A party held as international becomes an Indian one when it takes a GSTIN.
  const retype = !!party && party.international;
  const adopt = () =>
    run('gstin', async () => {
      const said = messageOf(await ipc.uploadsAdoptPartyGstin(id, doc.partyId!, gstin!, retype), `GSTIN added to ${party!.name}.`);
      // The party as the cloud now holds it, GSTIN and all.
      await qc.invalidateQueries({ queryKey: ['upload-party'] });
      return said;
    });
  const answer = (a: 'issued' | 'received' | 'not_ours') =>
    run(`answer-${a}`, async () => messageOf(await ipc.uploadsClassificationAnswer(id, a), 'Thanks, noted.'));

  const dup = open ? doc.duplicate : null;
  if (!dup && !gstin && !(open && doc.classificationAsked)) return null;
  return (
    <div className="mb-3 flex flex-col gap-2">
      {problem && <InlineAlert message={problem} />}
      {dup && (
        <Banner label="Possible copy">
          <p>
            This looks like a copy of <strong>{dup.name}</strong>
            {dup.party ? ` from ${dup.party}` : ''}
            {dup.amount != null ? ` for ${rupees(dup.amount)}` : ''}
            {dup.booked ? ', which is booked.' : '.'}
          </p>
          {why != null && (
            <div className="flex max-w-md flex-col gap-1">
              <label htmlFor="not-a-copy-reason" className="font-semibold">
                Why is it not a copy?
              </label>
              <input id="not-a-copy-reason" className={INPUT} value={why} onChange={(e) => setWhy(e.target.value)} />
            </div>
          )}
          <div className="flex flex-wrap gap-2">
            {why == null ? (
              <Button size="sm" variant="secondary" disabled={busy != null} onClick={() => setWhy('')}>
                Not a copy
              </Button>
            ) : (
              <Button size="sm" variant="primary" loading={busy === 'not-a-copy'} disabled={busy != null} onClick={() => void notACopy()}>
                Keep as its own
              </Button>
            )}
            <Button size="sm" variant="danger" loading={busy === 'discard'} disabled={busy != null} onClick={() => void discard()}>
              Discard this one
            </Button>
            <Button size="sm" variant="ghost" disabled={busy != null} onClick={() => setComparing(true)}>
              Compare
            </Button>
          </div>
        </Banner>
      )}
      {gstin && party && (
        <Banner label="Party GSTIN">
          <p>
            The document gives {party.name}&apos;s GSTIN as <strong>{gstin}</strong>;{' '}
            {party.gstin ? `Quorvane holds ${party.gstin}.` : 'Quorvane holds none for it.'}
          </p>
          <div>
            <Button size="sm" variant="secondary" loading={busy === 'gstin'} disabled={busy != null} onClick={() => void adopt()}>
              {`Add GSTIN to ${party.name}`}
            </Button>
          </div>
        </Banner>
      )}
      {open && doc.classificationAsked && (
        <Banner label="Issued or received">
          <p>Did your company issue this document, or receive it?</p>
          <div className="flex flex-wrap gap-2">
            <Button
              size="sm"
              variant="secondary"
              loading={busy === 'answer-issued'}
              disabled={busy != null}
              onClick={() => void answer('issued')}
            >
              We issued it
            </Button>
            <Button
              size="sm"
              variant="secondary"
              loading={busy === 'answer-received'}
              disabled={busy != null}
              onClick={() => void answer('received')}
            >
              We received it
            </Button>
            <Button
              size="sm"
              variant="ghost"
              loading={busy === 'answer-not_ours'}
              disabled={busy != null}
              onClick={() => void answer('not_ours')}
            >
              Not ours
            </Button>
          </div>
        </Banner>
      )}
      {dup && (
        <Dialog
          open={comparing}
          onClose={() => setComparing(false)}
          busy={busy != null}
          size="lg"
          title="Compare with the earlier upload"
          footer={
            <>
              <Button variant="secondary" disabled={busy != null} onClick={() => setComparing(false)}>
                Back to the review
              </Button>
              <Button variant="danger" loading={busy === 'discard'} disabled={busy != null} onClick={() => void discard()}>
                Discard this one
              </Button>
              {dup.booked && (
                <Button variant="primary" loading={busy === 'attach'} disabled={busy != null} onClick={() => void attach()}>
                  Attach to the booked one
                </Button>
              )}
            </>
          }
        >
          <CompareTable mine={doc.fields} theirs={dup.fields} theirName={dup.name} />
          {dup.booked && (
            <label className="mt-3 flex items-center gap-2 text-body-sm">
              <input type="checkbox" checked={replaceFile} onChange={(e) => setReplaceFile(e.target.checked)} />
              Use this file in place of the booked one&apos;s file
            </label>
          )}
        </Dialog>
      )}
    </div>
  );
}

function CompareTable({ mine, theirs, theirName }: { mine: DocFields; theirs: DocFields; theirName: string }) {
  const rows: Array<[string, keyof DocFields]> = [
    ['Number', 'number'],
    ['Date', 'date'],
    ['Party', 'party'],
    ['GSTIN', 'partyGstin'],
    ['Total', 'total'],
  ];
  const show = (k: keyof DocFields, v: string) => (k === 'total' && v ? rupees(Number(v)) : v || '—');
  return (
    <table className="w-full text-body-sm" aria-label="The two uploads side by side">
      <thead>
        <tr className="border-b border-border text-left text-ink-muted">
          <th className="py-1 pr-3 font-semibold">
            <span className="sr-only">Field</span>
          </th>
          <th className="py-1 pr-3 font-semibold">This upload</th>
          <th className="py-1 font-semibold">{theirName}</th>
        </tr>
      </thead>
      <tbody>
        {rows.map(([label, k]) => (
          <tr key={k} className={mine[k].trim() !== theirs[k].trim() ? 'bg-amber-50' : undefined}>
            <th scope="row" className="py-1 pr-3 text-left font-medium text-ink-muted">
              {label}
            </th>
            <td className="py-1 pr-3">{show(k, mine[k])}</td>
            <td className="py-1">{show(k, theirs[k])}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
