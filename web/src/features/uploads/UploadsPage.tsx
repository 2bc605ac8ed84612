// The VaspUploads page: the company's uploaded documents by tab, with a search and pages, and the
// button that stores picked files and registers them for reading. The list reads itself again
// on every live frame of the uploads channel and, while a file is still being read, on a timer.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useState } from 'react';
import { ipc } from '../../shared/lib/commands';
import { EMPTY, rupees } from '../../shared/lib/format';
import { toast } from '../../shared/lib/toast';
import type { VaspUploadRow, UploadsPage as UploadsReply } from '../../shared/lib/uploadsRecords';
import type { AgentLane } from '../../shared/lib/agentRecords';
import { Button } from '../../shared/ui/controls';
import { Dialog } from '../../shared/ui/overlays';
import { EmptyState, InlineAlert, LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { SearchField, Tabs } from '../../shared/ui/navigation';
import { OtherDocumentPanel } from '../../shared/agent/OtherDocumentPanel';
import { useAgentLane } from './other/useAgentLane';
import { useActiveCompany } from '../../shared/session/companies';
import { pageCounts, statusLabel, stillReading, typeLabel, UPLOAD_TABS, uploadsQuery, uploadTarget, type UploadTab } from './uploadsList';
import { useUploadsUi } from './uploadsUi';
import { WorkbookPreview } from './WorkbookPreview';
import { BulkImportWizard } from './bulk-import/BulkImportWizard';
import { AutoPostLine } from './autopost/AutoPostLine';
import { deleteBulkUpload } from './bulk-import/tallyRuns';
import { ReviewPanel } from './review/ReviewPanel';
import { manualPostSummary, postTicked } from './autopost/manualPost';
import { useTallyState } from '../../shared/tally/tallyState';
import type { FileChat, FileChatState } from '../../shared/lib/fileChat';
import { uploadPicked } from './list/pickedFiles';
import { useUploadTray } from './list/uploadTray';
import { RowActions } from './list/rowActions';
import { HandToAuditorDialog } from './list/HandToAuditorDialog';
import { InTallyCell, useTallyPresence, bookedOf } from './list/inTallyTab';
import { TallyVoucherPanel } from './list/TallyVoucherPanel';
import { DeleteDialog } from './undo/DeleteDialog';
import { BulkBar } from './list/BulkBar';
import { targetOfRow } from './undo/undoWorkflow';
import { readAgainMs, useUploadsLive } from './list/uploadsLive';

// After a post the cloud may take a moment to list the voucher as in Tally.
const AFTER_POST_MS = 3000;

/** A document's amount; a zero is an amount not read yet and shows as nothing. */
function amountText(v: VaspUploadRow['amount']): string {
  const text = rupees(v);
  return /[1-9]/.test(text) ? text : EMPTY;
}

/** The import batch of a bulk-import upload, which its delete undoes first. */
function bulkBatchOf(row: VaspUploadRow): string | null {
  const target = uploadTarget(row);
  return target.kind === 'bulk-import' ? target.batchId : null;
}

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** The file the auditor dock is open on: its name, what the list says of it, and a notice. */
interface AuditorFile {
  id: number;
  name: string;
  intro?: string;
  pinned?: string;
}

function auditorFileOf(row: VaspUploadRow): AuditorFile {
  const said = [
    typeLabel(row.upload_type),
    row.vendor ? `from ${row.vendor}` : '',
    amountText(row.amount) !== '—' ? `for ${amountText(row.amount)}` : '',
  ]
    .filter(Boolean)
    .join(' ');
  return {
    id: row.id,
    name: row.name || 'Untitled',
    intro: said ? `${said}.` : undefined,
    pinned: row.in_tally ? 'This file is already in Tally.' : undefined,
  };
}

/** The lane's next steps that make nothing yet: the dock's ways to start. */
export function laneSuggestions(lane: AgentLane | undefined): string[] {
  if (!lane || !lane.can_use_auditor) return [];
  return lane.next_steps.filter((s) => s.record == null && s.label.trim() !== '').map((s) => s.label);
}

/** The chat the app shell docks beside the list (`FileChat`). Without one the list offers no chat. */
export type { FileChat };

const NO_FILE_CHATS: ReadonlyMap<number, FileChatState> = new Map();
const noFileChats = () => NO_FILE_CHATS;

export function UploadsPage({ chat }: { chat?: FileChat }) {
  const active = useActiveCompany().data;
  const companyId = active?.id ?? null;
  const useFileChats = chat?.useFileStates ?? noFileChats;
  const fileChats = useFileChats(companyId);
  const queryClient = useQueryClient();
  useUploadsLive(companyId);
  const tab = useUploadsUi((s) => s.listView) as UploadTab;
  const setTab = useUploadsUi((s) => s.setListView);
  const [term, setTerm] = useState('');
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const [sending, setSending] = useState<string | null>(null);
  const [pickProblems, setPickProblems] = useState<string[]>([]);
  const [handing, setHanding] = useState<VaspUploadRow | null>(null);
  const [removing, setRemoving] = useState<VaspUploadRow | null>(null);
  const [voucherOf, setVoucherOf] = useState<{ row: VaspUploadRow; opened: number } | null>(null);
  const [workbook, setWorkbook] = useState<{ url: string; name: string } | null>(null);
  const [auditorFile, setAuditorFile] = useState<AuditorFile | null>(null);
  // The file's lane: the next steps it offers as chips, and whether the auditor may be used on it.
  const lane = useQuery({
    queryKey: ['agent-lane', companyId, auditorFile?.id],
    queryFn: () => ipc.agentLane(companyId!, auditorFile!.id),
    enabled: companyId != null && auditorFile != null,
    retry: false,
  });
  const [deleting, setDeleting] = useState<{ row: VaspUploadRow; batchId: string; step: string | null } | null>(null);
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  // "Select all N matching": the selection is the list's query less the uploads ticked off again.
  const [matching, setMatching] = useState<Set<number> | null>(null);
  const [posting, setPosting] = useState<string | null>(null);
  const [postWords, setPostWords] = useState<string[] | null>(null);
  const tally = useTallyState();
  const query = uploadsQuery(tab, search, page);
  const list = useQuery({
    queryKey: ['uploads', companyId, query],
    queryFn: () => ipc.uploadsList<UploadsReply>(query),
    enabled: companyId != null,
    retry: false,
    // The cloud's views move behind the page (a voucher's registration lands some seconds after
    // its post), so a tab opened again reads its view again rather than showing an older read.
    staleTime: 0,
    refetchInterval: (q) => (stillReading(q.state.data?.data ?? []) ? readAgainMs() : false),
  });
  const rows = list.data?.data ?? [];
  const { total, pages } = pageCounts(list.data);

  const upload = async () => {
    const paths = await ipc.pickDocumentFiles('Choose documents to upload').catch((e: unknown) => {
      toast.error(messageOf(e));
      return [] as string[];
    });
    if (paths.length === 0) return;
    setSending(paths.length === 1 ? 'Uploading 1 file' : `Uploading ${paths.length} files`);
    setPickProblems([]);
    const tray = useUploadTray.getState();
    try {
      const out = await uploadPicked(paths, tray.show);
      const problems = out.failed.map((f) => `${f.name}: ${f.error ?? 'not uploaded'}`);
      if (out.registerError) problems.push(`The uploaded files could not be registered for reading: ${out.registerError}`);
      setPickProblems(problems);
      if (out.registered > 0) toast.success(out.registered === 1 ? 'The file is being read.' : `${out.registered} files are being read.`);
    } finally {
      tray.settle(paths);
      setSending(null);
      void queryClient.invalidateQueries({ queryKey: ['uploads', companyId] });
    }
  };

  // The sidebar's "New Vasp Upload": the file dialog opens as the list shows.
  const pickRequested = useUploadsUi((s) => s.pickRequested);
  useEffect(() => {
    // The request is taken once, whichever render sees it first.
    if (pickRequested && useUploadsUi.getState().takePick()) void upload();
  }, [pickRequested]);

  const deleteImport = async () => {
    if (!deleting) return;
    const { row, batchId } = deleting;
    try {
      await deleteBulkUpload(row.id, batchId, (step) => setDeleting((d) => d && { ...d, step }));
      toast.success(`${row.name || 'The upload'} was deleted, with everything its import created.`);
      setDeleting(null);
    } catch (e) {
      toast.error(messageOf(e));
      setDeleting((d) => d && { ...d, step: null });
    } finally {
      void queryClient.invalidateQueries({ queryKey: ['uploads', companyId] });
    }
  };

  const ready = tab === 'ready_for_tally';
  const inTallyTab = tab === 'in_tally';
  const presence = useTallyPresence(companyId, rows, inTallyTab && tally.ready);
  const presentOf = (r: VaspUploadRow): boolean | null => {
    const b = bookedOf(r);
    if (!b || !presence.data) return null;
    return presence.data.has(b.remote);
  };
  const reread = () => void queryClient.invalidateQueries({ queryKey: ['uploads', companyId] });
  const tickedRows = ready ? rows.filter((r) => ticked.has(r.id)) : [];
  const isTicked = (id: number) => (matching ? !matching.has(id) : ticked.has(id));
  const tick = (id: number, on: boolean) => {
    const flip = (t: Set<number>, add: boolean) => {
      const next = new Set(t);
      if (add) next.add(id);
      else next.delete(id);
      return next;
    };
    if (matching) setMatching((m) => m && flip(m, !on));
    else setTicked((t) => flip(t, on));
  };
  const untickAll = () => {
    setTicked(new Set());
    setMatching(null);
  };
  const postNow = async () => {
    if (companyId == null || tickedRows.length === 0) return;
    const n = tickedRows.length;
    setPostWords(null);
    setPosting(`Posting 1 of ${n}…`);
    try {
      const r = await postTicked(companyId, tickedRows, (done) => setPosting(`Posting ${Math.min(done + 1, n)} of ${n}…`));
      setPostWords([manualPostSummary(r), ...r.problems]);
      setTicked(new Set());
    } finally {
      setPosting(null);
      void queryClient.invalidateQueries({ queryKey: ['uploads', companyId] });
      setTimeout(() => void queryClient.invalidateQueries({ queryKey: ['uploads', companyId] }), AFTER_POST_MS);
    }
  };

  const open = (row: VaspUploadRow) => {
    const target = uploadTarget(row);
    if (target.kind === 'review') useUploadsUi.getState().openReview({ uploadId: target.uploadId, query });
    if (target.kind === 'bulk-import') useUploadsUi.getState().openBulkImport(target.batchId, target.fileUrl);
    if (target.kind === 'workbook') setWorkbook({ url: target.url, name: target.name });
    if (target.kind === 'other-document')
      useUploadsUi.setState({ otherDocument: { uploadId: target.uploadId, name: row.name || 'Untitled' } });
  };
  const otherDocument = useUploadsUi((s) => s.otherDocument);
  const closeOther = useCallback(() => useUploadsUi.setState({ otherDocument: null }), []);
  // The Other document screen offers the file's chat when it has one.
  const laneChat = useAgentLane(companyId, otherDocument?.uploadId ?? null);
  const bulkImport = useUploadsUi((s) => s.bulkImport);
  const review = useUploadsUi((s) => s.review);
  const closeReview = useCallback(() => {
    useUploadsUi.getState().closeReview();
    void queryClient.invalidateQueries({ queryKey: ['uploads', companyId] });
  }, [queryClient, companyId]);
  const closeImport = useCallback(() => {
    useUploadsUi.getState().closeBulkImport();
    void queryClient.invalidateQueries({ queryKey: ['uploads', companyId] });
  }, [queryClient, companyId]);

  if (bulkImport && companyId != null)
    return <BulkImportWizard key={bulkImport.batchId} batchId={bulkImport.batchId} fileUrl={bulkImport.fileUrl} onClose={closeImport} />;
  if (review && companyId != null) return <ReviewPanel key={review.uploadId} companyId={companyId} target={review} onClose={closeReview} />;
  const dock = chat && auditorFile && lane.data?.can_use_auditor !== false && (
    <div className="sticky top-0 h-[calc(100vh-140px)]">
      <chat.Dock
        key={auditorFile.id}
        companyId={companyId}
        file={auditorFile}
        open
        onOpenChange={(o) => !o && setAuditorFile(null)}
        onChanged={() => {
          void queryClient.invalidateQueries({ queryKey: ['uploads', companyId] });
          void queryClient.invalidateQueries({ queryKey: ['agent-lane', companyId, auditorFile.id] });
        }}
        suggestions={laneSuggestions(lane.data)}
        intro={auditorFile.intro}
        pinned={auditorFile.pinned}
        draftSource={() => <p className="text-caption text-ink-muted">Made from {auditorFile.name}</p>}
      />
    </div>
  );
  if (otherDocument && companyId != null) {
    const file = { id: otherDocument.uploadId, name: otherDocument.name };
    const offer = chat && laneChat != null && auditorFile?.id !== file.id && (
      <Button variant="secondary" size="sm" onClick={() => setAuditorFile(file)}>
        Continue the chat
      </Button>
    );
    return (
      <div className="flex min-h-0 gap-3">
        <div className="min-w-0 flex-1">
          <OtherDocumentPanel companyId={companyId} uploadId={file.id} name={file.name} onBack={closeOther} offer={offer || null} />
        </div>
        {auditorFile?.id === file.id && dock}
      </div>
    );
  }
  const tabs = UPLOAD_TABS.map((t) => ({ id: t.id, label: t.label, count: list.data?.view_counts?.[t.id] }));
  return (
    <div className="flex min-h-0 gap-3">
      <section aria-label="VaspUploads" data-view="uploads" className="min-w-0 flex-1">
        <div className="mb-4 flex items-center justify-between gap-3">
          <h1 className="text-title-lg font-bold text-qx-navy">VaspUploads</h1>
          <Button variant="primary" loading={sending != null} onClick={() => void upload()}>
            {sending ?? 'Upload documents'}
          </Button>
        </div>
        {pickProblems.length > 0 && (
          <div className="mb-3 max-w-xl">
            <InlineAlert
              message={`${pickProblems.length === 1 ? 'One file was not uploaded' : 'Some files were not uploaded'}: ${pickProblems.join(' ')}`}
              onDismiss={() => setPickProblems([])}
            />
          </div>
        )}
        <Tabs
          label="Uploads"
          items={tabs}
          value={tab}
          onChange={(id) => {
            setTab(id as UploadTab);
            setPage(1);
            untickAll();
          }}
        />
        {inTallyTab && !tally.ready && rows.length > 0 && <p className="my-2 text-body-sm text-ink-muted">{tally.sentence}</p>}
        {inTallyTab && presence.isError && (
          <div className="my-2">
            <InlineAlert
              tone="warning"
              message={`Tally could not be checked, so nothing is known of these vouchers: ${messageOf(presence.error)}`}
            />
          </div>
        )}
        {!ready && (
          <BulkBar
            companyId={companyId}
            ids={rows.filter((r) => isTicked(r.id)).map((r) => r.id)}
            matching={matching && { count: Math.max(0, total - matching.size), filters: query, except: [...matching] }}
            selectAll={
              rows.length > 0 && total > rows.length && rows.every((r) => ticked.has(r.id))
                ? { total, onSelect: () => setMatching(new Set()) }
                : null
            }
            onSettled={() => {
              untickAll();
              reread();
            }}
          />
        )}
        {ready && <AutoPostLine companyId={companyId} pageIds={rows.map((r) => r.id)} />}
        {/* An empty view has nothing to post, so no button; with none ticked it says what it does. */}
        {ready && (rows.length > 0 || posting != null) && (
          <div className="my-2 flex flex-wrap items-center gap-3 text-body-sm">
            <Button
              variant="primary"
              loading={posting != null}
              disabled={tickedRows.length === 0 || !tally.ready || posting != null}
              onClick={() => void postNow()}
            >
              {posting ?? (tickedRows.length === 0 ? 'Post to Tally' : `Post ${tickedRows.length} to Tally`)}
            </Button>
            {!tally.ready && <span className="text-ink-muted">{tally.sentence}</span>}
          </div>
        )}
        {ready && postWords && (
          <div role="status" className="my-2 flex flex-col gap-1 text-body-sm">
            {postWords.map((w, i) => (
              <p key={i} className={i === 0 ? 'font-semibold text-qx-navy' : 'text-qx-ink-warning'}>
                {w}
              </p>
            ))}
          </div>
        )}
        <div className="my-3 max-w-sm">
          <SearchField
            aria-label="Search uploads"
            placeholder="Search by name, vendor or number"
            value={term}
            onValueChange={setTerm}
            onSearch={(v) => {
              setSearch(v);
              setPage(1);
              // Another query matches other uploads.
              setMatching(null);
            }}
          />
        </div>
        {list.isPending && companyId != null ? (
          <LoadingRegion label="Loading uploads">
            <SkeletonRows rows={5} columns={5} />
          </LoadingRegion>
        ) : list.isError ? (
          <EmptyState title="The uploads could not be read" help={messageOf(list.error)} dashed />
        ) : rows.length === 0 ? (
          <EmptyState
            title={search || tab !== 'all' ? 'No uploads match' : 'No uploads yet'}
            help="Upload bills, invoices, bank statements or spreadsheets, and Quorvane reads them for you."
            dashed
          />
        ) : (
          <>
            <table className="w-full text-body-sm" aria-label="Uploads">
              <thead>
                <tr className="border-b border-border text-left text-ink-muted">
                  <th className="py-2 pr-3 font-semibold">
                    <span className="sr-only">Tick</span>
                  </th>
                  <th className="py-2 pr-3 font-semibold">Name</th>
                  <th className="py-2 pr-3 font-semibold">Type</th>
                  <th className="py-2 pr-3 font-semibold">Vendor</th>
                  <th className="py-2 pr-3 text-right font-semibold">Amount</th>
                  <th className="py-2 pr-3 font-semibold">State</th>
                  {inTallyTab && <th className="py-2 pr-3 font-semibold">In Tally now</th>}
                  <th className="py-2 pr-3 font-semibold">
                    <span className="sr-only">VaspAuditor</span>
                  </th>
                  <th className="py-2 font-semibold">
                    <span className="sr-only">Actions</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                {rows.map((r) => (
                  <tr key={r.id} className="cursor-pointer border-b border-border hover:bg-canvas-muted" onClick={() => open(r)}>
                    <td className="py-2 pr-3" onClick={(e) => e.stopPropagation()}>
                      <input
                        type="checkbox"
                        aria-label={`Tick ${r.name || 'Untitled'}`}
                        checked={isTicked(r.id)}
                        disabled={posting != null}
                        onChange={(e) => tick(r.id, e.target.checked)}
                      />
                    </td>
                    <td className="py-2 pr-3 font-medium text-qx-navy">{r.name || 'Untitled'}</td>
                    <td className="py-2 pr-3">{typeLabel(r.upload_type)}</td>
                    <td className="py-2 pr-3">{r.vendor || '—'}</td>
                    <td className="py-2 pr-3 text-right tabular-nums">{amountText(r.amount)}</td>
                    <td className="py-2 pr-3">{statusLabel(r)}</td>
                    {inTallyTab && (
                      <td className="py-2 pr-3" onClick={(e) => e.stopPropagation()}>
                        {companyId != null && (
                          <InTallyCell
                            companyId={companyId}
                            row={r}
                            present={tally.ready ? presentOf(r) : null}
                            onView={() => setVoucherOf({ row: r, opened: Date.now() })}
                          />
                        )}
                      </td>
                    )}
                    <td className="py-2 pr-3" onClick={(e) => e.stopPropagation()}>
                      {chat && (
                        <chat.Trigger
                          companyId={companyId}
                          uploadId={r.id}
                          open={auditorFile?.id === r.id}
                          hasChat={fileChats.get(r.id)?.hasChat}
                          working={fileChats.get(r.id)?.working}
                          compact
                          onClick={() => setAuditorFile(auditorFile?.id === r.id ? null : auditorFileOf(r))}
                        />
                      )}
                    </td>
                    <td className="py-2" onClick={(e) => e.stopPropagation()}>
                      <RowActions
                        row={r}
                        companySlug={active?.company_seo}
                        onChanged={reread}
                        onHand={setHanding}
                        onDelete={(row) => {
                          const batchId = bulkBatchOf(row);
                          if (batchId) setDeleting({ row, batchId, step: null });
                          else setRemoving(row);
                        }}
                      />
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
            <nav aria-label="Pages" className="mt-3 flex items-center gap-3 text-body-sm">
              <Button variant="secondary" disabled={page <= 1} onClick={() => setPage((p) => p - 1)}>
                Previous
              </Button>
              <span>
                Page {page} of {pages} · {total} {total === 1 ? 'upload' : 'uploads'}
              </span>
              <Button variant="secondary" disabled={page >= pages} onClick={() => setPage((p) => p + 1)}>
                Next
              </Button>
            </nav>
          </>
        )}
      </section>
      {dock}
      <Dialog
        open={deleting != null}
        onClose={() => setDeleting(null)}
        busy={deleting?.step != null}
        title="Delete this bulk import?"
        footer={
          <>
            <Button variant="secondary" disabled={deleting?.step != null} onClick={() => setDeleting(null)}>
              Keep it
            </Button>
            <Button variant="danger" loading={deleting?.step != null} onClick={() => void deleteImport()}>
              Delete the upload
            </Button>
          </>
        }
      >
        <p>
          Everything {deleting?.row.name || 'the upload'} created is undone first, and its vouchers sent from this computer are taken out of
          Tally. Then the upload itself is deleted.
        </p>
        {deleting?.step && (
          <p role="status" className="mt-2 text-ink-muted">
            {deleting.step}…
          </p>
        )}
      </Dialog>
      {handing && (
        <HandToAuditorDialog
          row={handing}
          onClose={() => setHanding(null)}
          onHanded={(row) => {
            setHanding(null);
            toast.success(`${row.name || 'The file'} is with the auditor now.`);
            setAuditorFile(auditorFileOf(row));
            reread();
          }}
        />
      )}
      {removing && (
        <DeleteDialog
          target={targetOfRow(removing)}
          onClose={() => {
            setRemoving(null);
            reread();
          }}
          onDeleted={(words) => {
            setRemoving(null);
            toast.success(words);
            reread();
          }}
        />
      )}
      {voucherOf && <TallyVoucherPanel row={voucherOf.row} opened={voucherOf.opened} onClose={() => setVoucherOf(null)} />}
      {workbook ? <WorkbookPreview url={workbook.url} name={workbook.name} onClose={() => setWorkbook(null)} /> : null}
    </div>
  );
}
