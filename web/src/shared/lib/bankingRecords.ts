// The banking commands' records.

// The banking pass-through command's reply: the server's answer as it came.
export interface BankingReply {
  status: number;
  body: unknown;
  timed_out: boolean;
}

// One stored statement file, as the upload answers it and the import takes it.
export interface VaspUploadItem {
  name: string;
  file_path: string;
  s3_key: string;
  document_intent?: 'workbook' | 'bank_statement' | string;
  expected_bank_detail_id?: number;
  page_count?: number;
}

// Where a saved file went and how many bytes it holds.
export interface SavedFile {
  path: string;
  bytes: number;
}

/** What an import came to. A reply that timed out is `not_known`: the files may be registered
 *  already, so it is neither shown as failed nor sent again (that could register them twice);
 *  the statements list tells once it is read again. */
export type ImportOutcome = { kind: 'queued' } | { kind: 'not_known' } | { kind: 'refused'; status: number; body: unknown };

export function importOutcome(reply: BankingReply): ImportOutcome {
  if (reply.timed_out) return { kind: 'not_known' };
  if (reply.status >= 200 && reply.status <= 299) return { kind: 'queued' };
  return { kind: 'refused', status: reply.status, body: reply.body };
}
