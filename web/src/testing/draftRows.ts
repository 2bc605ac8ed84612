// A draft row as the agent commands write it, every key present, for the agent screens' tests.
import type { DraftRow } from '../shared/lib/agentRecords';

export const baseRow = (over: Partial<DraftRow> = {}): DraftRow => ({
  draft_id: 1,
  kind: 'journal_entry',
  version: 1,
  status: 'pending',
  number: null,
  document_date: null,
  currency: null,
  total_amount: null,
  total_tax: null,
  line_item_count: null,
  display_title: null,
  party: null,
  notice: null,
  error: null,
  created: null,
  created_party: null,
  conversation_id: null,
  vasp_upload_id: 9,
  group_key: null,
  title: null,
  voucher_type: null,
  hints: null,
  changes: [],
  ...over,
});

/** The props a native draft form takes, over a document, with every change it reports kept. */
export function formProps(kind: string, document: Record<string, unknown>, changes: Array<Record<string, unknown>> = []) {
  return {
    companyId: 1,
    draftId: 9,
    kind,
    document,
    saved: document,
    detail: {
      row: baseRow({ kind }),
      document,
      still_needed: [],
      defaulted_fields: [],
      user_edits: {},
      error_message: null,
      summary: {},
      message_id: null,
    },
    hints: null,
    markers: { needsInput: () => false, isDefaulted: () => false },
    disabled: false,
    onChange: (patch: Record<string, unknown>) => void changes.push(patch),
    lines: { add: () => undefined, update: () => undefined, remove: () => undefined },
    setApproveBlock: () => undefined,
  };
}
