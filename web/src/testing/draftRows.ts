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
