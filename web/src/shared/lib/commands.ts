// Typed helpers for the commands: screens call these, never a command name.
import { Channel, hostInvoke } from '../host/host';
import { invoke, invokeRaw } from './ipc';
import type {
  ConnectionStatus,
  HistoryPage,
  LinkChange,
  LinkStatus,
  NumberingNotes,
  PushHistoryItem,
  PushSnapshot,
  SkipSummary,
  TallyDiagnostics,
  UnlinkScope,
} from './tallyRecords';
import type { ManifestRefusal, PushRequest, PushRequestClaim, PushRequestReport, ReimportOutcome } from './reconRecords';
import type { Company, CompanySwitch } from './companyRecords';
import type {
  ActivityLogFilters,
  ActivityLogPage,
  ActivityLogQuery,
  ActivityLogRow,
  ClientHealth,
  FirmArchiveItem,
  FirmClient,
  FirmHealth,
  FirmHome,
  FirmInfo,
  FirmInviteInput,
  FirmInviteResult,
  FirmProfileUpdate,
  FirmRole,
  FirmUser,
  FirmUserUpdate,
  GuidedTour,
  FirmMeProfile,
  MeUpdate,
  OpenTally,
} from './firmRecords';
import type { BankingReply, SavedFile, VaspUploadItem } from './bankingRecords';
import type { BusyDetection, BusyStatus, BusySyncRun, BusySyncSnapshot } from './busyRecords';
import type {
  BulkOperationRequest,
  DocumentData,
  ExportReport,
  DeletePostedOptions,
  DocumentPushOptions,
  PaymentPushInput,
  PushLinkStatus,
  PushTimings,
  ReleasedPush,
  TableExport,
  UploadsPage,
  UploadsQuery,
  WorkbookView,
} from './uploadsRecords';
import type {
  AgentAccountRole,
  AgentDraftPage,
  AgentLane,
  AgentRecordRef,
  AgentRefList,
  ApproveResult,
  DraftDetail,
  DraftFilter,
  DraftRow,
  DraftUpdateOutcome,
  JournalPlan,
  JournalPushRequest,
  LineOps,
  PartyLedgerDraft,
  PartyPreview,
  PartyPushResult,
  PushOutcome,
  RecordTallyState,
  StockPlaces,
  TallyLedgerOption,
} from './agentRecords';
import type {
  Artifact,
  AuditorPrefs,
  Bookmark,
  ChatAttachment,
  ChatFrame,
  ChatSendRequest,
  ConvBulkRequest,
  ConvBulkResult,
  ConvListFilter,
  ConvPage,
  ConversationDetail,
  ConversationItem,
  Feedback,
  FeedbackInput,
  LaneChat,
  LaneOpened,
  MentionGroup,
  MentionItem,
  PageConversation,
  SaveTarget,
  ScheduleBody,
  ScheduleItem,
  SchedulePage,
  ScheduleRun,
  ScheduleRunPage,
} from './auditorRecords';

export interface AppInfo {
  name: string;
  version: string;
  build_profile: 'debug' | 'release';
  web_url: string;
}

/** Whether the local store opened at start ("starting" until the program has decided). */
export interface StoreStatus {
  state: 'open' | 'failed' | 'starting';
  path: string | null;
  error: string | null;
}

export interface UiScaleState {
  autoFactor: number;
  multiplier: number;
  effectiveZoom: number;
  monitorLogicalWidth: number;
  monitorLogicalHeight: number;
  scaleFactor: number;
}

// Account

export interface AuthFirm {
  id: number;
  name: string | null;
  slug: string | null;
  logo_url: string | null;
  role: string | null;
  role_id: number | null;
  role_name: string | null;
  role_details: unknown;
}

export interface AuthStatus {
  signed_in: boolean;
  tenant_id: string | null;
  user_email: string | null;
  user_name: string | null;
  company_name: string | null;
  workspace: 'ca_firm' | 'company';
  firms: AuthFirm[];
  onboarding_state: string | null;
  onboarding_email: string | null;
}

export interface LoginResult {
  user_email: string | null;
  user_name: string | null;
  company_id: number | null;
  company_name: string | null;
  multi_company: boolean;
  message: string | null;
  workspace: 'ca_firm' | 'company';
  firms: AuthFirm[];
}

export type Renewal = 'renewed' | 'dead' | 'unreachable';

export interface AuthCompany {
  id: number;
  name: string | null;
  company_seo: string | null;
  is_default: boolean;
  gst: string | null;
  role: string | null;
}

export interface NewCompanyGst {
  gst_number: string;
  is_primary: boolean;
  registration_date?: string | null;
}

/** The create-company input: `name` is required, every other field may be left out. */
export interface NewCompanyInput {
  name: string;
  gstin?: string | null;
  legal_name?: string | null;
  pan?: string | null;
  constitution?: string | null;
  taxpayer_type?: string | null;
  state_name?: string | null;
  registration_date?: string | null;
  email?: string | null;
  phone_number?: string | null;
  website?: string | null;
  trade_name?: string | null;
  company_type?: string | null;
  address_1?: string | null;
  address_2?: string | null;
  city?: string | null;
  state?: string | null;
  postal_code?: string | null;
  country?: string | null;
  gsts?: NewCompanyGst[];
  value_sources?: Record<string, 'tally' | 'worked_out' | 'typed'>;
}

export interface OnboardingStep {
  state: string;
  email: string;
  account_type: string | null;
}

export interface OnboardingState extends OnboardingStep {
  id: number | null;
  full_name: string | null;
  phone_number: string | null;
}

export interface ProfileInput {
  email: string;
  account_type?: string | null;
  full_name: string;
  phone_number?: string | null;
  password: string;
  password_confirmation: string;
  terms_accepted: boolean;
}

export interface OnboardingProfileResult {
  state: string;
  email: string;
  ca_firms: AuthFirm[];
  company_seo: string | null;
}

export interface FirmInput {
  name: string;
  email?: string | null;
  phone_number?: string | null;
  icai_membership_number?: string | null;
}

export interface FirmResult {
  state: string;
  ca_firm: { id: number; name: string | null; slug: string | null; email: string | null; phone_number: string | null };
  default_company: { id: number; name: string | null; company_seo: string | null } | null;
}

export interface GstinAutofill {
  gstin: string;
  legal_name: string | null;
  trade_name: string | null;
  pan: string | null;
  constitution: string | null;
  taxpayer_type: string | null;
  registered_address: string | null;
  state_code: string | null;
  state_name: string | null;
  registration_date: string | null;
  status: string | null;
}

export interface CompanyInput {
  name: string;
  gstin?: string | null;
  legal_name?: string | null;
  trade_name?: string | null;
  pan?: string | null;
  constitution?: string | null;
  taxpayer_type?: string | null;
  registered_address?: string | null;
  state_name?: string | null;
  registration_date?: string | null;
  confirm_new_workspace?: boolean | null;
}

export interface OnboardingCompanyResult {
  state: string;
  company: {
    id: number;
    name: string | null;
    schema_name: string | null;
    legal_name: string | null;
    trade_name: string | null;
    pan: string | null;
    registered_address: string | null;
  };
}

export interface OnboardingAccessRequest {
  id: number | null;
  status: string | null;
  company_name: string | null;
}

export interface PhoneVerification {
  phone_number: string | null;
  verified: boolean;
}

export interface FileLike {
  name: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

async function bytesOf(file: FileLike): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}

export type ProgressHandler = (sent: number, total: number) => void;
/** One message of an upload's `onProgress` channel: bytes sent so far and bytes in all. */
export interface UploadProgress {
  sent: number;
  total: number;
}

/** How long a chat turn's channel stays open after the reply for frames still on their way. */
export const CHAT_TAIL_MS = 3000;

function progressChannel(onProgress?: ProgressHandler): Channel<UploadProgress> {
  return new Channel((f) => onProgress?.(f.sent, f.total));
}

function saveArgs(target: SaveTarget) {
  return 'temp' in target ? { path: null, temp: true } : { path: target.path, temp: false };
}

/** The auditor page's helpers (also reachable through `ipc`). */
export const auditorPageIpc = {
  auditorStatus: () => invoke<{ configured: boolean }>('auditor_status'),
  auditorLaneGet: (companyId: number, vaspUploadId: number) => invoke<LaneChat>('auditor_lane_get', { companyId, vaspUploadId }),
  auditorLaneOpen: (companyId: number, vaspUploadId: number, newChat = false) =>
    invoke<LaneOpened>('auditor_lane_open', { companyId, vaspUploadId, newChat }),
  auditorConversations: (companyId: number, vaspUploadId: number, query: string | null = null) =>
    invoke<ConversationItem[]>('auditor_conversations', { companyId, vaspUploadId, query }),
  auditorConversation: (companyId: number, vaspUploadId: number, conversationId: string) =>
    invoke<ConversationDetail>('auditor_conversation', { companyId, vaspUploadId, conversationId }),
  auditorResolveCard: (
    companyId: number,
    conversationId: string,
    cardId: string,
    status: 'answered' | 'dismissed',
    resolvedBlock: unknown = null,
  ) => invoke<null>('auditor_resolve_card', { companyId, conversationId, cardId, status, resolvedBlock }),
  /** Resolves once the turn's "closed" frame is in (or, failing that, a little after the reply). */
  auditorChatSend: async (companyId: number, request: ChatSendRequest, onFrame: (f: ChatFrame) => void) => {
    // The host replies after the last frame, but the reply and the frames travel apart (HTTP and
    // the WebSocket): the reply can arrive first, and closing the channel then would drop the end
    // of the answer.
    let closed = false;
    let onClosed = () => {};
    const ch = new Channel<ChatFrame>((f) => {
      onFrame(f);
      if (f.type === 'closed') {
        closed = true;
        onClosed();
      }
    });
    try {
      const reply = await invoke<null>('auditor_chat_send', { companyId, request, onFrame: ch });
      if (!closed)
        await new Promise<void>((resolve) => {
          const t = setTimeout(resolve, CHAT_TAIL_MS);
          onClosed = () => {
            clearTimeout(t);
            resolve();
          };
        });
      return reply;
    } finally {
      ch.close();
    }
  },
  auditorChatStop: (companyId: number, turnId: string) => invoke<string>('auditor_chat_stop', { companyId, turnId }),
  auditorConvCreate: (companyId: number, title: string | null = null) =>
    invoke<PageConversation>('auditor_conv_create', { companyId, title }),
  auditorConvList: (companyId: number, filter: ConvListFilter) => invoke<ConvPage>('auditor_conv_list', { companyId, filter }),
  auditorConvSummary: (companyId: number) => invoke<Record<string, unknown>>('auditor_conv_summary', { companyId }),
  auditorConvGet: (companyId: number, conversationId: string, limit: number | null = null) =>
    invoke<Record<string, unknown>>('auditor_conv_get', { companyId, conversationId, limit }),
  auditorConvMessages: (companyId: number, conversationId: string, limit: number, offset: number) =>
    invoke<Record<string, unknown>>('auditor_conv_messages', { companyId, conversationId, limit, offset }),
  auditorConvRename: (companyId: number, conversationId: string, title: string) =>
    invoke<null>('auditor_conv_rename', { companyId, conversationId, title }),
  auditorConvArchive: (companyId: number, conversationId: string, archived: boolean) =>
    invoke<null>('auditor_conv_archive', { companyId, conversationId, archived }),
  auditorConvPin: (companyId: number, conversationId: string, pinned: boolean) =>
    invoke<null>('auditor_conv_pin', { companyId, conversationId, pinned }),
  auditorConvDelete: (companyId: number, conversationId: string) => invoke<null>('auditor_conv_delete', { companyId, conversationId }),
  auditorConvBulk: (companyId: number, request: ConvBulkRequest) => invoke<ConvBulkResult>('auditor_conv_bulk', { companyId, request }),
  auditorConvExport: (companyId: number, conversationId: string) => invoke<unknown>('auditor_conv_export', { companyId, conversationId }),
  auditorFeedbackSubmit: (companyId: number, messageId: string, input: FeedbackInput) =>
    invoke<Feedback>('auditor_feedback_submit', { companyId, messageId, input }),
  auditorFeedbackList: (companyId: number, messageId: string) => invoke<Feedback[]>('auditor_feedback_list', { companyId, messageId }),
  auditorBookmarkAdd: (companyId: number, messageId: string, note: string | null = null, label: string | null = null) =>
    invoke<Bookmark>('auditor_bookmark_add', { companyId, messageId, note, label }),
  auditorBookmarks: (companyId: number, label: string | null = null, limit: number | null = null) =>
    invoke<Bookmark[]>('auditor_bookmarks', { companyId, label, limit }),
  auditorBookmarkRemove: (companyId: number, bookmarkId: string) => invoke<null>('auditor_bookmark_remove', { companyId, bookmarkId }),
  auditorMessageCopyLog: (companyId: number, messageId: string, content: string) =>
    invoke<null>('auditor_message_copy_log', { companyId, messageId, content }),
  auditorPrefsGet: (companyId: number) => invoke<AuditorPrefs>('auditor_prefs_get', { companyId }),
  auditorPrefsUpdate: (companyId: number, patch: AuditorPrefs) => invoke<AuditorPrefs>('auditor_prefs_update', { companyId, patch }),
  mentionsSearch: (companyId: number, term: string) => invoke<MentionGroup[]>('mentions_search', { companyId, term }),
  mentionsResolve: (companyId: number, labels: string[]) => invoke<MentionItem[][]>('mentions_resolve', { companyId, labels }),
  auditorAttachUpload: async (companyId: number, conversationId: string | null, path: string, onProgress?: ProgressHandler) => {
    const ch = progressChannel(onProgress);
    try {
      return await invoke<ChatAttachment>('auditor_attach_upload', { companyId, conversationId, path, onProgress: ch });
    } finally {
      ch.close();
    }
  },
  auditorAttachUploadBytes: async (companyId: number, conversationId: string | null, file: FileLike) => {
    const headers: Record<string, string> = {
      'x-company-id': String(companyId),
      'x-file-name': encodeURIComponent(file.name),
    };
    if (conversationId !== null) headers['x-conversation-id'] = conversationId;
    return invokeRaw<ChatAttachment>('auditor_attach_upload_bytes', await bytesOf(file), headers);
  },
  auditorAttachList: (companyId: number, conversationId: string | null) =>
    invoke<ChatAttachment[]>('auditor_attach_list', { companyId, inBox: { conversationId } }),
  auditorAttachRemove: (companyId: number, attachmentId: string) => invoke<null>('auditor_attach_remove', { companyId, attachmentId }),
  auditorAttachBytes: (companyId: number, attachmentId: string) => invoke<ArrayBuffer>('auditor_attach_bytes', { companyId, attachmentId }),
  auditorAttachSave: (companyId: number, attachmentId: string, target: SaveTarget) =>
    invoke<SavedFile>('auditor_attach_save', { companyId, attachmentId, ...saveArgs(target) }),
  auditorArtifacts: (companyId: number, artifactType: string | null = null, limit: number | null = null) =>
    invoke<Artifact[]>('auditor_artifacts', { companyId, artifactType, limit }),
  auditorConvArtifacts: (companyId: number, conversationId: string) =>
    invoke<Artifact[]>('auditor_conv_artifacts', { companyId, conversationId }),
  auditorArtifactGet: (companyId: number, artifactId: string) => invoke<Artifact>('auditor_artifact_get', { companyId, artifactId }),
  auditorArtifactBytes: (companyId: number, artifactId: string) => invoke<ArrayBuffer>('auditor_artifact_bytes', { companyId, artifactId }),
  auditorArtifactSave: (companyId: number, artifactId: string, target: SaveTarget, format: 'pdf' | 'xlsx' | null = null) =>
    invoke<SavedFile>('auditor_artifact_save', { companyId, artifactId, format, ...saveArgs(target) }),
  auditorSaveText: (companyId: number, path: string, content: string) =>
    invoke<SavedFile>('auditor_save_text', { companyId, path, content }),
  schedList: (companyId: number, status: string | null, limit: number, offset: number) =>
    invoke<SchedulePage>('sched_list', { companyId, status, limit, offset }),
  schedGet: (companyId: number, scheduleId: string) => invoke<ScheduleItem>('sched_get', { companyId, scheduleId }),
  schedCreate: (companyId: number, body: ScheduleBody) => invoke<ScheduleItem>('sched_create', { companyId, body }),
  schedUpdate: (companyId: number, scheduleId: string, body: ScheduleBody) =>
    invoke<ScheduleItem>('sched_update', { companyId, scheduleId, body }),
  schedDelete: (companyId: number, scheduleId: string) => invoke<null>('sched_delete', { companyId, scheduleId }),
  schedBulkDelete: (companyId: number, ids: string[]) =>
    invoke<{ deleted: string[]; not_found: string[] }>('sched_bulk_delete', { companyId, ids }),
  schedSetPaused: (companyId: number, scheduleId: string, paused: boolean) =>
    invoke<ScheduleItem>('sched_set_paused', { companyId, scheduleId, paused }),
  schedRunNow: (companyId: number, scheduleId: string) => invoke<ScheduleRun>('sched_run_now', { companyId, scheduleId }),
  schedRuns: (companyId: number, scheduleId: string, limit: number, offset: number) =>
    invoke<ScheduleRunPage>('sched_runs', { companyId, scheduleId, limit, offset }),
  schedRunRead: (companyId: number, scheduleId: string, runId: string | null = null) =>
    invoke<null>('sched_run_read', { companyId, scheduleId, runId }),
  schedEmailPreview: (companyId: number, scheduleId: string, runId: string | null = null) =>
    invoke<{ subject: string; html: string }>('sched_email_preview', { companyId, scheduleId, runId }),
  schedEventsStart: (companyId: number, onEvent: (e: ChatFrame) => void) =>
    invoke<string>('sched_events_start', { companyId, onEvent: new Channel(onEvent) }),
  schedRunStreamStart: (companyId: number, scheduleId: string, runId: string, onEvent: (e: ChatFrame) => void) =>
    invoke<string>('sched_run_stream_start', {
      companyId,
      scheduleId,
      runId,
      onEvent: new Channel(onEvent),
    }),
  schedStreamStop: (companyId: number, streamId: string) => invoke<boolean>('sched_stream_stop', { companyId, streamId }),
};

/** The uploads, bulk-import and masters helpers (also reachable through `ipc`). Ids travel as
 *  text where the cloud's ids are opaque, as numbers where the command reads upload ids. */
export const uploadsIpc = {
  uploadsList: <T = UploadsPage>(query: UploadsQuery) => invoke<T>('uploads_list', { query }),
  uploadsReviewQueue: <T = UploadsPage>(query: UploadsQuery) => invoke<T>('uploads_review_queue', { query }),
  uploadsCreate: (items: VaspUploadItem[]) => invoke<unknown>('uploads_create', { items }),
  /** Stores a file the open dialog gave; `onProgress` is told (sent, total) per frame. */
  uploadsUploadFile: async (path: string, onProgress?: ProgressHandler) => {
    const ch = progressChannel(onProgress);
    try {
      return await invoke<VaspUploadItem>('uploads_upload_file', { path, onProgress: ch });
    } finally {
      ch.close();
    }
  },
  uploadsDocument: (url: string) => invoke<DocumentData>('uploads_document', { url }),
  /** One sheet of a stored spreadsheet: by name, else by position, else the first. */
  uploadsWorkbook: (url: string, sheet: string | null = null, index: number | null = null) =>
    invoke<WorkbookView>('uploads_workbook', { url, sheet, index }),
  /** Keeps a chunk of documents (and their parties) in memory for the pushes that follow. */
  uploadsPrefetchInvoices: (kind: string, ids: string[]) => invoke<number>('uploads_prefetch_invoices', { kind, ids }),
  uploadsVendorLedgers: () => invoke<Record<string, string>>('uploads_vendor_ledgers'),
  uploadsCreateVendorLedger: (draft: PartyLedgerDraft, party: 'vendor' | 'client' = 'vendor') =>
    invoke<null>('uploads_create_vendor_ledger', { draft, party }),
  uploadsRetry: (id: string, forceType?: string) => invoke<unknown>('uploads_retry', forceType === undefined ? { id } : { id, forceType }),
  uploadsReread: (uploadId: string, readLevel?: string, note?: string) => {
    if (!readLevel) return invoke<unknown>('uploads_reread', { uploadId });
    const blankToNull = (t?: string) => (t && t.trim() ? t.trim() : null);
    return invoke<unknown>('uploads_reread', { uploadId, readLevel: blankToNull(readLevel), note: blankToNull(note) });
  },
  uploadsUnlock: (uploadId: string, password: string, rememberPassword = false) =>
    invoke<unknown>('uploads_unlock', { uploadId, password, rememberPassword }),
  uploadsDelete: (id: string) => invoke<null>('uploads_delete', { id }),
  uploadsReplaceExisting: (id: string) => invoke<null>('uploads_replace_existing', { id }),
  uploadsHandToAuditor: (id: string) => invoke<unknown>('uploads_hand_to_auditor', { id }),
  uploadsStagedDocument: <T = unknown>(uploadId: string) => invoke<T>('uploads_staged_document', { uploadId }),
  uploadsStagedReview: (uploadId: string, status: string, expectedVersion: string | null = null) =>
    invoke<unknown>('uploads_staged_review', { uploadId, status, expectedVersion }),
  uploadsDuplicateDecision: (uploadId: string, decision: 'rejected' | 'not_a_copy', reason: string | null = null) =>
    invoke<unknown>('uploads_duplicate_decision', { uploadId, decision, reason }),
  uploadsAttachToExisting: (uploadId: string, replaceFile = false) =>
    invoke<unknown>('uploads_attach_to_existing', { uploadId, replaceFile }),
  uploadsAdoptPartyGstin: (uploadId: string, partyId: string | number, gstin: string, retype: boolean, typed = false) =>
    invoke<unknown>('uploads_adopt_party_gstin', { uploadId, partyId: String(partyId), gstin, retype, typed }),
  uploadsClassificationAnswer: (uploadId: string, answer: 'received' | 'not_ours' | 'issued') =>
    invoke<unknown>('uploads_classification_answer', { uploadId, answer }),
  uploadsInvoice: <T = unknown>(kind: string, id: string) => invoke<T>('uploads_invoice', { kind, id }),
  uploadsApprove: (kind: string, id: string, status: 'approved' | 'denied' | 'pending') =>
    invoke<unknown>('uploads_approve', { kind, id, status }),
  uploadsDeleteInvoice: (kind: string, id: string) => invoke<null>('uploads_delete_invoice', { kind, id }),
  uploadsSetClient: (id: string, clientName: string, clientGst?: string) =>
    invoke<unknown>('uploads_set_client', clientGst === undefined ? { id, clientName } : { id, clientName, clientGst }),
  uploadsVendor: <T = unknown>(id: string) => invoke<T>('uploads_vendor', { id }),
  uploadsVendors: <T = unknown>(term: string) => invoke<T>('uploads_vendors', { term }),
  uploadsClient: <T = unknown>(id: string) => invoke<T>('uploads_client', { id }),
  uploadsUndoPreview: <T = unknown>(uploadId: string) => invoke<T>('uploads_undo_preview', { uploadId }),
  uploadsUndo: (uploadId: string, note: string | null = null, tallyVoucherRemoved = false) =>
    invoke<unknown>('uploads_undo', { uploadId, note, tallyVoucherRemoved }),
  uploadsCorrectionEligibility: <T = unknown>(uploadId: string) => invoke<T>('uploads_correction_eligibility', { uploadId }),
  uploadsCorrect: (
    uploadId: string,
    payload: Record<string, unknown> | null,
    reason: string,
    lines: unknown = null,
    tallyVoucherRemoved = false,
  ) => invoke<unknown>('uploads_correct', { uploadId, payload, reason, lines, tallyVoucherRemoved }),
  uploadsBulkOperation: (request: BulkOperationRequest) => invoke<unknown>('uploads_bulk_operation', { request }),
  uploadsBulkDestroy: (ids: number[]) => invoke<unknown>('uploads_bulk_destroy', { ids }),
  uploadsActiveBulkOperation: <T = unknown>() => invoke<T>('uploads_active_bulk_operation'),
  uploadsJournalPreview: <T = unknown>(uploadIds: number[]) => invoke<T>('uploads_journal_preview', { uploadIds }),
  uploadsJournalLines: <T = unknown>(uploadId: string) => invoke<T>('uploads_journal_lines', { uploadId }),
  uploadsSaveJournalLines: (uploadId: string, lines: unknown[], expectedVersion: string | null = null) =>
    invoke<unknown>('uploads_save_journal_lines', { uploadId, lines, expectedVersion }),
  uploadsJournalVoucher: <T = unknown>(voucherId: string | number) =>
    invoke<T>('uploads_journal_voucher', { voucherId: String(voucherId) }),
  uploadsSetAccountOverride: (uploadId: string, lineRole: string, accountId: string | number) =>
    invoke<unknown>('uploads_set_account_override', { uploadId, lineRole, accountId: String(accountId) }),
  uploadsSettlementAccounts: <T = unknown>() => invoke<T>('uploads_settlement_accounts'),
  uploadsRecordPayment: <T = unknown>(kind: string, invoiceId: string, payment: Record<string, unknown>) =>
    invoke<T>('uploads_record_payment', { kind, invoiceId, payment }),
  uploadsSetBookPrefix: (bookId: string | number, prefix: string) =>
    invoke<unknown>('uploads_set_book_prefix', { bookId: String(bookId), prefix }),
  uploadsSetStockFromBills: (mode: string) => invoke<unknown>('uploads_set_stock_from_bills', { mode }),
  /** Saves carry the review's "tally_line_meta"; the desktop remembers it once the cloud accepts. */
  uploadsStagedSave: <T = unknown>(uploadId: string, body: Record<string, unknown>) => invoke<T>('uploads_staged_save', { uploadId, body }),
  uploadsSaveInvoice: <T = unknown>(kind: string, id: string, body: Record<string, unknown>) =>
    invoke<T>('uploads_save_invoice', { kind, id, body }),
  uploadsLineMetaMap: () => invoke<Record<string, unknown>>('uploads_line_meta_map'),
  // The Tally GUID link queue
  uploadsLinkStatus: (recordIds?: string[]) => invoke<PushLinkStatus>('uploads_link_status', { recordIds }),
  uploadsLinkRetry: () => invoke<PushLinkStatus>('uploads_link_retry'),
  uploadsForgetLinks: (recordIds: string[]) => invoke<number>('uploads_forget_links', { recordIds }),
  uploadsReleaseUnsaved: (recordIds?: string[]) => invoke<ReleasedPush[]>('uploads_release_unsaved', { recordIds }),
  // Posting into Tally, and out again
  uploadsPushToTally: (kind: string, id: string, expenseLedger: string, options: DocumentPushOptions = {}) =>
    invoke<PushTimings>('uploads_push_to_tally', { kind, id, expenseLedger, ...options }),
  uploadsPushPayment: (payment: PaymentPushInput) =>
    invoke<{ outcome: Exclude<PushOutcome, 'linked'>; notice?: string }>('uploads_push_payment', { payment }),
  uploadsRemovePaymentFromTally: (kind: 'purchase' | 'sales', paymentId: number, date: string) =>
    invoke<boolean>('uploads_remove_payment_from_tally', { kind, paymentId, date }),
  uploadsDeletePosted: (kind: string, id: string, options: DeletePostedOptions = {}) =>
    invoke<null>('uploads_delete_posted', { kind, id, ...options }),
  /** The posted voucher out of Tally only: the cloud document stays approved. */
  uploadsDeleteVoucher: (kind: string, id: string) => invoke<null>('uploads_delete_posted', { kind, id, revertCloud: false }),
  uploadsTallyUnlink: (kind: string, recordId: string, keys: string[], reason = '') =>
    invoke<null>('uploads_tally_unlink', { kind, recordId, keys, reason }),
  uploadsPushSessionReset: () => invoke<null>('uploads_push_session_reset'),
  uploadsTallyPresent: (ids: number[]) => invoke<number[]>('uploads_tally_present', { ids }),
  uploadsTallyPresentRemote: (remoteIds: string[]) => invoke<string[]>('uploads_tally_present_remote', { remoteIds }),
  uploadsPushed: () => invoke<Record<string, string>>('uploads_pushed'),
  uploadsReconcilePushed: (kind: string, id: string) => invoke<boolean>('uploads_reconcile_pushed', { kind, id }),
  uploadsTallyVoucher: <T = Record<string, unknown>>(voucherDate: string, masterId: number | null = null, marker: string | null = null) =>
    invoke<T | null>('uploads_tally_voucher', { voucherDate, masterId, marker }),
  uploadsDeviceId: () => invoke<string>('uploads_device_id'),
  // Bulk import
  bulkImportGet: <T = unknown>(batchId: string) => invoke<T>('bulk_import_get', { batchId }),
  bulkImportPreview: <T = unknown>(batchId: string, body: unknown) => invoke<T>('bulk_import_preview', { batchId, body }),
  bulkImportProcess: <T = unknown>(batchId: string, body: unknown) => invoke<T>('bulk_import_process', { batchId, body }),
  bulkImportPause: (batchId: string) => invoke<unknown>('bulk_import_pause', { batchId }),
  bulkImportResume: (batchId: string) => invoke<unknown>('bulk_import_resume', { batchId }),
  bulkImportCancel: (batchId: string) => invoke<unknown>('bulk_import_cancel', { batchId }),
  bulkImportUndo: (batchId: string, removeTallyCopies = false) => invoke<unknown>('bulk_import_undo', { batchId, removeTallyCopies }),
  bulkImportUndoSelected: (batchId: string, invoiceIds: number[]) =>
    invoke<unknown>('bulk_import_undo', { batchId, invoiceIds, removeTallyCopies: false }),
  bulkImportReopen: (batchId: string) => invoke<unknown>('bulk_import_reopen', { batchId }),
  bulkImportDelete: (batchId: string) => invoke<null>('bulk_import_delete', { batchId }),
  bulkImportCreatedInvoices: <T = unknown>(batchId: string, page: number, perPage: number, invoiceType?: string, search?: string) =>
    invoke<T>('bulk_import_created_invoices', {
      batchId,
      page,
      perPage,
      ...(invoiceType === undefined ? {} : { invoiceType }),
      ...(search === undefined ? {} : { search }),
    }),
  bulkImportAiMatch: <T = unknown>(sheetId: string, body: unknown = null) => invoke<T>('bulk_import_ai_match', { sheetId, body }),
  bulkImportEvaluateModel: <T = unknown>(sheetId: string, body: unknown) => invoke<T>('bulk_import_evaluate_model', { sheetId, body }),
  bulkImportUpdateSheet: <T = unknown>(sheetId: string, patch: unknown) => invoke<T>('bulk_import_update_sheet', { sheetId, patch }),
  bulkImportFailedRows: (sheetId: string) => invoke<string>('bulk_import_failed_rows', { sheetId }),
  /** Writes the validation report to a path the save dialog gave (see pickSavePath). */
  bulkImportExportXlsx: (path: string, report: ExportReport) => invoke<null>('bulk_import_export_xlsx', { path, report }),
  // Masters
  partyAliasesList: <T = unknown>() => invoke<T>('party_aliases_list'),
  partyAliasesUpsert: (aliases: unknown[]) => invoke<unknown>('party_aliases_upsert', { body: { aliases } }),
  accountsList: <T = unknown>(page: number, perPage: number) => invoke<T>('accounts_list', { page, perPage }),
  accountsCreate: <T = unknown>(body: unknown) => invoke<T>('accounts_create', { body }),
  costCentresCreate: <T = unknown>(body: unknown) => invoke<T>('cost_centres_create', { body }),
  inventoriesList: <T = unknown>(page: number, perPage: number) => invoke<T>('inventories_list', { page, perPage }),
  // The company's books
  vouchersList: <T = unknown>(companyId: number, query: Record<string, unknown>) => invoke<T>('vouchers_list', { companyId, query }),
  vouchersShow: <T = unknown>(companyId: number, id: number) => invoke<T>('vouchers_show', { companyId, id }),
  vouchersBooks: <T = unknown>(companyId: number) => invoke<T>('vouchers_books', { companyId }),
  vouchersCostCentres: <T = unknown>(companyId: number, page = 1) => invoke<T>('vouchers_cost_centres', { companyId, page }),
  chartOfAccountsList: <T = unknown>(companyId: number, query: Record<string, unknown>) =>
    invoke<T>('chart_of_accounts_list', { companyId, query }),
  vouchersErasure: <T = unknown>(companyId: number, id: number) => invoke<T>('vouchers_erasure', { companyId, id }),
  vouchersErase: <T = unknown>(companyId: number, id: number, reason: string | null = null) =>
    invoke<T>('vouchers_erase', { companyId, id, reason }),
  /** Writes the register to a path the save dialog gave (see pickSavePath). */
  vouchersExportXlsx: (path: string, table: TableExport) => invoke<null>('vouchers_export_xlsx', { path, table }),
  vouchersDeleteRecord: <T = unknown>(companyId: number, recordType: string, id: number, paymentId: number | null, note: string | null) =>
    invoke<T>('vouchers_delete_record', { companyId, recordType, id, paymentId, note }),
};

export const ipc = {
  ...auditorPageIpc,
  ...uploadsIpc,
  appInfo: () => invoke<AppInfo>('app_info'),
  appStoreStatus: () => invoke<StoreStatus>('app_store_status'),
  screenScaleGet: () => invoke<UiScaleState>('screen_scale_get'),
  screenScaleSet: (multiplier: 0.9 | 1.0 | 1.1) => invoke<UiScaleState>('screen_scale_set', { multiplier }),
  // The version waiting to be installed, or null; the version a forced check found, or null.
  updatePending: () => invoke<string | null>('update_pending'),
  updateCheckNow: () => invoke<string | null>('update_check_now'),
  updateInstall: () => invoke<void>('update_install'),
  updateCheck: () => invoke<unknown>('update_check'),
  eventsSubscribe: (channel: string, params?: Record<string, string> | null) =>
    invoke<void>('events_subscribe', { channel, params: params ?? null }),
  eventsUnsubscribe: (channel: string, params?: Record<string, string> | null) =>
    invoke<void>('events_unsubscribe', { channel, params: params ?? null }),
  // Account
  authSession: () => invoke<AuthStatus>('auth_session'),
  authSignInPassword: (email: string, password: string) => invoke<LoginResult>('auth_sign_in_password', { email, password }),
  authSendOtp: (email: string) => invoke<{ message: string | null }>('auth_send_otp', { email }),
  authVerifyOtp: (email: string, otpCode: string) => invoke<LoginResult>('auth_verify_otp', { email, otpCode }),
  authRenewSession: () => invoke<Renewal>('auth_renew_session'),
  authSignOut: () => invoke<void>('auth_sign_out'),
  authCompanies: () => invoke<AuthCompany[]>('auth_companies'),
  authCreateCompany: (input: NewCompanyInput) => invoke<AuthCompany>('auth_create_company', { input }),
  onboardingStart: (email: string, accountType: string | null) => invoke<OnboardingStep>('onboarding_start', { email, accountType }),
  onboardingVerify: (email: string, otp: string) => invoke<OnboardingStep>('onboarding_verify', { email, otp }),
  onboardingResend: (email: string) => invoke<{ message: string | null }>('onboarding_resend', { email }),
  onboardingState: (email: string) => invoke<OnboardingState>('onboarding_state', { email }),
  onboardingProfile: (input: ProfileInput) => invoke<OnboardingProfileResult>('onboarding_profile', { input }),
  onboardingCreateFirm: (input: FirmInput) => invoke<FirmResult>('onboarding_create_firm', { input }),
  onboardingLookupGstin: (gstin: string) => invoke<GstinAutofill>('onboarding_lookup_gstin', { gstin }),
  onboardingCreateCompany: (input: CompanyInput) => invoke<OnboardingCompanyResult>('onboarding_create_company', { input }),
  onboardingRequestAccess: (matchToken: string) => invoke<OnboardingAccessRequest>('onboarding_request_access', { matchToken }),
  onboardingFinish: () => invoke<LoginResult>('onboarding_finish'),
  phoneVerificationShow: () => invoke<PhoneVerification>('phone_verification_show'),
  phoneVerificationSendCode: (phoneNumber: string) => invoke<PhoneVerification>('phone_verification_send_code', { phoneNumber }),
  phoneVerificationVerify: (code: string) => invoke<PhoneVerification>('phone_verification_verify', { code }),
  bankingUploadStatementBytes: async (companyId: number, file: FileLike) =>
    invokeRaw<VaspUploadItem>('banking_upload_statement_bytes', await bytesOf(file), {
      'x-company-id': String(companyId),
      'x-file-name': encodeURIComponent(file.name),
    }),
  // Companies
  tallyActiveCompany: () => invoke<Company | null>('tally_active_company'),
  tallySetActiveCompany: (companyId: number, startSync?: boolean) =>
    invoke<CompanySwitch | null>('tally_set_active_company', startSync === undefined ? { companyId } : { companyId, startSync }),
  // Firm and practice
  firmActive: () => invoke<FirmHome>('firm_active'),
  firmSetActive: (firmId: number) => invoke<void>('firm_set_active', { firmId }),
  firmLeaveCompany: () => invoke<void>('firm_leave_company'),
  firmClients: () => invoke<FirmClient[]>('firm_clients'),
  firmCreateClient: (input: NewCompanyInput) => invoke<FirmClient>('firm_create_client', { input }),
  firmClientHealth: (fresh: boolean) => invoke<FirmHealth>('firm_client_health', { fresh }),
  firmPinCadence: (companyId: number, stream: string, cadence: string | null) =>
    invoke<ClientHealth>('firm_pin_cadence', { companyId, stream, cadence }),
  firmSnoozeAction: (companyId: number, actionKey: string, until: string) =>
    invoke<ClientHealth>('firm_snooze_action', { companyId, actionKey, until }),
  firmConfirmEmptyMonths: (companyId: number, stream: string, months: string[]) =>
    invoke<ClientHealth>('firm_confirm_empty_months', { companyId, stream, months }),
  firmWithdrawEmptyMonth: (companyId: number, stream: string, month: string) =>
    invoke<ClientHealth>('firm_withdraw_empty_month', { companyId, stream, month }),
  firmOpenTally: (clients: Array<{ id: number; name: string }>) => invoke<OpenTally>('firm_open_tally', { clients }),
  firmSetupHidden: () => invoke<boolean>('firm_setup_hidden'),
  firmSetSetupHidden: (hidden: boolean) => invoke<void>('firm_set_setup_hidden', { hidden }),
  firmTour: () => invoke<GuidedTour>('firm_tour'),
  firmTourMarkDone: (taskId: string) => invoke<GuidedTour>('firm_tour_mark_done', { taskId }),
  // Firm settings
  firmRoles: () => invoke<FirmRole[]>('firm_roles'),
  firmUsers: () => invoke<FirmUser[]>('firm_users'),
  firmInviteUsers: (input: FirmInviteInput) => invoke<FirmInviteResult>('firm_invite_users', { input }),
  firmUpdateUser: (id: number, input: FirmUserUpdate) => invoke<FirmUser>('firm_update_user', { id, input }),
  firmRemoveUser: (id: number) => invoke<void>('firm_remove_user', { id }),
  firmResendInvite: (id: number) => invoke<void>('firm_resend_invite', { id }),
  firmMe: () => invoke<FirmMeProfile>('firm_me'),
  firmUpdateMe: (input: MeUpdate) => invoke<FirmMeProfile>('firm_update_me', { input }),
  firmUpdateProfile: (input: FirmProfileUpdate) => invoke<FirmInfo>('firm_update_profile', { input }),
  firmArchives: () => invoke<FirmArchiveItem[]>('firm_archives'),
  firmArchiveRestore: (id: number) => invoke<void>('firm_archive_restore', { id }),
  firmArchiveDestroy: (id: number) => invoke<void>('firm_archive_destroy', { id }),
  firmActivityLogs: (query: ActivityLogQuery) => invoke<ActivityLogPage>('firm_activity_logs', { query }),
  firmActivityLog: (id: number) => invoke<ActivityLogRow>('firm_activity_log', { id }),
  firmActivityLogFilters: () => invoke<ActivityLogFilters>('firm_activity_log_filters'),
  dashboardSection: <T = unknown>(section: string) => invoke<T>('dashboard_section', { section }),
  // Host log forwarding: one line of the web UI into the program's log file.
  hostLog: (level: 'info' | 'warn', message: string, keyValues: Record<string, string>) =>
    hostInvoke('plugin:log|log', { level, message, keyValues }).then(() => undefined),
  // Host dialogs
  /** The native open dialog for one image file (png, jpg, jpeg): its absolute path, or null when
   *  the dialog was cancelled. The program reads only a path that this dialog returned. */
  pickImageFile: async (title: string): Promise<string | null> => {
    const picked = await hostInvoke('plugin:dialog|open', {
      options: { title, multiple: false, directory: false, filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg'] }] },
    }).catch((e: unknown) => {
      // A host's refusal in words (the browser tab has no dialog) reaches the person as it is.
      throw typeof e === 'string' ? new Error(e) : e;
    });
    return typeof picked === 'string' ? picked : null;
  },
  /** The native open dialog for documents the cloud reads (PDF, images, spreadsheets, CSV, Word,
   *  text, Markdown, JSON): the chosen absolute paths, none when it was cancelled. */
  pickDocumentFiles: async (title: string): Promise<string[]> => {
    const picked = await hostInvoke('plugin:dialog|open', {
      options: {
        title,
        multiple: true,
        directory: false,
        filters: [
          {
            name: 'Documents',
            extensions: ['pdf', 'png', 'jpg', 'jpeg', 'webp', 'xlsx', 'xls', 'csv', 'docx', 'txt', 'md', 'json'],
          },
        ],
      },
    }).catch((e: unknown) => {
      throw typeof e === 'string' ? new Error(e) : e;
    });
    if (typeof picked === 'string') return [picked];
    return Array.isArray(picked) ? picked.filter((p): p is string => typeof p === 'string') : [];
  },
  /** The native save dialog: the chosen absolute path, or null when it was cancelled. The
   *  program writes a saved file only to a path that this dialog returned. */
  pickSavePath: async (title: string, defaultName: string, filters: Array<{ name: string; extensions: string[] }> = []) => {
    const picked = await hostInvoke('plugin:dialog|save', { options: { title, defaultPath: defaultName, filters } });
    return typeof picked === 'string' ? picked : null;
  },
  /** Opens a file the program saved to be opened (a path an auditor save with `temp` gave) with
   *  the system viewer. The host refuses any other file; a refusal rejects in words. */
  openWithViewer: (path: string) =>
    hostInvoke('plugin:shell|open', { path }).then(
      () => undefined,
      (e: unknown) => {
        throw typeof e === 'string' ? new Error(e) : e;
      },
    ),
  // Busy: the active company's Busy on this computer. The password goes to busyConnect only.
  busyStatus: (recheck = false) => invoke<BusyStatus>('busy_status', { recheck }),
  busyDetect: () => invoke<BusyDetection>('busy_detect'),
  busyConnect: (port: number, user: string, password: string | null) => invoke<BusyStatus>('busy_connect', { port, user, password }),
  busyForget: () => invoke<null>('busy_forget'),
  busyLink: (companyName: string, financialYearFrom: string) => invoke<BusyStatus>('busy_link', { companyName, financialYearFrom }),
  busyUnlink: () => invoke<null>('busy_unlink'),
  busySyncStart: (full: boolean) => invoke<BusySyncSnapshot>('busy_sync_start', { full }),
  busySyncCancel: () => invoke<null>('busy_sync_cancel'),
  busySyncStatus: () => invoke<BusySyncSnapshot | null>('busy_sync_status'),
  busySyncHistory: (limit: number, before: string | null = null) =>
    invoke<BusySyncRun[]>('busy_sync_history', before == null ? { limit } : { limit, before }),
  bankingCall: (companyId: number, call: Record<string, unknown>, query: unknown[] = [], body: unknown = null) =>
    invoke<BankingReply>('banking_call', { companyId, call, query, body }),
  bankingImportStatements: (companyId: number, items: VaspUploadItem[]) =>
    invoke<BankingReply>('banking_import_statements', { companyId, items }),
  bankingStatementSave: (companyId: number, statementId: number, path: string) =>
    invoke<SavedFile>('banking_statement_save', { companyId, statementId, path }),
  bankingExport: (companyId: number, format: 'csv' | 'xlsx', query: Array<[string, string]> | null, path: string) =>
    invoke<SavedFile>('banking_export', { companyId, format, query, path }),
  // Tally link
  tallyLinkStatus: () => invoke<LinkStatus>('tally_link_status'),
  tallyConnection: () => invoke<ConnectionStatus>('tally_connection'),
  tallyDiagnostics: () => invoke<TallyDiagnostics>('tally_diagnostics'),
  tallyOpenCompanyProfile: <T>() => invoke<T | null>('tally_open_company_profile'),
  tallyLinkChange: (change: LinkChange) =>
    invoke<LinkStatus>('tally_link_change', {
      qxCompanyId: change.qxCompanyId,
      expectedTallyGuid: change.expectedTallyGuid,
      reason: change.reason ?? null,
      replaceTarget: change.replaceTarget ?? false,
      moveFile: change.moveFile ?? false,
    }),
  tallyUnlink: (scope: UnlinkScope, reason: string | null) => invoke<LinkStatus>('tally_unlink', { scope, reason }),
  // Tally push
  tallyPushStart: () => invoke<string | null>('tally_push_start'),
  tallyPushReimportAll: () => invoke<string | null>('tally_push_reimport_all'),
  tallyPushStatus: () => invoke<PushSnapshot>('tally_push_status'),
  tallyPushSession: (sessionId: string) => invoke<PushSnapshot>('tally_push_session', { sessionId }),
  tallyPushHistory: (page?: HistoryPage) =>
    invoke<PushHistoryItem[]>('tally_push_history', { limit: page?.limit ?? null, before: page?.before ?? null }),
  tallyPushSkips: () => invoke<SkipSummary | null>('tally_push_skips'),
  tallyNumberingNotes: () => invoke<NumberingNotes | null>('tally_numbering_notes'),
  tallyPushCancel: () => invoke<void>('tally_push_cancel'),
  tallyPushPause: () => invoke<void>('tally_push_pause'),
  tallyPushResume: () => invoke<void>('tally_push_resume'),
  tallyPushRetryFailed: () => invoke<string | null>('tally_push_retry_failed'),
  tallyPushRetryBatch: (batchKey: string) => invoke<string | null>('tally_push_retry_batch', { batchKey }),
  tallyCreateLedger: (name: string, group: string) => invoke<null>('tally_create_ledger', { name, group }),
  tallyLedgers: () => invoke<TallyLedgerOption[]>('tally_ledgers'),
  tallyLedgerGroups: () => invoke<string[]>('tally_ledger_groups'),
  tallyStockPlaces: () => invoke<StockPlaces>('tally_stock_places'),
  tallyCreateCostCentre: (name: string) => invoke<null>('tally_create_cost_centre', { name }),
  /** The books-begin date of the company open in Tally ("YYYY-MM-DD"), or null when Tally gives none. */
  tallyBooksFrom: () => invoke<string | null>('tally_books_from'),
  /** Resolves when Tally has the linked company open; else fails with the gate's refusal. */
  tallyCheckGate: () => invoke<null>('tally_check_gate'),
  /** Tells the integrations service this computer's link is alive. */
  tallyHeartbeat: () => invoke<null>('tally_heartbeat'),
  // Reconciliation and push requests
  tallyReconRuns: (filters: Record<string, string> | null = null) => invoke<unknown>('tally_recon_runs', { filters }),
  tallyReconRun: (runId: string, filters: Record<string, string> | null = null) => invoke<unknown>('tally_recon_run', { runId, filters }),
  tallyReconItemAction: (itemId: string, action: string, reason: string | null, target: unknown = null) =>
    invoke<unknown>('tally_recon_item_action', { itemId, action, reason, target }),
  tallyReconCheckBalances: () => invoke<null>('tally_recon_check_balances'),
  tallyReconUnsent: () => invoke<ManifestRefusal[]>('tally_recon_unsent'),
  tallyPushRequestsQueued: () => invoke<PushRequest[]>('tally_push_requests_queued'),
  tallyPushRequestClaim: (requestId: string) => invoke<PushRequestClaim>('tally_push_request_claim', { requestId }),
  tallyPushRequestResult: (r: PushRequestReport) =>
    invoke<null>('tally_push_request_result', {
      requestId: r.requestId,
      done: r.done,
      registrationId: r.registrationId ?? null,
      code: r.code ?? null,
      message: r.message ?? null,
    }),
  tallyPushRequestReimport: (requestId: string, externalId: string, date: string | null) =>
    invoke<ReimportOutcome>('tally_push_request_reimport', { requestId, externalId, date }),
  // Agent drafts
  agentLane: (companyId: number, vaspUploadId: number) => invoke<AgentLane>('agent_lane', { companyId, vaspUploadId }),
  agentDrafts: (companyId: number, filter: DraftFilter) => invoke<AgentDraftPage>('agent_drafts', { companyId, filter }),
  agentDraftsByIds: (companyId: number, ids: number[]) => invoke<DraftRow[]>('agent_drafts_by_ids', { companyId, ids }),
  agentDraftGet: (companyId: number, id: number) => invoke<DraftDetail>('agent_draft_get', { companyId, id }),
  agentDraftUpdate: (
    companyId: number,
    id: number,
    patch: Record<string, unknown> | null,
    lineOps: LineOps | null = null,
    version: number | null = null,
  ) => invoke<DraftUpdateOutcome>('agent_draft_update', { companyId, id, patch, lineOps, version }),
  agentDraftUndo: (companyId: number, id: number, leaveInTally = false) =>
    invoke<DraftRow>('agent_draft_undo', { companyId, id, leaveInTally }),
  agentDraftsApprove: (companyId: number, ids: number[]) => invoke<ApproveResult>('agent_drafts_approve', { companyId, ids }),
  agentDraftsDiscard: (companyId: number, ids: number[]) => invoke<DraftRow[]>('agent_drafts_discard', { companyId, ids }),
  agentCreatedRecords: (companyId: number, vaspUploadId: number) =>
    invoke<DraftRow[]>('agent_created_records', { companyId, vaspUploadId }),
  agentCardLedger: (companyId: number, accountId: number | null, name: string | null, cardName: string) =>
    invoke<{ id: number; name: string; account_type: string | null }>('agent_card_ledger', { companyId, accountId, name, cardName }),
  agentTdsEstimate: (
    companyId: number,
    sectionId: number,
    amount: string,
    date: string,
    vendorId: number | null = null,
    gstin: string | null = null,
  ) => invoke<Record<string, unknown>>('agent_tds_estimate', { companyId, sectionId, amount, date, vendorId, gstin }),
  agentRefClients: (companyId: number, term: string) => invoke<AgentRefList>('agent_ref_clients', { companyId, term }),
  agentRefVendors: (companyId: number, term: string) => invoke<AgentRefList>('agent_ref_vendors', { companyId, term }),
  agentRefCategories: (companyId: number, term: string) => invoke<AgentRefList>('agent_ref_categories', { companyId, term }),
  agentRefTdsSections: (companyId: number) => invoke<AgentRefList>('agent_ref_tds_sections', { companyId }),
  agentRefLuts: (companyId: number) => invoke<AgentRefList>('agent_ref_luts', { companyId }),
  agentRefAccounts: (companyId: number, role: AgentAccountRole) => invoke<AgentRefList>('agent_ref_accounts', { companyId, role }),
  agentRefOpenDocuments: (companyId: number, party: 'client' | 'vendor', partyId: number) =>
    invoke<AgentRefList>('agent_ref_open_documents', { companyId, party, partyId }),
  agentPaymentVoucher: (companyId: number, id: number) =>
    invoke<{ data: Record<string, unknown> | null }>('agent_payment_voucher', { companyId, id }),
  agentRefTaxProfile: (companyId: number) => invoke<{ tds_enabled: boolean }>('agent_ref_tax_profile', { companyId }),
  agentPartyPreview: (companyId: number, kind: 'vendor' | 'client', id: number) =>
    invoke<PartyPreview>('agent_party_preview', { companyId, kind, id }),
  agentPushParty: (companyId: number, kind: 'vendor' | 'client', id: number, draft: PartyLedgerDraft | null = null) =>
    invoke<PartyPushResult>('agent_push_party', { companyId, kind, id, draft }),
  agentJournalPlan: (companyId: number, journalEntryId: number) => invoke<JournalPlan>('agent_journal_plan', { companyId, journalEntryId }),
  agentJournalPost: (companyId: number, journalEntryId: number) =>
    invoke<{ status: string }>('agent_journal_post', { companyId, journalEntryId }),
  agentPushJournal: (companyId: number, request: JournalPushRequest) =>
    invoke<{ outcome: PushOutcome; notice?: string }>('agent_push_journal', { companyId, request }),
  agentRemoveJournalFromTally: (companyId: number, journalEntryId: number) =>
    invoke<boolean>('agent_remove_journal_from_tally', { companyId, journalEntryId }),
  agentTallyStates: (companyId: number, records: AgentRecordRef[]) =>
    invoke<RecordTallyState[]>('agent_tally_states', { companyId, records }),
};
