// The register's two dialogs over one voucher: erasing its history for good, and deleting the
// record behind it (its vouchers leave Tally first).
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { describeError } from '../../shared/lib/ipc';
import { Button } from '../../shared/ui/controls';
import { InlineAlert, LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { Dialog } from '../../shared/ui/overlays';
import { amountText } from './booksRows';
import { deleteVoucherRecord, eraseVoucher, needsReason, planDelete, readErasure, type VoucherRecord } from './voucherDelete';

const words = (e: unknown) => describeError(e).message;

/** What erasing the voucher takes, read afresh each time the dialog opens, then the erase. */
export function EraseDialog({
  companyId,
  voucher,
  onClose,
  onErased,
}: {
  companyId: number;
  voucher: { id: number; number: string };
  onClose: () => void;
  onErased: (ids: number[]) => void;
}) {
  const check = useQuery({
    queryKey: ['voucher-erasure', companyId, voucher.id],
    queryFn: () => readErasure(companyId, voucher.id),
    retry: false,
    staleTime: 0,
    gcTime: 0,
  });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const erase = async () => {
    setBusy(true);
    setError(null);
    try {
      onErased(await eraseVoucher(companyId, voucher.id));
    } catch (e) {
      setError(words(e));
    } finally {
      setBusy(false);
    }
  };
  const c = check.data;
  return (
    <Dialog
      open
      onClose={onClose}
      busy={busy}
      title={`Erase voucher ${voucher.number}`}
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            {c?.erasable ? 'Cancel' : 'Close'}
          </Button>
          {c?.erasable && (
            <Button variant="danger" loading={busy} onClick={() => void erase()}>
              Erase for good
            </Button>
          )}
        </>
      }
    >
      {check.isPending ? (
        <LoadingRegion label="Checking what erasing takes">
          <SkeletonRows rows={2} columns={3} />
        </LoadingRegion>
      ) : check.isError ? (
        <InlineAlert message={words(check.error)} />
      ) : c && !c.erasable ? (
        <InlineAlert tone="warning" message={c.refusal ?? 'This voucher cannot be erased.'} />
      ) : (
        <div className="flex flex-col gap-3 text-body-sm">
          <p>Its history leaves the books for good and cannot be brought back.</p>
          {c && c.vouchers.length > 0 && (
            <table className="w-full" aria-label="Vouchers erased with it">
              <thead>
                <tr className="border-b border-border text-left text-ink-muted">
                  <th className="py-1.5 pr-3 font-semibold">Voucher</th>
                  <th className="py-1.5 pr-3 font-semibold">Kind</th>
                  <th className="py-1.5 font-semibold">Status</th>
                </tr>
              </thead>
              <tbody>
                {c.vouchers.map((v) => (
                  <tr key={v.id} className="border-b border-border">
                    <td className="py-1.5 pr-3">{v.number || `#${v.id}`}</td>
                    <td className="py-1.5 pr-3">{v.kind || '—'}</td>
                    <td className="py-1.5">{v.status || '—'}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      )}
      {error && <InlineAlert message={error} />}
    </Dialog>
  );
}

/** Deleting the record behind a voucher: what goes with it (its payments, its Tally vouchers),
 *  a reason where the cloud asks one, then the delete. */
export function DeleteDialog({
  companyId,
  voucher,
  record,
  onClose,
  onDeleted,
}: {
  companyId: number;
  voucher: { id: number; number: string };
  record: VoucherRecord;
  onClose: () => void;
  onDeleted: (message: string | null) => void;
}) {
  const plan = useQuery({
    queryKey: ['voucher-delete-plan', companyId, record.recordType, record.id],
    queryFn: () => planDelete(record),
    retry: false,
    staleTime: 0,
    gcTime: 0,
  });
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reasonMissing = needsReason(record) && !note.trim();
  const run = async () => {
    if (!plan.data) return;
    setBusy('Deleting');
    setError(null);
    try {
      onDeleted(await deleteVoucherRecord(companyId, plan.data, note, setBusy));
    } catch (e) {
      setError(words(e));
    } finally {
      setBusy(null);
    }
  };
  const p = plan.data;
  const tallyPayments = p?.payments.filter((x) => x.inTally) ?? [];
  return (
    <Dialog
      open
      onClose={onClose}
      busy={busy != null}
      title={`Delete voucher ${voucher.number}`}
      footer={
        <>
          <Button variant="secondary" disabled={busy != null} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="danger" loading={busy != null} disabled={!p || reasonMissing} onClick={() => void run()}>
            Delete
          </Button>
        </>
      }
    >
      {plan.isPending ? (
        <LoadingRegion label="Reading what the delete takes">
          <SkeletonRows rows={2} columns={3} />
        </LoadingRegion>
      ) : plan.isError ? (
        <InlineAlert message={words(plan.error)} />
      ) : (
        <div className="flex flex-col gap-3 text-body-sm">
          <p>The record behind this voucher is deleted and its postings are reversed.</p>
          {p && p.payments.length > 0 && (
            <div>
              <p className="font-semibold text-qx-navy">
                {p.payments.length === 1 ? 'Its recorded payment goes with it:' : `Its ${p.payments.length} recorded payments go with it:`}
              </p>
              <ul aria-label="Recorded payments" className="list-disc pl-5">
                {p.payments.map((x) => (
                  <li key={x.id}>
                    {amountText(x.amount)}
                    {x.date ? ` on ${x.date}` : ''}
                    {x.inTally ? ' · in Tally' : ''}
                  </li>
                ))}
              </ul>
            </div>
          )}
          {(p?.tally || tallyPayments.length > 0) && (
            <p>
              {p?.tally && tallyPayments.length > 0
                ? 'Its voucher and its payments are taken out of Tally first.'
                : p?.tally
                  ? 'Its voucher is taken out of Tally first.'
                  : 'Its payments are taken out of Tally first.'}
            </p>
          )}
          <label className="flex flex-col gap-1">
            <span className="font-semibold text-qx-navy">{needsReason(record) ? 'Reason (required)' : 'Reason (optional)'}</span>
            <textarea
              className="min-h-[64px] rounded-control border border-border px-2 py-1"
              value={note}
              onChange={(e) => setNote(e.target.value)}
            />
          </label>
          {busy && <p role="status">{busy}…</p>}
        </div>
      )}
      {error && <InlineAlert message={error} />}
    </Dialog>
  );
}
