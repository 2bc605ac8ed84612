// A voucher as Tally holds it ("uploads_tally_voucher"): its header and its ledger entries, the
// figures as Tally's report writes them, shown as the other screens show days and amounts.
import { amount, fmtVoucherDate } from '../../../shared/lib/format';
export interface TallyVoucherEntry {
  ledger: string;
  amount: string;
  is_deemed_positive: boolean;
}

export interface TallyVoucher {
  guid: string;
  alterid: number;
  date: string;
  voucher_type: string;
  voucher_number?: string;
  party?: string;
  narration?: string;
  amount?: string;
  is_cancelled: boolean;
  entries: TallyVoucherEntry[];
  inventory_entries: Array<{ stock_item: string; billed_qty?: string; rate?: string; amount?: string }>;
  master_id?: number;
}

/** Tally writes a debit negative; the view shows both sides as positive figures, grouped. */
const figure = (value: string) => amount(value.trim().replace(/^-/, ''));

export function TallyVoucherView({ voucher: v }: { voucher: TallyVoucher }) {
  return (
    <section aria-label="Voucher in Tally" className="rounded-card border border-border p-3 text-body-sm">
      <div className="mb-2 flex flex-wrap gap-x-4 gap-y-1">
        <span className="font-semibold text-qx-navy">
          {v.voucher_type}
          {v.voucher_number ? ` ${v.voucher_number}` : ''}
        </span>
        <span>{fmtVoucherDate(v.date)}</span>
        {v.party && <span>{v.party}</span>}
        {v.is_cancelled && <span className="text-qx-ink-error">Cancelled in Tally</span>}
      </div>
      <table className="w-full" aria-label="Ledger entries">
        <thead>
          <tr className="border-b border-border text-left text-ink-muted">
            <th className="py-1 pr-3 font-semibold">Ledger</th>
            <th className="py-1 pr-3 text-right font-semibold">Debit</th>
            <th className="py-1 text-right font-semibold">Credit</th>
          </tr>
        </thead>
        <tbody>
          {v.entries.map((e, i) => (
            <tr key={`${e.ledger}-${i}`} className="border-b border-border">
              <td className="py-1 pr-3">{e.ledger}</td>
              <td className="py-1 pr-3 text-right tabular-nums">{e.is_deemed_positive ? figure(e.amount) : ''}</td>
              <td className="py-1 text-right tabular-nums">{e.is_deemed_positive ? '' : figure(e.amount)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {v.narration && <p className="mt-2 text-ink-muted">{v.narration}</p>}
    </section>
  );
}
