// The accounting section's pages: the voucher register and the chart of accounts of the active
// company's cloud books, a page at a time, with a search.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useRef, useState, type ReactNode } from 'react';
import { ipc } from '../../shared/lib/commands';
import { count } from '../../shared/lib/format';
import { Button } from '../../shared/ui/controls';
import { EmptyState, LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { SearchField } from '../../shared/ui/navigation';
import { Menu, MenuItem } from '../../shared/ui/overlays';
import { useActiveCompany } from '../../shared/session/companies';
import { toast } from '../../shared/lib/toast';
import { openExternal, WEB_APP_URL, webRecordUrl } from '../../shared/lib/links';
import { openRecordVoucher } from '../../shared/session/voucherPanel';
import {
  accountCells,
  booksCounts,
  isRemoved,
  EXPORT_PAGES,
  EXPORT_PER_PAGE,
  registerExport,
  voucherCells,
  type AccountRow,
  type BooksPage,
  type VoucherRow,
} from './booksRows';
import { EraseDialog, DeleteDialog } from './VoucherDialogs';
import { eraseVouchers, readCostCentres, recordOf, type VoucherBook, type VoucherRecord } from './voucherDelete';

const PER_PAGE = 25;

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

interface ListFrameProps {
  title: string;
  actions?: ReactNode;
  filters?: ReactNode;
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
      {p.filters}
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

function RegisterFilters({
  companyId,
  book,
  centre,
  onBook,
  onCentre,
}: {
  companyId: number | null;
  book: string;
  centre: string;
  onBook: (id: string) => void;
  onCentre: (id: string) => void;
}) {
  const books = useQuery({
    queryKey: ['voucher-books', companyId],
    queryFn: () => ipc.vouchersBooks<{ data?: VoucherBook[] }>(companyId!),
    enabled: companyId != null,
    retry: false,
  });
  const centres = useQuery({
    queryKey: ['voucher-cost-centres', companyId],
    queryFn: () => readCostCentres(companyId!),
    enabled: companyId != null,
    retry: false,
  });
  const journalsAnchor = useRef<HTMLButtonElement>(null);
  const [journalsOpen, setJournalsOpen] = useState(false);
  const list = books.data?.data ?? [];
  const bookName = (b: VoucherBook) => b.name?.trim() || b.slug || `Book ${b.id}`;
  return (
    <div className="mb-3 flex flex-wrap items-center gap-3 text-body-sm">
      <label className="flex items-center gap-2">
        <span className="font-semibold text-qx-navy">Book</span>
        <select
          aria-label="Book"
          className="h-8 min-w-[180px] rounded-control border border-border bg-white px-2"
          value={book}
          onChange={(e) => onBook(e.target.value)}
        >
          <option value="">All books</option>
          {list.map((b) => (
            <option key={b.id} value={String(b.id)}>
              {bookName(b)}
            </option>
          ))}
        </select>
      </label>
      <label className="flex items-center gap-2">
        <span className="font-semibold text-qx-navy">Cost centre</span>
        <select
          aria-label="Cost centre"
          className="h-8 min-w-[180px] rounded-control border border-border bg-white px-2"
          value={centre}
          onChange={(e) => onCentre(e.target.value)}
        >
          <option value="">All cost centres</option>
          {(centres.data ?? []).map((c) => (
            <option key={c.id} value={String(c.id)}>
              {c.name?.trim() || `Cost centre ${c.id}`}
            </option>
          ))}
        </select>
      </label>
      <Button
        ref={journalsAnchor}
        variant="secondary"
        aria-haspopup="menu"
        aria-expanded={journalsOpen}
        onClick={() => setJournalsOpen((o) => !o)}
      >
        Journals
      </Button>
      <Menu open={journalsOpen} onClose={() => setJournalsOpen(false)} anchor={journalsAnchor} label="Journals" minWidth={240}>
        <MenuItem checked={book === ''} onSelect={() => onBook('')}>
          All books
        </MenuItem>
        {list.map((b) => (
          <MenuItem key={b.id} checked={book === String(b.id)} onSelect={() => onBook(String(b.id))}>
            <span className="flex-1">{bookName(b)}</span>
            <span className="font-normal text-ink-muted">
              {b.is_locked ? 'Locked · ' : ''}
              {count(b.vouchers_count ?? 0)}
            </span>
          </MenuItem>
        ))}
      </Menu>
      {(books.isError || centres.isError) && (
        <span className="text-qx-ink-warning">{messageOf(books.isError ? books.error : centres.error)}</span>
      )}
    </div>
  );
}

type Shown = { id: number; number: string };

export function VouchersPage() {
  const company = useActiveCompany().data;
  const companyId = company?.id ?? null;
  const webBase = company?.company_seo ? `${WEB_APP_URL}/${company.company_seo}` : null;
  const queryClient = useQueryClient();
  const [page, setPage] = useState(1);
  const [term, setTerm] = useState('');
  const [book, setBook] = useState('');
  const [centre, setCentre] = useState('');
  const [selected, setSelected] = useState<Map<number, Shown>>(new Map());
  const [erasing, setErasing] = useState<Shown | null>(null);
  const [deleting, setDeleting] = useState<{ voucher: Shown; record: VoucherRecord } | null>(null);
  const [bulk, setBulk] = useState(false);
  const query = {
    page,
    per_page: PER_PAGE,
    sort: '-date',
    ...(term ? { term } : {}),
    ...(book ? { journal_id: book } : {}),
    ...(centre ? { cost_centre_id: centre } : {}),
  };
  const list = useQuery({
    queryKey: ['vouchers', companyId, query],
    queryFn: () => ipc.vouchersList<BooksPage<VoucherRow>>(companyId!, query),
    enabled: companyId != null,
    retry: false,
  });
  const changed = () => {
    setSelected(new Map());
    void queryClient.invalidateQueries({ queryKey: ['vouchers', companyId] });
    void queryClient.invalidateQueries({ queryKey: ['voucher-books', companyId] });
  };
  const filter = (set: (v: string) => void) => (v: string) => {
    set(v);
    setPage(1);
    setSelected(new Map());
  };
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
  const bulkDelete = async () => {
    if (companyId == null) return;
    setBulk(true);
    try {
      const r = await eraseVouchers(companyId, [...selected.values()]);
      if (r.erased.length) toast.success(`Erased ${count(r.erased.length)} ${r.erased.length === 1 ? 'voucher' : 'vouchers'}.`);
      for (const x of r.refused) toast.error(`${x.number}: ${x.why}`);
    } finally {
      setBulk(false);
      changed();
    }
  };
  const rows = list.data?.data ?? [];
  const tick = (v: Shown, on: boolean) =>
    setSelected((all) => {
      const next = new Map(all);
      if (on) next.set(v.id, v);
      else next.delete(v.id);
      return next;
    });
  return (
    <>
      <ListFrame
        title="Vouchers"
        actions={
          <div className="flex items-center gap-2">
            <Button variant="danger" loading={bulk} disabled={selected.size === 0 || companyId == null} onClick={() => void bulkDelete()}>
              {selected.size === 0 ? 'Delete selected' : `Delete the ${count(selected.size)} selected`}
            </Button>
            <Button variant="secondary" loading={exporting} disabled={companyId == null} onClick={() => void exportRegister()}>
              Export to Excel
            </Button>
          </div>
        }
        filters={
          <RegisterFilters companyId={companyId} book={book} centre={centre} onBook={filter(setBook)} onCentre={filter(setCentre)} />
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
              <th className="w-8 py-2 pr-2">
                <span className="sr-only">Select</span>
              </th>
              <th className="py-2 pr-3 font-semibold">Number</th>
              <th className="py-2 pr-3 font-semibold">Date</th>
              <th className="py-2 pr-3 font-semibold">Kind</th>
              <th className="py-2 pr-3 font-semibold">Narration</th>
              <th className="py-2 pr-3 font-semibold">Status</th>
              <th className="py-2 pr-3 text-right font-semibold">Amount</th>
              <th className="py-2 font-semibold">
                <span className="sr-only">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => {
              const c = voucherCells(r);
              const shown = { id: r.id, number: c.number };
              const record = recordOf(r);
              return (
                <tr key={r.id} className="border-b border-border">
                  <td className="py-2 pr-2">
                    <input
                      type="checkbox"
                      aria-label={`Select voucher ${c.number}`}
                      checked={selected.has(r.id)}
                      onChange={(e) => tick(shown, e.target.checked)}
                    />
                  </td>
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
                  <td className="py-2 pr-3">{c.status}</td>
                  <td className="py-2 pr-3 text-right tabular-nums">{c.amount}</td>
                  <td className="py-2 text-right whitespace-nowrap">
                    {record && !isRemoved(r) && (
                      <Button
                        variant="ghost"
                        size="sm"
                        aria-label={`Delete voucher ${c.number}`}
                        onClick={() => setDeleting({ voucher: shown, record })}
                      >
                        Delete
                      </Button>
                    )}
                    <Button variant="ghost" size="sm" aria-label={`Erase voucher ${c.number}`} onClick={() => setErasing(shown)}>
                      Erase
                    </Button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </ListFrame>
      {erasing && companyId != null && (
        <EraseDialog
          companyId={companyId}
          voucher={erasing}
          onClose={() => setErasing(null)}
          onErased={(ids) => {
            setErasing(null);
            const n = Math.max(1, ids.length);
            toast.success(`Erased ${count(n)} ${n === 1 ? 'voucher' : 'vouchers'}.`);
            changed();
          }}
        />
      )}
      {deleting && companyId != null && (
        <DeleteDialog
          companyId={companyId}
          voucher={deleting.voucher}
          record={deleting.record}
          onClose={() => setDeleting(null)}
          onDeleted={(message) => {
            setDeleting(null);
            toast.success(message ?? `Voucher ${deleting.voucher.number} was deleted.`);
            changed();
            void queryClient.invalidateQueries({ queryKey: ['uploads-pushed'] });
          }}
        />
      )}
    </>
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
