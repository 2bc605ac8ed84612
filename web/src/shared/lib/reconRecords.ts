// The records of the reconciliation and push-request commands, as the program answers them.

/** A run manifest the cloud refused for good, or that was given up unsent. */
export interface ManifestRefusal {
  run_key: string;
  company_id: number;
  reason: string;
  refused_at: string;
}

/** Work the cloud queued for a desktop with Tally. */
export interface PushRequest {
  id: string;
  action: string;
  state: string;
  document_type: string | null;
  document_id: string | null;
  external_id: string | null;
  date: string | null;
  raw: unknown;
}

export type PushRequestClaim = { outcome: 'claimed'; expires_at: string | null } | { outcome: 'refused'; code: string; message: string };

export interface ReimportOutcome {
  session_id: string;
  state: 'done' | 'done_with_errors' | 'running';
  applied: number;
  failed: number;
}

export interface PushRequestReport {
  requestId: string;
  done: boolean;
  registrationId?: string | null;
  code?: string | null;
  message?: string | null;
}
