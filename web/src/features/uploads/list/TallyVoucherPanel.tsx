// The View Tally voucher side panel of an In Tally row: the voucher as Tally holds it now, read
// afresh every time the panel opens (found by the date it was posted under and the mark the push
// stamped on it).
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import type { VaspUploadRow } from '../../../shared/lib/uploadsRecords';
import { EmptyState, InlineAlert, LoadingRegion, SkeletonText } from '../../../shared/ui/feedback';
import { Drawer } from '../../../shared/ui/overlays';
import { TallyVoucherView, type TallyVoucher } from '../review/TallyVoucherView';
import { voucherDateOf } from '../review/reviewVoucher';
import { bookedOf } from './inTallyTab';

export function TallyVoucherPanel({ row, opened, onClose }: { row: VaspUploadRow; opened: number; onClose: () => void }) {
  const b = bookedOf(row);
  const voucher = useQuery({
    // Each opening is its own read: the panel never shows what Tally held a while ago.
    queryKey: ['uploads', 'tally-voucher-panel', row.id, opened],
    enabled: b != null,
    retry: false,
    staleTime: 0,
    gcTime: 0,
    queryFn: async () => {
      const date = voucherDateOf(await ipc.uploadsInvoice(b!.kind, b!.recordId));
      if (!date) return { date: null, voucher: null };
      return { date, voucher: await ipc.uploadsTallyVoucher<TallyVoucher>(date, null, b!.remote) };
    },
  });
  return (
    <Drawer open onClose={onClose} title="Tally voucher" label={`Tally voucher of ${row.name || 'Untitled'}`} width={560}>
      {voucher.isPending ? (
        <LoadingRegion label="Reading the voucher from Tally">
          <SkeletonText lines={4} />
        </LoadingRegion>
      ) : voucher.isError ? (
        <InlineAlert message={describeError(voucher.error).message} />
      ) : voucher.data.voucher ? (
        <TallyVoucherView voucher={voucher.data.voucher} />
      ) : (
        <EmptyState
          title={
            voucher.data.date ? `Tally has no such voucher on ${voucher.data.date}.` : 'The invoice has no date to find its voucher by.'
          }
          compact
        />
      )}
    </Drawer>
  );
}
