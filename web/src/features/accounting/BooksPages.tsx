// The accounting section's pages: the voucher register and the chart of accounts of the active
// company's cloud books, a page at a time, with a search.
import { useQuery } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { ipc } from '../../shared/lib/commands';
import { count } from '../../shared/lib/format';
import { Button } from '../../shared/ui/controls';
import { EmptyState, LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { SearchField } from '../../shared/ui/navigation';
import { useActiveCompany } from '../../shared/session/companies';
import { toast } from '../../shared/lib/toast';
import { openExternal, WEB_APP_URL, webRecordUrl } from '../../shared/lib/links';
import { openRecordVoucher } from '../../shared/session/voucherPanel';
import {
  accountCells,
  booksCounts,
  EXPORT_PAGES,
  EXPORT_PER_PAGE,
  registerExport,
  voucherCells,
  type AccountRow,
  type BooksPage,
  type VoucherRow,
} from './booksRows';

const PER_PAGE = 25;

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

interface ListFrameProps {
  title: string;
  actions?: ReactNode;
  noun: [string, string];
  searchLabel: string;
  query: { isPending: boolean; isError: boolean; error: unknown; data?: BooksPage<unknown> };
  enabled: boolean;
  page: number;
  onPage: (p: number) => void;
  onSearch: (term: string) => void;
  emptyHelp: string;
  children: ReactNode;
}

function ListFrame(p: ListFrameProps) {
  const [term, setTerm] = useState('');
  const { total, pages } = booksCounts(p.query.data, PER_PAGE);
  const rows = p.query.data?.data ?? [];
  return (
    <section aria-label={p.title}>
      <div className="mb-4 flex items-center justify-between gap-3">
        <h1 className="text-title-lg font-bold text-qx-navy">{p.title}</h1>
        {p.actions}
      </div>
      <div className="mb-3 max-w-sm">
        <SearchField aria-label={p.searchLabel} placeholder="Search" value={term} onValueChange={setTerm} onSearch={p.onSearch} />
      </div>
      {p.query.isPending && p.enabled ? (
        <LoadingRegion label={`Loading ${p.title.toLowerCase()}`}>
          <SkeletonRows rows={5} columns={4} />
        </LoadingRegion>
      ) : p.query.isError ? (
        <EmptyState title={`The ${p.noun[1]} could not be read`} help={messageOf(p.query.error)} dashed />
      ) : rows.length === 0 ? (
        <EmptyState title={`No ${p.noun[1]} yet`} help={p.emptyHelp} dashed />
      ) : (
        <>
          {p.children}
          <nav aria-label="Pages" className="mt-3 flex items-center gap-3 text-body-sm">
            <Button variant="secondary" disabled={p.page <= 1} onClick={() => p.onPage(p.page - 1)}>
              Previous
            </Button>
            <span>
              Page {count(p.page)} of {count(pages)} · {count(total)} {total === 1 ? p.noun[0] : p.noun[1]}
            </span>
            <Button variant="secondary" disabled={p.page >= pages} onClick={() => p.onPage(p.page + 1)}>
              Next
            </Button>
          </nav>
        </>
      )}
    </section>
  );
}

export function VouchersPage() {
  const company = useActiveCompany().data;
  const companyId = company?.id ?? null;
  const webBase = company?.company_seo ? `${WEB_APP_URL}/${company.company_seo}` : null;
  const [page, setPage] = useState(1);
  const [term, setTerm] = useState('');
  const query = { page, per_page: PER_PAGE, sort: '-date', ...(term ? { term } : {}) };
  const list = useQuery({
    queryKey: ['vouchers', companyId, query],
    queryFn: () => ipc.vouchersList<BooksPage<VoucherRow>>(companyId!, query),
    enabled: companyId != null,
    retry: false,
  });
  const [exporting, setExporting] = useState(false);
  const exportRegister = async () => {
    if (companyId == null) return;
    // The save dialog is the window's: in a browser the host refuses it, and the page says so.
    let path: string | null;
    try {
      path = await ipc.pickSavePath('Save the voucher register', 'vouchers.xlsx', [{ name: 'Excel workbook', extensions: ['xlsx'] }]);
    } catch (e) {
      const why = messageOf(e);
      toast.error(/not available on this host/.test(why) || !why ? 'Saving the register needs the Quorvane window.' : why);
      return;
    }
    if (!path) return;
    setExporting(true);
    try {
      const rows: VoucherRow[] = [];
      for (let p = 1; p <= EXPORT_PAGES; p++) {
        const reply = await ipc.vouchersList<BooksPage<VoucherRow>>(companyId, { ...query, page: p, per_page: EXPORT_PER_PAGE });
        const got = reply.data ?? [];
        rows.push(...got);
        if (got.length < EXPORT_PER_PAGE || rows.length >= booksCounts(reply, EXPORT_PER_PAGE).total) break;
      }
      await ipc.vouchersExportXlsx(path, registerExport(rows));
      toast.success(`Saved ${rows.length} ${rows.length === 1 ? 'voucher' : 'vouchers'} to ${path}`);
    } catch (e) {
      toast.error(messageOf(e) || 'Could not save the register.');
    } finally {
      setExporting(false);
    }
  };
  return (
    <ListFrame
      title="Vouchers"
      actions={
        <Button variant="secondary" loading={exporting} disabled={companyId == null} onClick={() => void exportRegister()}>
          Export to Excel
        </Button>
      }
      noun={['voucher', 'vouchers']}
      searchLabel="Search vouchers"
      query={list}
      enabled={companyId != null}
      page={page}
      onPage={setPage}
      onSearch={(t) => {
        setTerm(t.trim());
        setPage(1);
      }}
      emptyHelp="Vouchers appear here once documents are booked or entries are made in the cloud books."
    >
      <table className="w-full text-body-sm" aria-label="Vouchers">
        <thead>
          <tr className="border-b border-border text-left text-ink-muted">
            <th className="py-2 pr-3 font-semibold">Number</th>
            <th className="py-2 pr-3 font-semibold">Date</th>
            <th className="py-2 pr-3 font-semibold">Kind</th>
            <th className="py-2 pr-3 font-semibold">Narration</th>
            <th className="py-2 text-right font-semibold">Amount</th>
          </tr>
        </thead>
        <tbody>
          {(list.data?.data ?? []).map((r) => {
            const c = voucherCells(r);
            return (
              <tr key={r.id} className="border-b border-border">
                <td className="py-2 pr-3 font-medium text-qx-navy">
                  <button
                    type="button"
                    className="text-left underline-offset-2 hover:underline focus-visible:underline"
                    aria-label={`Open voucher ${c.number}`}
                    onClick={() => {
                      const web = webRecordUrl(webBase, 'journal_voucher', r.id);
                      if (companyId != null && !openRecordVoucher(companyId, 'journal_voucher', r.id, web) && web) void openExternal(web);
                    }}
                  >
                    {c.number}
                  </button>
                </td>
                <td className="py-2 pr-3">{c.date}</td>
                <td className="py-2 pr-3">{c.kind}</td>
                <td className="py-2 pr-3">{c.narration}</td>
                <td className="py-2 text-right tabular-nums">{c.amount}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </ListFrame>
  );
}

export function AccountsPage() {
  const companyId = useActiveCompany().data?.id ?? null;
  const [page, setPage] = useState(1);
  const [term, setTerm] = useState('');
  const query = { page, per_page: PER_PAGE, ...(term ? { term } : {}) };
  const list = useQuery({
    queryKey: ['chart-of-accounts', companyId, query],
    queryFn: () => ipc.chartOfAccountsList<BooksPage<AccountRow>>(companyId!, query),
    enabled: companyId != null,
    retry: false,
  });
  return (
    <ListFrame
      title="Chart of Accounts"
      noun={['account', 'accounts']}
      searchLabel="Search accounts"
      query={list}
      enabled={companyId != null}
      page={page}
      onPage={setPage}
      onSearch={(t) => {
        setTerm(t.trim());
        setPage(1);
      }}
      emptyHelp="The company's accounts appear here once its books are set up in the cloud."
    >
      <table className="w-full text-body-sm" aria-label="Accounts">
        <thead>
          <tr className="border-b border-border text-left text-ink-muted">
            <th className="py-2 pr-3 font-semibold">Account</th>
            <th className="py-2 pr-3 font-semibold">Group</th>
            <th className="py-2 pr-3 font-semibold">Nature</th>
            <th className="py-2 text-right font-semibold">Balance</th>
          </tr>
        </thead>
        <tbody>
          {(list.data?.data ?? []).map((r) => {
            const c = accountCells(r);
            return (
              <tr key={r.id} className="border-b border-border">
                <td className="py-2 pr-3 font-medium text-qx-navy">{c.name}</td>
                <td className="py-2 pr-3">{c.group}</td>
                <td className="py-2 pr-3">{c.nature}</td>
                <td className="py-2 text-right whitespace-nowrap tabular-nums">{c.balance}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </ListFrame>
  );
}
