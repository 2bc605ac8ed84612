// The agent's public face. The auditor's chat shows the agent's draft cards and their review;
// banking edits a bank line's draft and posts it with the agent's Tally actions; uploads shows
// the panel of a document the agent handles and posts a bill's payment with the agent's send.
export { ChatDraftCard, ChatReviewDrawer } from './ChatDrafts';
export { GenericDraftView, editInWebUrl, kindEntry } from './DraftReviewDrawer';
export { OtherDocumentPanel } from './OtherDocumentPanel';
export { RecordTallyAction, TallyStateBadge } from './TallyLegViews';
export { JournalSendDialog } from './TallyJournalDialogs';
export { PartyLedgerDialog } from './TallyRecordDialogs';
export { chatOf, draftBlockOf, dropChat, layChatOutcomes, openChat, updateChat, useChats, useDraftActions } from './draftActions';
export { useDraftEditor } from './draftSession';
export { draftKey, getDraft, isSettled, moveDraft, noteCompany, setDraft, type DraftBlock } from './draftState';
export { runSend, useLegGate, useLegOf } from './legCore';
export { removePayment, sendApprovedPayment } from './legSends';
export { paymentSendGaps } from './voucherMath';
