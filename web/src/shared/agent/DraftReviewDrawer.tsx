// The review drawer: one of the agent's drafts in full beside the file's chat, read, edited
// (saved by itself through the editing session), created after a confirmation or discarded,
// then on to the next draft of the card still to decide. Approvals go through the chat's own
// actions, so the card's rows, busy marks and background approvals stay one thing.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState, type ComponentType, type ReactNode } from 'react';
import { create } from 'zustand';
import type { DraftRow } from '../lib/agentRecords';
import { date } from '../lib/format';
import { reviewErrorMessage } from '../tally/reviewErrors';
import { toast } from '../lib/toast';
import { resetsWithUser } from '../lib/userChange';
import { WEB_APP_URL, openExternal } from '../lib/links';
import { useActiveCompany } from '../session/companies';
import { createdRecordLink } from './createdRecordLink';
import { Badge, Button } from '../ui/controls';
import { InlineAlert, LoadingRegion, SkeletonText } from '../ui/feedback';
import { Dialog, Drawer } from '../ui/overlays';
import { chatOf, knownRow, useChats, type ChatEntry } from './draftActions';
import { linesOf } from './draftModel';
import { useDraftEditor } from './draftSession';
import { alsoCreates, isSettled, kindNoun, partyNoun, rowName } from './draftState';
import { approveConsequences, draftNotices, formatValue, humanise, isBlank, money, titleNoun } from './draftWords';
import { Marker, type DraftFormProps } from './forms/formKit';
import { InvoiceFormDraft, ItemVoucherSheet } from './forms/InvoiceForm';
import { JournalForm } from './forms/JournalForm';
import { BankAccountForm, ClientForm, VendorForm } from './forms/PartyForms';
import { PaymentForm } from './forms/PaymentForm';
import { JournalApproveDialog } from './TallyJournalDialogs';
import { useLegGate } from './legCore';
import { sendApprovedJournal, sendApprovedPayment } from './legSends';
import { paymentSendGaps, withNotices, type TallyLinePick } from './voucherMath';

interface ReviewState {
  isOpen: boolean;
  companyId: number | null;
  ids: number[];
  index: number;
  kind: string;
  hostCompany: number | null;
}

export const useDraftReview = resetsWithUser(
  create<ReviewState>()(() => ({ isOpen: false, companyId: null, ids: [], index: 0, kind: '', hostCompany: null })),
);

export function openReview(o: { ids: number[]; index: number; kind: string; companyId?: number | null }): void {
  const s = useDraftReview.getState();
  const companyId = o.companyId ?? s.hostCompany;
  const ids = [...new Set(o.ids)];
  if (companyId == null || !ids.length || (s.hostCompany !== null && s.hostCompany !== companyId)) return;
  const at = ids.indexOf(o.ids[o.index]);
  const index = Math.max(0, Math.min(at < 0 ? 0 : at, ids.length - 1));
  useDraftReview.setState({ isOpen: true, companyId, ids, index, kind: o.kind });
}

export const closeReview = () => useDraftReview.setState({ isOpen: false, companyId: null, ids: [], index: 0, kind: '' });

export function noteReviewCompany(companyId: number | null): void {
  const s = useDraftReview.getState();
  useDraftReview.setState({ hostCompany: companyId });
  if (s.isOpen && s.companyId !== companyId) closeReview();
}

const FORMS: Record<string, ComponentType<DraftFormProps>> = {
  bank_account: BankAccountForm,
  vendor: VendorForm,
  client: ClientForm,
  journal_entry: JournalForm,
  payment: PaymentForm,
  purchase_invoice: InvoiceFormDraft,
  sales_invoice: InvoiceFormDraft,
};

export function kindEntry(kind: string) {
  return { noun: titleNoun(kind), lower: kindNoun(kind), Form: FORMS[kind] ?? null, approveOnly: kind === 'journal_entry' };
}

const HIDDEN_KEYS = new Set([
  'line_items',
  'line_id',
  'id',
  'vendor_name',
  'vendor_gst',
  'client_name',
  'client_gst',
  'buyer_number',
  'user_edits',
]);

/** A figure a line may hold as an object: its percentage (with "%"), value or amount. */
function figureOf(v: unknown): { n: number; percent: boolean } | null {
  if (v && typeof v === 'object' && !Array.isArray(v)) {
    const o = v as Record<string, unknown>;
    if (!isBlank(o.percentage)) return { n: Number(o.percentage), percent: true };
    const inner = !isBlank(o.value) ? o.value : o.amount;
    return isBlank(inner) || !Number.isFinite(Number(inner)) ? null : { n: Number(inner), percent: false };
  }
  if (isBlank(v) || !Number.isFinite(Number(v))) return null;
  return { n: Number(v), percent: false };
}

const round2 = (n: number) => Math.round(n * 100) / 100;

/** A line's GST rate: IGST, else CGST plus SGST, else GST, else the tax rate. */
function lineTaxRate(l: Record<string, unknown>): string {
  const rate = (v: unknown) => figureOf(v)?.n ?? null;
  let r: number | null = null;
  if (!isBlank(l.igst)) r = rate(l.igst);
  else if (!isBlank(l.cgst) && !isBlank(l.sgst)) {
    const c = rate(l.cgst);
    const g = rate(l.sgst);
    r = c === null || g === null ? null : c + g;
  } else if (!isBlank(l.gst)) r = rate(l.gst);
  else if (!isBlank(l.tax_rate)) r = rate(l.tax_rate);
  return r === null ? '' : `${round2(r)}%`;
}

const plain = (v: unknown): string => {
  if (isBlank(v)) return '';
  const f = typeof v === 'object' ? figureOf(v) : null;
  if (f) return f.percent ? `${round2(f.n)}%` : String(f.n);
  return typeof v === 'object' ? '' : String(v);
};
const withNew = (v: unknown) => (isBlank(v) ? '' : `${String(v)} (new)`);

/** The columns of the generated view's lines, in order; a column shows when some line fills it. */
const LINE_COLUMNS: Array<{ title: string; money?: boolean; cell: (l: Record<string, unknown>) => unknown }> = [
  { title: 'Item', cell: (l) => l.item_name },
  { title: 'Details', cell: (l) => l.item_description },
  { title: 'Description', cell: (l) => l.description },
  { title: 'Account', cell: (l) => plain(l.account_name) || withNew(l.new_account_name) || plain(l.category_name) },
  {
    title: 'Party',
    cell: (l) => plain(l.client_name) || plain(l.vendor_name) || withNew(l.new_client_name) || withNew(l.new_vendor_name),
  },
  { title: 'HSN/SAC', cell: (l) => plain(l.hsn) || plain(l.sac) },
  { title: 'Qty', cell: (l) => l.quantity },
  { title: 'Unit', cell: (l) => l.unit_measure },
  { title: 'Rate', money: true, cell: (l) => l.unit_price },
  { title: 'Discount', cell: (l) => l.discount },
  { title: 'Tax', cell: lineTaxRate },
  { title: 'Debit', money: true, cell: (l) => l.debit_amount },
  { title: 'Credit', money: true, cell: (l) => l.credit_amount },
  { title: 'Amount', money: true, cell: (l) => l.amount },
];

export function GenericDraftView({
  row,
  document,
  summary,
  markers,
}: {
  row: DraftRow;
  document: Record<string, unknown>;
  summary?: Record<string, unknown>;
  markers: DraftFormProps['markers'];
}) {
  const sum = summary ?? {};
  const currency = String((!isBlank(sum.currency) ? sum.currency : null) ?? row.currency ?? document.currency ?? '').toUpperCase() || null;
  const keys = Object.keys(document).filter((k) => !HIDDEN_KEYS.has(k) && !k.endsWith('_id') && !isBlank(document[k]));
  const lines = linesOf(document);
  const columns = LINE_COLUMNS.filter((c) => lines.some((l) => !isBlank(c.cell(l))));
  const cellText = (c: (typeof LINE_COLUMNS)[number], l: Record<string, unknown>) => {
    const v = c.cell(l);
    if (isBlank(v)) return '';
    if (!c.money) return plain(v);
    const f = figureOf(v);
    return f ? (f.percent ? `${round2(f.n)}%` : money(f.n, currency)) : plain(v);
  };
  const partyWord = partyNoun(row.kind) ?? 'Party';
  const totals: Array<[string, string]> = [];
  if (!isBlank(sum.total_tax) && Number(sum.total_tax) !== 0) totals.push(['Tax', money(Number(sum.total_tax), currency)]);
  if (!isBlank(sum.total_amount)) totals.push(['Total', money(Number(sum.total_amount), currency)]);
  if (lines.length === 0 && Number(sum.line_item_count) > 0) totals.push(['Line items', String(sum.line_item_count)]);
  return (
    <div className="flex flex-col gap-3 text-body-sm">
      {row.party?.name && (
        <section aria-label={partyWord} className="rounded-md border border-border p-2">
          <p className="text-caption font-semibold uppercase tracking-wide text-ink-muted">{partyWord}</p>
          <p className="flex items-center gap-2 font-medium text-qx-navy">
            {row.party.name}
            {row.party.is_new && (
              <Badge tone="info" size="xs">
                New
              </Badge>
            )}
          </p>
          {row.party.gstin && <p className="text-caption text-ink-muted">GSTIN {row.party.gstin}</p>}
        </section>
      )}
      {keys.length === 0 ? (
        <p className="text-ink-muted">There is nothing more to show for this draft.</p>
      ) : (
        <dl className="grid grid-cols-[minmax(140px,auto)_1fr] gap-x-4 gap-y-1">
          {keys.map((k) => (
            <div key={k} className="contents">
              <dt className="flex items-center gap-2 text-ink-muted">
                {humanise(k)}
                <Marker markers={markers} k={k} />
              </dt>
              <dd>{formatValue(k, document[k], currency)}</dd>
            </div>
          ))}
        </dl>
      )}
      {lines.length > 0 && columns.length > 0 && (
        <>
          <h3 className="font-semibold text-qx-navy">Line items</h3>
          <table aria-label="Line items" className="w-full text-body-sm">
            <thead>
              <tr className="border-b border-border text-left text-ink-muted">
                {columns.map((c) => (
                  <th key={c.title} className={`py-1 pr-2 font-semibold ${c.money ? 'text-right' : ''}`}>
                    {c.title}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {lines.map((l, i) => (
                <tr key={i} className="border-b border-border align-top">
                  {columns.map((c) => (
                    <td key={c.title} className={`py-1 pr-2 ${c.money ? 'text-right tabular-nums' : ''}`}>
                      {cellText(c, l)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
      {totals.length > 0 && (
        <ul aria-label="Totals" className="flex flex-col items-end gap-0.5">
          {totals.map(([label, value]) => (
            <li key={label} className="flex gap-4 font-semibold">
              <span>{label}</span>
              <span className="tabular-nums">{value}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** The row the drawer trusts: the chat's when it is settled, else the server's, else the chat's. */
function trustedRow(chat: ChatEntry | null, id: number, server: DraftRow | null): DraftRow | null {
  const mine = chat ? knownRow(chat, id) : null;
  if (mine && isSettled(mine.status)) return mine;
  return server ?? mine;
}

function nextUndecided(ids: number[], from: number, chat: ChatEntry | null): number | null {
  for (let step = 1; step <= ids.length; step++) {
    const i = (from + step) % ids.length;
    const r = chat ? knownRow(chat, ids[i]) : null;
    if (!r || r.status === 'pending' || r.status === 'failed') return i;
  }
  return null;
}

/** Opens the web app in the system browser; says so when it cannot be started. */
function openWebApp(url: string): void {
  void openExternal(url).then((opened) => {
    if (!opened) toast.error('The web app could not be opened.');
  });
}

/** Where "Edit in web" opens: the file's page (with its chat), or a page chat by its id. */
/** A draft's own form while it can still change, or the read-only view of what it holds. */
export function DraftFormOrView({
  ed,
  companyId,
  draftId,
  settled,
  disabled,
  setApproveBlock,
}: {
  ed: ReturnType<typeof useDraftEditor>;
  companyId: number;
  draftId: number;
  settled: boolean;
  disabled: boolean;
  setApproveBlock: (reason: string | null) => void;
}) {
  const detail = ed.detail;
  if (!detail) return null;
  const kind = detail.row.kind;
  const Form = kindEntry(kind).Form;
  if (settled || !Form) return <GenericDraftView row={detail.row} document={ed.document} summary={detail.summary} markers={ed.markers} />;
  return (
    <Form
      key={ed.generation}
      companyId={companyId}
      draftId={draftId}
      kind={kind}
      document={ed.document}
      saved={detail.document}
      detail={detail}
      hints={detail.row.hints}
      markers={ed.markers}
      disabled={disabled}
      onChange={ed.onChange}
      lines={ed.lines}
      setApproveBlock={setApproveBlock}
    />
  );
}

export function editInWebUrl(slug: string | null, uploadId: number | string, conversationId: string | null): string | null {
  if (!slug) return null;
  const base = `${WEB_APP_URL}/${encodeURIComponent(slug)}`;
  if (typeof uploadId === 'string') return conversationId ? `${base}/vasp-auditor/${encodeURIComponent(conversationId)}` : null;
  const sa = conversationId ? `?sa=${encodeURIComponent(conversationId)}` : '';
  return `${base}/vasp-uploads/other-documents/${encodeURIComponent(String(uploadId))}${sa}`;
}

export interface DrawerController {
  approve(ids: number[]): Promise<unknown>;
  discard(ids: number[]): Promise<unknown>;
}

export function DraftReviewDrawer({
  companyId,
  uploadId,
  scope,
  controller,
  source,
}: {
  companyId: number;
  /** The file's id, or the scope id of a chat of the auditor page. */
  uploadId: number | string;
  scope: string;
  controller: DrawerController;
  /** What in the file a draft was made from, drawn above its form. */
  source?: (draftId: number) => ReactNode;
}) {
  const review = useDraftReview();
  useEffect(() => {
    noteReviewCompany(companyId);
    return () => {
      closeReview();
      useDraftReview.setState({ hostCompany: null });
    };
  }, [companyId]);
  if (!review.isOpen || review.companyId !== companyId || !review.ids.length) return null;
  const draftId = review.ids[review.index];
  return (
    <DrawerBody
      key={draftId}
      companyId={companyId}
      uploadId={uploadId}
      scope={scope}
      controller={controller}
      draftId={draftId}
      source={source}
    />
  );
}

function DrawerBody({
  companyId,
  uploadId,
  scope,
  controller,
  draftId,
  source,
}: {
  companyId: number;
  uploadId: number | string;
  scope: string;
  controller: DrawerController;
  draftId: number;
  source?: (draftId: number) => ReactNode;
}) {
  const qc = useQueryClient();
  const review = useDraftReview();
  const chat = useChats((s) => s.chats[scope] ?? null);
  const onDetail = useCallback(
    (d: { row: DraftRow }) => {
      const c = chatOf(scope);
      if (!c || c.busy.includes(d.row.draft_id) || c.queued.includes(d.row.draft_id)) return;
      const known = c.drafts[d.row.draft_id];
      useChats.setState((s) => {
        const entry = s.chats[scope];
        if (!entry) return s;
        return {
          chats: {
            ...s.chats,
            [scope]: {
              ...entry,
              drafts: { ...entry.drafts, [d.row.draft_id]: known?.changes?.length ? { ...d.row, changes: known.changes } : d.row },
            },
          },
        };
      });
    },
    [scope],
  );
  const ed = useDraftEditor(companyId, draftId, { onDetail });
  const active = useActiveCompany();
  const gate = useLegGate(companyId);
  const [acting, setActing] = useState<null | 'create' | 'discard'>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [banner, setBanner] = useState<string | null>(null);
  const [approveBlock, setApproveBlock] = useState<string | null>(null);
  const [confirm, setConfirm] = useState(false);
  const [closeAsk, setCloseAsk] = useState<string | null>(null);
  const [noticeClosed, setNoticeClosed] = useState(false);
  // A move made from the rail leaves the focus on the rail's entry of this draft.
  const [fromRail] = useState(() => {
    const was = railMove.pending;
    railMove.pending = false;
    return was;
  });

  const row = trustedRow(chat, draftId, ed.detail?.row ?? null);
  const kind = ed.detail?.row.kind ?? row?.kind ?? review.kind;
  const entry = kindEntry(kind);
  const status = row?.status ?? 'pending';
  const settled = isSettled(status);
  const turnRuns = !!chat && (chat.phase !== 'idle' || chat.dropChecking);
  const locked =
    acting !== null ||
    !!chat?.busy.includes(draftId) ||
    !!chat?.queued.includes(draftId) ||
    status === 'approving' ||
    (turnRuns && !settled);
  // The buttons also wait for a save on the wire; the form does not (a disabled field would lose
  // the focus and the next keystrokes).
  const buttonsLocked = locked || ed.saving;
  const formDisabled = locked || settled || ed.locked || turnRuns || confirm;

  // Read again when the chat's row is newer than the copy held.
  const liveVersion = chat?.drafts[draftId]?.version ?? 0;
  const { refresh } = ed;
  useEffect(() => {
    if (!settled && ed.detail && liveVersion > (ed.detail.row.version ?? 0)) void refresh();
  }, [liveVersion, settled, ed.detail, refresh]);
  // The assistant's turn may have revised this very draft: read it again once the turn ends.
  const wasRunning = useRef(turnRuns);
  const held = !!ed.detail;
  useEffect(() => {
    if (wasRunning.current && !turnRuns && held && !settled) void refresh();
    wasRunning.current = turnRuns;
  }, [turnRuns, held, settled, refresh]);

  const goNext = () => {
    const next = nextUndecided(review.ids, review.index, chatOf(scope));
    if (next === null || next === review.index) closeReview();
    else useDraftReview.setState({ index: next });
  };
  const go = async (index: number) => {
    // Only a move that happens opens the next draft with the rail's entry focused.
    const rail = railMove.pending;
    railMove.pending = false;
    if (buttonsLocked || index === review.index || index < 0 || index >= review.ids.length) return;
    if (!(await ed.flush())) return;
    railMove.pending = rail;
    useDraftReview.setState({ index });
  };
  const tryClose = async () => {
    if (acting) return;
    if (!ed.isDirty() && !ed.hasHeld()) return closeReview();
    const ok = await ed.flush();
    if (useDraftReview.getState().ids[useDraftReview.getState().index] !== draftId) return;
    if (ok && !ed.hasHeld()) return closeReview();
    if (ok) return setCloseAsk('Some fields are unfinished or not valid, so they were not saved.');
    const e = ed.lastError();
    setCloseAsk(e ? (/[.!?]$/.test(e) ? e : `${e}.`) : "Your last changes couldn't be saved.");
  };

  const create = async () => {
    setActionError(null);
    if (!(await ed.flush())) return;
    ed.freeze(true);
    setConfirm(true);
  };
  // A created payment goes on to Tally when Tally can take it now; without Tally nothing is said.
  const postPayment = async (paymentId: number) => {
    try {
      // Not one run: each voucher is posted by its own command, the company checked before each.
      const sent = await sendApprovedPayment(companyId, paymentId);
      const gaps = paymentSendGaps(sent);
      const posted =
        sent.posted.length <= 1
          ? 'Payment created, and posted to Tally.'
          : `Payment created, and posted to Tally as ${sent.posted.length} vouchers.`;
      // Vouchers in Tally whose registration waits on this computer say so after the outcome.
      if (!gaps && sent.notices.length) toast.info(withNotices(posted, sent.notices));
      else if (!gaps) toast.success(posted);
      else if (sent.posted.length) toast.info(withNotices(`Payment created in Quorvane. Not all of it is in Tally: ${gaps}`, sent.notices));
      else toast.info(`Payment created in Quorvane, but not in Tally. ${gaps}`);
    } catch (e) {
      toast.error(`Payment created in Quorvane, but not in Tally. ${reviewErrorMessage(e, 'Tally did not take it.')}`);
    }
  };
  const confirmed = async (picks: TallyLinePick[] | null) => {
    setConfirm(false);
    setActing('create');
    try {
      if (!(await ed.flush())) {
        ed.freeze(false);
        return;
      }
      await controller.approve([draftId]);
      const after = chatOf(scope);
      const r = after ? knownRow(after, draftId) : null;
      if (r?.status === 'approved') {
        if (kind === 'journal_entry' && picks && r.created) {
          try {
            const sent = await sendApprovedJournal(qc, companyId, uploadId, r.created.id, picks);
            if (sent.notice) toast.info(`Journal entry created. ${sent.notice}`);
            else
              toast.success(
                sent.outcome === 'imported'
                  ? 'Journal entry created, and posted to Tally.'
                  : 'Journal entry created. Tally already had this voucher: it is linked, and no new one was made.',
              );
          } catch (e) {
            toast.error(
              `Journal entry created in Quorvane, but not in Tally. ${reviewErrorMessage(e, 'Tally did not take it.')} Send it to Tally from its row.`,
            );
          }
        }
        if (kind === 'payment' && r.created && gate.ready) await postPayment(r.created.id);
        void qc.invalidateQueries({ queryKey: ['other-doc-created', companyId, String(uploadId)] });
        goNext();
      } else if (r?.status === 'approving') setBanner('This draft is being created in the background.');
      else if (r?.status === 'failed') ed.freeze(false);
      else {
        setBanner(after?.notice ?? "Couldn't create this draft. Check your connection and try again.");
        ed.freeze(false);
      }
    } finally {
      setActing(null);
    }
  };
  const [allAsk, setAllAsk] = useState<number[] | null>(null);
  const undecided = () =>
    review.ids.filter((id) => {
      const r = chat ? knownRow(chat, id) : null;
      return !r || r.status === 'pending' || r.status === 'failed';
    });
  const createAll = async () => {
    if (!(await ed.flush())) return;
    const ids = undecided();
    if (ids.length > 1) setAllAsk(ids);
  };
  const createAllConfirmed = async (ids: number[]) => {
    setAllAsk(null);
    setActing('create');
    try {
      if (!(await ed.flush())) return;
      await controller.approve(ids);
      const after = chatOf(scope);
      const r = after ? knownRow(after, draftId) : null;
      if (r && isSettled(r.status)) goNext();
      else if (after?.notice) setBanner(after.notice);
    } finally {
      setActing(null);
    }
  };
  const discard = async () => {
    setActing('discard');
    try {
      await controller.discard([draftId]);
      const after = chatOf(scope);
      const r = after ? knownRow(after, draftId) : null;
      if (r?.status === 'discarded') {
        ed.dropPending();
        goNext();
      } else setBanner(after?.notice ?? "Couldn't discard this draft. Check your connection and try again.");
    } finally {
      setActing(null);
    }
  };

  const noun = entry.noun;
  const title = settled ? `${noun} Draft` : `Review ${noun} Draft`;
  const notices = row && !settled ? draftNotices(row) : [];
  const failReason =
    chat && knownRow(chat, draftId)?.status === 'failed'
      ? knownRow(chat, draftId)?.error
      : ed.detail?.row.status === 'failed'
        ? ed.detail.error_message || ed.detail.row.error
        : null;
  const banners = [...new Set([failReason, ed.saveError, actionError, banner].filter((x): x is string => !!x))];
  const n = review.ids.length;
  const left = review.ids.filter((id) => {
    const r = chat ? knownRow(chat, id) : null;
    return !r || r.status === 'pending' || r.status === 'failed';
  }).length;
  const Form = entry.Form;

  // A created record opens from the outcome: in the voucher panel, or at its page in the web app.
  const createdLink = row ? createdRecordLink(companyId, active.data?.id === companyId ? active.data?.company_seo : null, row) : null;
  const body =
    ed.phase === 'loading' ? (
      <LoadingRegion label="Loading the draft">
        <SkeletonText lines={6} />
      </LoadingRegion>
    ) : ed.phase === 'missing' ? (
      <div className="flex flex-col gap-1">
        <p className="font-semibold text-qx-navy">This draft could not be loaded</p>
        <p className="text-body-sm text-ink-muted">It may have already been created or discarded, or it may have expired.</p>
      </div>
    ) : ed.phase === 'failed' ? (
      <div className="flex flex-col gap-2">
        <p className="font-semibold text-qx-navy">This draft could not be loaded</p>
        <p className="text-body-sm text-ink-muted">{ed.loadError ?? "Couldn't load this draft. Check your connection and try again."}</p>
        <Button variant="secondary" onClick={() => void ed.reload()}>
          Try again
        </Button>
      </div>
    ) : ed.detail && row ? (
      <div className="flex flex-col gap-3">
        {source?.(draftId)}
        {settled && (
          <InlineAlert
            tone={status === 'approved' ? 'success' : 'info'}
            message={status === 'approved' ? `This draft became a ${entry.lower}.` : 'This draft was discarded. Nothing was created.'}
            action={status === 'approved' && createdLink ? { label: `View ${entry.lower}`, onClick: createdLink.open } : undefined}
          />
        )}
        {notices.map((x) => (
          <InlineAlert key={x.text} tone={x.tone} message={x.text} />
        ))}
        {!settled && ed.markers.stillNeeded.length > 0 && (
          <div className="rounded-md border border-amber-200 bg-amber-50 p-2 text-body-sm">
            <p className="font-semibold">Needs your attention</p>
            <ul className="list-disc pl-5">
              {ed.markers.stillNeeded.map((s) => (
                <li key={s}>{s}</li>
              ))}
            </ul>
          </div>
        )}
        {turnRuns && !settled && (
          <InlineAlert tone="info" message="The assistant is still working on this draft. You can create it once it finishes." />
        )}
        {ed.notice && !noticeClosed && <InlineAlert tone="info" message={ed.notice} onDismiss={() => setNoticeClosed(true)} />}
        {!settled && <ItemVoucherSheet detail={ed.detail} saving={ed.saving} />}
        <DraftFormOrView
          ed={ed}
          companyId={companyId}
          draftId={draftId}
          settled={settled}
          disabled={formDisabled}
          setApproveBlock={setApproveBlock}
        />
      </div>
    ) : null;

  const ready = ed.phase === 'ready' && !!ed.detail;
  const slug = active.data?.id === companyId ? active.data?.company_seo : null;
  const webUrl = editInWebUrl(slug ?? null, uploadId, chat?.conversationId ?? null);
  const footer =
    ready && !settled ? (
      <div className="flex w-full flex-col gap-2">
        {banners.map((b) => (
          <InlineAlert key={b} message={b} />
        ))}
        <div className="flex flex-wrap items-center justify-end gap-2">
          <Button variant="dangerGhost" disabled={buttonsLocked} loading={acting === 'discard'} onClick={() => void discard()}>
            Discard
          </Button>
          {!entry.approveOnly && (
            <Button variant="ghost" disabled={!webUrl} onClick={() => webUrl && openWebApp(webUrl)}>
              Edit in web
            </Button>
          )}
          <span className="flex-1 text-right text-caption text-ink-muted">{approveBlock}</span>
          {Form && !entry.approveOnly && (
            <Button variant="secondary" disabled={buttonsLocked || ed.locked} onClick={() => void ed.flush()}>
              Save Draft
            </Button>
          )}
          <Button
            variant="primary"
            loading={acting === 'create'}
            disabled={!ready || buttonsLocked || ed.locked || approveBlock !== null}
            onClick={() => void create()}
          >
            {entry.approveOnly ? 'Approve and create' : `Create ${noun}`}
          </Button>
        </div>
      </div>
    ) : banners.length ? (
      <div className="flex w-full flex-col gap-2">
        {banners.map((b) => (
          <InlineAlert key={b} message={b} />
        ))}
      </div>
    ) : undefined;

  return (
    <>
      <Drawer
        open
        onClose={() => void tryClose()}
        busy={acting !== null}
        label={title}
        width={Math.min(1100, Math.round(window.innerWidth * 0.7))}
        keepShellVisible
        initialFocus={fromRail ? RAIL_ENTRY : undefined}
        pageInteractive
        dismissOnOutside
        title={
          <span className="flex flex-col">
            <span>{title}</span>
            <span className="text-body-sm font-normal text-ink-muted">
              {settled ? 'This draft has already been actioned.' : 'Drafted by Vasp Auditor'}
            </span>
          </span>
        }
        footer={footer}
      >
        {n > 1 && (
          <nav aria-label="Drafts" className="mb-3 flex items-center gap-2 text-body-sm">
            <Button
              size="sm"
              variant="secondary"
              aria-label="Previous draft"
              disabled={buttonsLocked || review.index === 0}
              onClick={() => void go(review.index - 1)}
            >
              ‹
            </Button>
            <span>
              {review.index + 1} of {n}
              <span className="hidden md:inline">{left > 0 ? ` · ${left} left to decide` : ' · all decided'}</span>
            </span>
            <Button
              size="sm"
              variant="secondary"
              aria-label="Next draft"
              disabled={buttonsLocked || review.index === n - 1}
              onClick={() => void go(review.index + 1)}
            >
              ›
            </Button>
          </nav>
        )}
        {row?.document_date ? <p className="mb-2 text-caption text-ink-muted">{date(row.document_date)}</p> : null}
        {n > 1 && window.innerWidth >= 1200 ? (
          <div className="flex gap-4">
            <div className="min-w-0 flex-1">{body}</div>
            <DraftRail
              ids={review.ids}
              index={review.index}
              chat={chat}
              locked={buttonsLocked}
              turnRuns={turnRuns}
              onGo={(i) => void go(i)}
              onCreateAll={() => void createAll()}
            />
          </div>
        ) : (
          body
        )}
      </Drawer>
      {confirm && ed.detail && row && kind === 'journal_entry' && (
        <JournalApproveDialog
          open
          companyId={companyId}
          document={ed.document}
          hints={ed.detail.row.hints}
          onConfirm={(picks) => void confirmed(picks)}
          onCancel={() => {
            setConfirm(false);
            ed.freeze(false);
          }}
        />
      )}
      {confirm && ed.detail && row && kind !== 'journal_entry' && (
        <Dialog
          open
          onClose={() => {
            setConfirm(false);
            ed.freeze(false);
          }}
          title={`Create this ${entry.lower}?`}
          footer={
            <>
              <Button
                variant="secondary"
                onClick={() => {
                  setConfirm(false);
                  ed.freeze(false);
                }}
              >
                Cancel
              </Button>
              <Button variant="primary" onClick={() => void confirmed(null)}>
                Yes, create {entry.lower}
              </Button>
            </>
          }
        >
          <ul className="flex flex-col gap-1 text-body-sm">
            {approveConsequences(row, ed.document).map((l) => (
              <li key={l}>{l}</li>
            ))}
          </ul>
        </Dialog>
      )}
      <Dialog
        open={allAsk !== null}
        onClose={() => setAllAsk(null)}
        size="sm"
        title={`Create these ${allAsk?.length ?? 0} drafts?`}
        footer={
          <>
            <Button variant="secondary" onClick={() => setAllAsk(null)}>
              Cancel
            </Button>
            <Button variant="primary" onClick={() => allAsk && void createAllConfirmed(allAsk)}>
              Yes, create {allAsk?.length ?? 0}
            </Button>
          </>
        }
      >
        <ul className="list-disc pl-5 text-body-sm">
          {(allAsk ?? []).map((id) => {
            const r = chat ? knownRow(chat, id) : null;
            const at = review.ids.indexOf(id);
            return <li key={id}>{r ? rowName(r, at) : `Draft ${at + 1}`}</li>;
          })}
        </ul>
        <p className="mt-2 text-body-sm">
          Each is created on its own. One that cannot be created (an entry that does not balance, say) is left as a draft and says why.
        </p>
      </Dialog>
      <Dialog
        open={closeAsk !== null}
        onClose={() => setCloseAsk(null)}
        size="sm"
        title="Close without your last changes?"
        footer={
          <>
            <Button variant="secondary" onClick={() => setCloseAsk(null)}>
              Keep editing
            </Button>
            <Button
              variant="danger"
              onClick={() => {
                ed.dropPending();
                setCloseAsk(null);
                closeReview();
              }}
            >
              Close anyway
            </Button>
          </>
        }
      >
        <p className="text-body-sm">{closeAsk} Closing now loses those changes.</p>
      </Dialog>
    </>
  );
}

/** Set by the rail when it moves to another draft, taken by the drawer that opens for it. */
const railMove = { pending: false };
const RAIL_ENTRY = '[aria-label="Drafts of this card"] [aria-current="true"]';

const RAIL_WORDS: Record<string, string> = { approved: 'Created', approving: 'Creating', discarded: 'Discarded', failed: 'Not created' };

/** The card's drafts beside the form: where each stands, what approving the rest also creates,
 *  and "Create all". It reads only the rows the chat holds. */
function DraftRail(p: {
  ids: number[];
  index: number;
  chat: ChatEntry | null;
  locked: boolean;
  turnRuns: boolean;
  onGo: (i: number) => void;
  onCreateAll: () => void;
}) {
  const rows = p.ids.map((id) => (p.chat ? knownRow(p.chat, id) : null));
  const open = rows.filter((r) => !r || r.status === 'pending' || r.status === 'failed');
  const left = open.length;
  const share = Math.round(((p.ids.length - left) / p.ids.length) * 100);
  const also = alsoCreates(open.filter((r): r is DraftRow => r !== null));
  // The shown draft keeps the focus: a move from the rail opens the next draft with its entry focused.
  const move = (i: number) => {
    railMove.pending = true;
    p.onGo(i);
  };
  return (
    <aside aria-label="Drafts of this card" className="flex w-64 shrink-0 flex-col gap-2 text-body-sm">
      <p className="font-semibold text-qx-navy">
        {p.ids.length} drafts · {left} left to decide
      </p>
      <div className="h-1.5 rounded-full bg-slate-200" aria-hidden="true">
        <div className="h-1.5 rounded-full bg-qx-navy" style={{ width: `${share}%` }} />
      </div>
      <ul className="flex flex-col gap-1">
        {rows.map((r, i) => (
          <li key={p.ids[i]}>
            <button
              type="button"
              aria-current={i === p.index ? 'true' : undefined}
              disabled={i !== p.index && p.locked}
              title={r?.status === 'failed' ? (r.error ?? undefined) : undefined}
              onClick={() => move(i)}
              onKeyDown={(e) => {
                if (e.key === 'ArrowDown') move(Math.min(p.ids.length - 1, p.index + 1));
                if (e.key === 'ArrowUp') move(Math.max(0, p.index - 1));
              }}
              className={`w-full rounded-md px-2 py-1 text-left ${i === p.index ? 'bg-canvas-muted ring-1 ring-qx-navy' : 'hover:bg-canvas-muted'}`}
            >
              <span className="block truncate font-medium">{r ? rowName(r, i) : `Draft ${i + 1}`}</span>
              <span className="flex justify-between text-caption text-ink-muted">
                <span>{r?.document_date ? date(r.document_date) : 'No date'}</span>
                <span>{r?.total_amount != null ? money(r.total_amount, r.currency) : ''}</span>
                <span>{RAIL_WORDS[r?.status ?? ''] ?? 'To review'}</span>
              </span>
            </button>
          </li>
        ))}
      </ul>
      {also.map((g) => (
        <p key={g.one} className="text-caption">
          Also creates {g.names.length} new {g.names.length === 1 ? g.one : g.many}, each once
        </p>
      ))}
      {left > 1 && !p.turnRuns && (
        <Button size="sm" variant="secondary" disabled={p.locked} onClick={p.onCreateAll}>
          Create all {left} left
        </Button>
      )}
    </aside>
  );
}
