// The voucher panel's state: the one voucher that a link anywhere in the company workspace asked
// the program to show, read by the panel host that the workspace always carries.
import { create } from 'zustand';
import { resetsWithUser } from '../lib/userChange';

export interface ShownVoucher {
  companyId: number;
  id: number;
  /** The record's page in the web application, offered from the panel; none when unknown. */
  fallbackUrl: string | null;
  /** A payment: its id is the payment's own, read as a payment rather than as a journal voucher. */
  payment?: true;
}

interface VoucherPanel {
  shown: ShownVoucher | null;
  show(v: ShownVoucher): void;
  close(): void;
}

export const useVoucherPanel = resetsWithUser(
  create<VoucherPanel>()((set) => ({
    shown: null,
    show: (shown) => set({ shown }),
    close: () => set({ shown: null }),
  })),
);

// Records that post as a voucher of the books: the program shows them itself.
const VOUCHER_KINDS = new Set(['journal_voucher', 'journal_entry', 'payment']);

/** Whether a kind of record has the program's own voucher view. */
export const opensAsVoucher = (kind: string) => VOUCHER_KINDS.has(kind);

/** Shows the record's voucher in the program's voucher panel: true when it did (a voucher
 *  kind with a positive whole id); false when the caller should open the web application. */
export function openRecordVoucher(companyId: number, kind: string, id: number | string, fallbackUrl: string | null): boolean {
  const n = typeof id === 'number' ? id : /^\d+$/.test(id.trim()) ? Number(id.trim()) : NaN;
  if (!opensAsVoucher(kind) || !Number.isSafeInteger(n) || n < 1) return false;
  useVoucherPanel
    .getState()
    .show(kind === 'payment' ? { companyId, id: n, fallbackUrl, payment: true } : { companyId, id: n, fallbackUrl });
  return true;
}
