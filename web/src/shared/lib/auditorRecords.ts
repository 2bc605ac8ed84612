// The auditor's and the schedules' records as the desktop answers them (snake_case keys).

export interface LaneChat {
  conversation_id: string | null;
}

export interface LaneOpened {
  conversation_id: string;
  created: boolean;
}

export interface ConversationItem {
  id: string;
  title: string | null;
  message_count: number;
  created_at: string | null;
  updated_at: string | null;
  bound_vasp_upload_id: number | null;
  has_pending_card: boolean;
}

export interface QuestionOption {
  value: string;
  label: string;
  description: string | null;
  recommended: boolean;
}

/** One question of a card; the answered fields arrive once it was answered. */
export interface Question {
  question: string;
  options: QuestionOption[];
  allow_custom: boolean;
  multiple: boolean;
  required: boolean;
  answer: string | null;
  answered_labels?: string[];
  answered_custom?: string;
  answered_reply?: string;
}

/** The agent's multiple-choice card: "mcq" (one question) or "mcq_batch" (2 to 4, paged). */
export interface QuestionCard {
  card_id: string;
  kind: string;
  questions: Question[];
  resolved: boolean;
  skipped: boolean;
  answered_reply?: string;
  /** The service's block of a waiting card; the answer goes back as this block, settled. */
  block?: Record<string, unknown>;
  /** A waiting card this build cannot draw as questions. */
  unsupported?: boolean;
}

/** A card kept under a stored message. */
export type MessageBlock = { type: 'drafts'; block: Record<string, unknown> } | { type: 'question'; card: QuestionCard };

export interface ChatMessage {
  id: string;
  role: string;
  kind: string;
  content: string;
  created_at: string | null;
  blocks: MessageBlock[];
}

export interface ConversationDetail {
  conversation: ConversationItem;
  messages: ChatMessage[];
  total: number | null;
  pending_card: QuestionCard | null;
  outcomes: Record<string, unknown>[];
}

/** One frame of a chat turn, tagged by `type` ("thinking", "content", "done", "closed", ...). */
export type ChatFrame = { type: string } & Record<string, unknown>;

export interface MentionRef {
  kind: string;
  id: string;
  label: string;
  slug?: string | null;
}

export interface ChatSendRequest {
  conversationId?: string | null;
  vaspUploadId?: number | null;
  message?: string;
  turnId: string;
  pendingDockedCardId?: string | null;
  resolvedBlock?: unknown;
  attachmentIds?: string[];
  mentions?: MentionRef[];
  event?: { vaspUploadIds: number[] } | null;
}

export interface PageConversation {
  id: string;
  title: string | null;
  created_at: string | null;
  updated_at: string | null;
  is_archived: boolean;
  is_pinned: boolean;
  channel: string;
  phone_number: string | null;
  surface: string | null;
  message_count: number;
  last_message_preview: string | null;
  has_pending_card: boolean;
  bound_vasp_upload_id: number | null;
}

export interface ConvListFilter {
  limit?: number | null;
  offset?: number | null;
  archived?: boolean | null;
  pinned?: boolean | null;
  channel?: 'web' | 'whatsapp' | null;
  phoneNumber?: string | null;
  sort?: string | null;
  q?: string | null;
  vaspUploadId?: number | null;
}

export interface ConvPage {
  items: PageConversation[];
  total: number;
}

export interface ConvBulkRequest {
  action: 'archive' | 'unarchive' | 'pin' | 'unpin' | 'delete';
  ids?: string[];
  allMatching?: boolean;
  filters?: ConvListFilter | null;
  exceptIds?: string[];
}

export interface ConvBulkResult {
  affected_ids: string[];
  not_found: string[];
  skipped: string[];
}

export interface ChatAttachment {
  id: string;
  state: string;
  file_name: string;
  file_type: string | null;
  file_size: number | null;
  conversation_id: string | null;
  [key: string]: unknown;
}

export interface Artifact {
  id: string;
  artifact_type: string;
  title: string | null;
  description: string | null;
  content_type: string | null;
  file_size: number | null;
  data: unknown;
  created_at: string | null;
}

export interface Feedback {
  id: string;
  message_id: string;
  rating: number;
  comment: string | null;
  category: string | null;
  created_at: string | null;
}

export interface FeedbackInput {
  rating: 1 | -1;
  comment?: string | null;
  category?: 'incorrect' | 'incomplete' | 'harmful' | 'helpful' | 'other' | null;
}

export interface Bookmark {
  id: string;
  message_id: string;
  conversation_id: string | null;
  note: string | null;
  label: string | null;
  created_at: string | null;
}

/** The user's auditor preferences as the command answers them: all eight keys, null while the
 *  preference is not set. A patch sends only the keys it changes. */
export interface AuditorPrefs {
  preferred_provider?: string | null;
  preferred_model?: string | null;
  currency?: string | null;
  timezone?: string | null;
  language?: string | null;
  date_format?: string | null;
  default_date_range_days?: number | null;
  chart_theme?: string | null;
}

export interface MentionItem {
  kind: string;
  id: string | number;
  label: string;
  slug: string | null;
  party: string | null;
  date: string | null;
  amount: unknown;
  currency: string | null;
  gstin: string | null;
}

export interface MentionGroup {
  kind: string;
  items: MentionItem[];
}

export interface ScheduleItem {
  id: string;
  title: string;
  status: string;
  [key: string]: unknown;
}

export interface ScheduleRun {
  id: string;
  schedule_id: string;
  status: string;
  [key: string]: unknown;
}

export interface ScheduleBody {
  title?: string;
  description?: string;
  instructions?: string;
  frequency?: string;
  schedule_kind?: string;
  cron_expression?: string;
  run_at?: string;
  timezone?: string;
  status?: string;
}

export interface SchedulePage {
  items: ScheduleItem[];
  total: number;
}

export interface ScheduleRunPage {
  items: ScheduleRun[];
  total: number;
}

/** Where an auditor file goes: a path the save dialog gave, or the program's temporary folder. */
export type SaveTarget = { path: string } | { temp: true };
