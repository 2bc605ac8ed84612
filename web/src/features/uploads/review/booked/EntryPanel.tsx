// The review's Entry panel: the booking's journal voucher as the books hold it, line by line.
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../../../../shared/lib/commands';
import { describeError } from '../../../../shared/lib/ipc';
import { rupees } from '../../../../shared/lib/format';
import { EmptyState, LoadingRegion, SkeletonRows } from '../../../../shared/ui/feedback';
import type { DocKind } from '../../../../shared/tally/postingPipeline';
import { obj, text } from '../reviewDocument';

export const ENTRY_FRESH_MS = 30_000;

interface EntryLine {
  key: string;
  account: string;
  description: string;
  debit: number;
  credit: number;
}

const amount = (v: unknown) => {
  const n = typeof v === 'number' ? v : Number(text(v).replace(/,/g, ''));
  return Number.isFinite(n) ? n : 0;
};

export function entryLines(reply: unknown): { number: string; date: string; narration: string; lines: EntryLine[] } {
  const d = obj(obj(reply).data ?? reply);
  const lines = Array.isArray(d.lines) ? d.lines : [];
  return {
    number: text(d.number),
    date: text(d.voucher_date).slice(0, 10),
    narration: text(d.narration),
    lines: lines.map((l, i) => {
      const line = obj(l);
      return {
        key: text(line.id) || String(i),
        account: text(line.account_name) || '—',
        description: text(line.description),
        debit: amount(line.debit),
        credit: amount(line.credit),
      };
    }),
  };
}

// The books file a booked document's voucher under the document's class and id.
const SOURCE_TYPE: Partial<Record<DocKind, string>> = {
  purchase: 'PurchaseInvoice',
  sales: 'SalesInvoice',
  credit_note: 'CreditNote',
  debit_note: 'DebitNote',
};

/** The id of the voucher the books filed for a booked document, or null when there is none. */
async function bookedVoucherId(companyId: number, kind: DocKind, recordId: string): Promise<string | null> {
  const reply = await ipc.vouchersList(companyId, {
    page: 1,
    per_page: 1,
    sort: '-date',
    source_type: SOURCE_TYPE[kind],
    source_id: Number(recordId),
  });
  const rows = obj(reply).data;
  const first = Array.isArray(rows) && rows.length > 0 ? obj(rows[0]) : null;
  return first ? text(first.id) || null : null;
}

export function EntryPanel({ companyId, kind, recordId }: { companyId: number; kind: DocKind | null; recordId: string | null }) {
  const source = kind != null && SOURCE_TYPE[kind] != null && recordId != null;
  const found = useQuery({
    queryKey: ['upload-entry-voucher', companyId, kind, recordId],
    queryFn: () => bookedVoucherId(companyId, kind!, recordId!),
    enabled: source,
    retry: false,
    staleTime: ENTRY_FRESH_MS,
  });
  const voucherId = found.data ?? null;
  const entry = useQuery({
    queryKey: ['upload-entry', companyId, voucherId],
    queryFn: async () => entryLines(await ipc.uploadsJournalVoucher(voucherId!)),
    enabled: voucherId != null,
    retry: false,
    staleTime: ENTRY_FRESH_MS,
  });
  if (source && found.isPending)
    return (
      <LoadingRegion label="Loading the entry">
        <SkeletonRows rows={3} columns={3} />
      </LoadingRegion>
    );
  if (found.isError) return <EmptyState title="The entry could not be read" help={describeError(found.error).message} compact />;
  if (voucherId == null) return <EmptyState title="This booking has no entry in the books yet." compact />;
  if (entry.isPending)
    return (
      <LoadingRegion label="Loading the entry">
        <SkeletonRows rows={3} columns={3} />
      </LoadingRegion>
    );
  if (!entry.data) return <EmptyState title="The entry could not be read" help={describeError(entry.error).message} compact />;
  const e = entry.data;
  const total = (k: 'debit' | 'credit') => e.lines.reduce((s, l) => s + l[k], 0);
  return (
    <div className="flex max-w-3xl flex-col gap-3 text-body-sm">
      {(e.number || e.date) && (
        <p className="text-ink-muted">
          {[e.number && `Entry ${e.number}`, e.date].filter(Boolean).join(' · ')}
          {e.narration && ` — ${e.narration}`}
        </p>
      )}
      <table className="w-full" aria-label="Entry">
        <thead>
          <tr className="border-b border-border text-left text-ink-muted">
            <th className="py-2 pr-3 font-semibold">Account</th>
            <th className="py-2 pr-3 text-right font-semibold">Debit</th>
            <th className="py-2 text-right font-semibold">Credit</th>
          </tr>
        </thead>
        <tbody>
          {e.lines.map((l) => (
            <tr key={l.key} className="border-b border-border">
              <td className="py-2 pr-3">
                <span className="font-medium text-qx-navy">{l.account}</span>
                {l.description && <span className="block text-ink-muted">{l.description}</span>}
              </td>
              <td className="py-2 pr-3 text-right tabular-nums">{l.debit ? rupees(l.debit) : ''}</td>
              <td className="py-2 text-right tabular-nums">{l.credit ? rupees(l.credit) : ''}</td>
            </tr>
          ))}
        </tbody>
        <tfoot>
          <tr className="font-semibold">
            <td className="py-2 pr-3">Total</td>
            <td className="py-2 pr-3 text-right tabular-nums">{rupees(total('debit'))}</td>
            <td className="py-2 text-right tabular-nums">{rupees(total('credit'))}</td>
          </tr>
        </tfoot>
      </table>
    </div>
  );
}
