// A matching rule as the service sends it: the record the reconciliation store holds, the bank
// lines' rule filter offers and the rules screens read and edit.

export type RuleOutcome = 'auto_assign' | 'auto_post' | 'suggest' | 'confirm_ai';
export type RuleDirection = 'debit' | 'credit';

export interface MatchingRule {
  id: number;
  name: string;
  position: number;
  enabled: boolean;
  outcome: RuleOutcome;
  keywords: string[];
  match_all: boolean;
  direction: RuleDirection | null;
  bank_detail: {
    id: number;
    bank_name?: string | null;
    account_name?: string | null;
    last4?: string | null;
    deleted?: boolean;
    archived?: boolean;
  } | null;
  amount_min: number | null;
  amount_max: number | null;
  min_ai_confidence: number | null;
  ledger: { id: number; name: string } | null;
  ledger_inactive?: boolean;
  problems?: Array<{ code: string; message: string }>;
  hits_count?: number;
  last_applied_at?: string | null;
  created_at?: string;
  updated_at?: string;
}
