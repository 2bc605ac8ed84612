// The voucher panel: the voucher that a link anywhere in the company workspace asked to show,
// read from the company's cloud books with its lines. Mounted once with the workspace; it draws
// nothing until a voucher is asked for.
import { useQuery } from '@tanstack/react-query';
import { readPaymentVoucher, type PaymentVoucher } from '../../shared/agent/legSends';
import { ipc } from '../../shared/lib/commands';
import { openExternal } from '../../shared/lib/links';
import { toast } from '../../shared/lib/toast';
import { useVoucherPanel, type ShownVoucher } from '../../shared/session/voucherPanel';
import { Button } from '../../shared/ui/controls';
import { EmptyState, LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { Drawer } from '../../shared/ui/overlays';
import { amountText, voucherCells, voucherLines, type VoucherRow } from './booksRows';

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

function openWeb(url: string) {
  void openExternal(url).then((opened) => {
    if (!opened) toast.error('The web app could not be opened.');
  });
}

function VoucherBody({ voucher }: { voucher: VoucherRow }) {
  const c = voucherCells(voucher);
  const party = typeof voucher.party_name === 'string' ? voucher.party_name : null;
  const { lines, debit, credit } = voucherLines(voucher);
  const facts: [string, string][] = [
    ['Date', c.date],
    ['Kind', c.kind],
    ...(party ? ([['Party', party]] as [string, string][]) : []),
    ['Amount', c.amount],
  ];
  return (
    <div className="flex flex-col gap-4 text-body-sm">
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1">
        {facts.map(([k, v]) => (
          <div key={k} className="contents">
            <dt className="text-ink-muted">{k}</dt>
            <dd className="font-medium text-qx-navy">{v}</dd>
          </div>
        ))}
      </dl>
      {c.narration && <p className="text-ink">{c.narration}</p>}
      {lines.length === 0 ? (
        <p className="text-ink-muted">This voucher has no lines.</p>
      ) : (
        <table className="w-full" aria-label="Voucher lines">
          <thead>
            <tr className="border-b border-border text-left text-ink-muted">
              <th className="py-2 pr-3 font-semibold">Account</th>
              <th className="py-2 pr-3 text-right font-semibold">Debit</th>
              <th className="py-2 text-right font-semibold">Credit</th>
            </tr>
          </thead>
          <tbody>
            {lines.map((l, i) => (
              <tr key={i} className="border-b border-border">
                <td className="py-2 pr-3">{l.account}</td>
                <td className="py-2 pr-3 text-right tabular-nums">{l.debit ? amountText(l.debit) : ''}</td>
                <td className="py-2 text-right tabular-nums">{l.credit ? amountText(l.credit) : ''}</td>
              </tr>
            ))}
          </tbody>
          <tfoot>
            <tr className="font-semibold text-qx-navy">
              <td className="py-2 pr-3">Total</td>
              <td className="py-2 pr-3 text-right tabular-nums">{amountText(debit)}</td>
              <td className="py-2 text-right tabular-nums">{amountText(credit)}</td>
            </tr>
          </tfoot>
        </table>
      )}
    </div>
  );
}

function PaymentBody({ payment }: { payment: PaymentVoucher }) {
  const held = payment.onAccount?.amount ?? 0;
  const total = payment.allocations.reduce((sum, l) => sum + l.amount, 0) + held;
  const facts: [string, string][] = [
    ['Date', payment.date || '—'],
    ['Kind', payment.out ? 'Payment made' : 'Payment received'],
    ...(payment.partyName ? ([['Party', payment.partyName]] as [string, string][]) : []),
    ...(payment.accountName ? ([['Account', payment.accountName]] as [string, string][]) : []),
    ['Amount', amountText(total)],
  ];
  const rows = [
    ...payment.allocations.map((l) => ({ against: l.documentNumber || 'A document', amount: l.amount })),
    ...(held > 0 ? [{ against: 'On account', amount: held }] : []),
  ];
  return (
    <div className="flex flex-col gap-4 text-body-sm">
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1">
        {facts.map(([k, v]) => (
          <div key={k} className="contents">
            <dt className="text-ink-muted">{k}</dt>
            <dd className="font-medium text-qx-navy">{v}</dd>
          </div>
        ))}
      </dl>
      {rows.length > 0 && (
        <table className="w-full" aria-label="Payment lines">
          <thead>
            <tr className="border-b border-border text-left text-ink-muted">
              <th className="py-2 pr-3 font-semibold">Against</th>
              <th className="py-2 text-right font-semibold">Amount</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => (
              <tr key={i} className="border-b border-border">
                <td className="py-2 pr-3">{r.against}</td>
                <td className="py-2 text-right tabular-nums">{amountText(r.amount)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

// A payment's id is the payment's own, not a journal voucher's: it is read as a payment.
function PaymentPanel({ shown, onClose }: { shown: ShownVoucher; onClose: () => void }) {
  const read = useQuery({
    queryKey: ['payment-voucher', shown.companyId, shown.id],
    queryFn: async () => readPaymentVoucher((await ipc.agentPaymentVoucher(shown.companyId, shown.id)).data),
    retry: false,
  });
  const payment = read.data ?? null;
  return (
    <Drawer
      open
      onClose={onClose}
      title={payment?.number ? `Payment ${payment.number}` : 'Payment'}
      label="Voucher"
      width={560}
      footer={
        shown.fallbackUrl ? (
          <Button variant="secondary" onClick={() => openWeb(shown.fallbackUrl!)}>
            Open in web app
          </Button>
        ) : undefined
      }
    >
      {read.isPending ? (
        <LoadingRegion label="Loading the payment">
          <SkeletonRows rows={4} columns={2} />
        </LoadingRegion>
      ) : read.isError ? (
        <EmptyState title="The payment could not be read" help={messageOf(read.error)} dashed />
      ) : payment ? (
        <PaymentBody payment={payment} />
      ) : (
        <EmptyState title="That payment does not exist." dashed />
      )}
    </Drawer>
  );
}

function VoucherPanel({ shown, onClose }: { shown: ShownVoucher; onClose: () => void }) {
  const read = useQuery({
    queryKey: ['voucher', shown.companyId, shown.id],
    queryFn: () => ipc.vouchersShow<{ data?: VoucherRow }>(shown.companyId, shown.id),
    retry: false,
  });
  const voucher = read.data?.data ?? null;
  const title = voucher ? `Voucher ${voucherCells(voucher).number}` : 'Voucher';
  return (
    <Drawer
      open
      onClose={onClose}
      title={title}
      label="Voucher"
      width={560}
      footer={
        shown.fallbackUrl ? (
          <Button variant="secondary" onClick={() => openWeb(shown.fallbackUrl!)}>
            Open in web app
          </Button>
        ) : undefined
      }
    >
      {read.isPending ? (
        <LoadingRegion label="Loading the voucher">
          <SkeletonRows rows={4} columns={3} />
        </LoadingRegion>
      ) : read.isError ? (
        <EmptyState title="The voucher could not be read" help={messageOf(read.error)} dashed />
      ) : voucher ? (
        <VoucherBody voucher={voucher} />
      ) : (
        <EmptyState title="That voucher does not exist." dashed />
      )}
    </Drawer>
  );
}

/** Always mounted in the company workspace: shows the voucher a link asked for, of that company. */
export function VoucherPanelHost({ companyId }: { companyId: number }) {
  const shown = useVoucherPanel((s) => s.shown);
  const close = useVoucherPanel((s) => s.close);
  // Another company's voucher never shows in this workspace.
  if (!shown || shown.companyId !== companyId) return null;
  if (shown.payment) return <PaymentPanel key={`payment:${shown.companyId}:${shown.id}`} shown={shown} onClose={close} />;
  return <VoucherPanel key={`${shown.companyId}:${shown.id}`} shown={shown} onClose={close} />;
}
