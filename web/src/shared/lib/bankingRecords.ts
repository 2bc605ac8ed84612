// The banking pass-through command's reply.
export interface BankingReply {
  status: number;
  body: unknown;
  timed_out: boolean;
}
