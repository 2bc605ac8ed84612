// A bank line on its own: its sheet and story, the books record it was matched or posted to, its
// drafts, its sends to Tally, the returned pair it belongs to, and the actions every screen takes
// on lines (one at a time or in bulk). Its face: what the reconciliation screens compose.
export type { BankLineDraftTarget, CreateKind } from './bankLineDraft';
export { BankLineDraftDrawer } from './BankLineDraftDrawer';
export {
  type BankLine,
  canSendAfterPost,
  clearSendAfterPost,
  createAndSendBlock,
  forgetLineSends,
  postsVoucher,
  sendBatchAfterPost,
  useSendAfterPost,
} from './bankLineTally';
export { BankLineTallyAction, BankLineTallyChip, BankLineTallySendHost, useBulkTallyStep, useTallyLedgerPlan } from './BankLineTallyViews';
export {
  bulkActions,
  type BulkKind,
  type BulkOptions,
  LINE_GONE,
  lineActions,
  lineError,
  PENDING_BUSY,
  setPageHooks,
  SETTLE_MS,
  takeOutOfTally,
  undoPosting,
  UndoRefused,
  useLineActions,
} from './lineActions';
export { type BasisRelation, postedRecordRef, rowRecordItem } from './lineRecord';
export { LineRecordDrawer } from './LineRecordDrawer';
export { LineStoryDrawer } from './LineStoryDrawer';
export { PairBadge, PairStrip, ReturnedPairDrawer } from './ReturnedPair';
