// The answers a difference offers (by its bucket and reason), what each needs typed, and the
// answering of many differences one by one with its report.
import { count } from '../../shared/lib/format';
import { Item, Cause, RunPage } from './reconRead';

export type Input = 'none' | 'reason' | 'optional_reason' | 'note' | 'document' | 'account' | 'group';
export interface ActionSpec {
  action: string;
  label: string;
  input: Input;
}
export const SPECS = {
  accept: { action: 'accept', label: 'Accept', input: 'optional_reason' },
  exclude: { action: 'exclude', label: 'Exclude', input: 'reason' },
  reopen: { action: 'reopen', label: 'Reopen', input: 'none' },
  wait: { action: 'wait', label: 'Wait', input: 'none' },
  note: { action: 'note', label: 'Note', input: 'note' },
  reimport: { action: 'reimport', label: 'Re-import', input: 'none' },
  revert: { action: 'revert_to_tally', label: 'Revert to Tally', input: 'reason' },
  useTallyOpening: { action: 'revert_to_tally', label: "Use Tally's opening", input: 'reason' },
  keepMine: { action: 'accept', label: 'Keep mine', input: 'reason' },
  takeTally: { action: 'take_tally', label: 'Take Tally', input: 'reason' },
  rePush: { action: 're_push', label: 'Re-push', input: 'none' },
  push: { action: 'push', label: 'Push', input: 'none' },
  adopt: { action: 'adopt', label: 'Adopt', input: 'none' },
  link: { action: 'link_to_document', label: 'Link to document', input: 'document' },
  removeMirror: { action: 'remove_mirror', label: 'Remove here', input: 'reason' },
  keepHere: { action: 'keep_as_quorvane_only', label: 'Keep here only', input: 'reason' },
  notForTally: { action: 'not_for_tally', label: 'Not for Tally', input: 'reason' },
  mapMaster: { action: 'map_master_to_account', label: 'Map to account', input: 'account' },
  markInternal: { action: 'mark_master_internal', label: 'Mark internal', input: 'reason' },
  createMaster: { action: 'create_master', label: 'Create in Tally', input: 'group' },
} satisfies Record<string, ActionSpec>;
const S = SPECS;

const BY_BUCKET: Record<string, ActionSpec[]> = {
  in_both_different: [S.accept, S.exclude],
  only_in_tally: [S.reimport, S.adopt, S.link, S.exclude],
  deleted_in_tally: [S.wait, S.removeMirror, S.keepHere, S.rePush],
  only_in_quorvane: [S.push, S.notForTally],
  master_only_in_tally: [S.mapMaster, S.markInternal],
  master_only_in_quorvane: [S.createMaster, S.markInternal],
  future_dated: [S.exclude],
};
const BY_REASON: Record<string, ActionSpec[]> = {
  demoted: [S.reimport, S.accept, S.exclude],
  edited_in_quorvane: [S.revert, S.accept, S.exclude],
  opening_edited_in_quorvane: [S.useTallyOpening, S.keepMine, S.exclude],
  opening_differs_from_tally: [S.useTallyOpening, S.exclude],
  leg_mismatch: [S.revert, S.accept, S.exclude],
  date_mismatch: [S.revert, S.accept, S.exclude],
  pushed_diverged: [S.takeTally, S.rePush, S.accept, S.exclude],
  alterid_behind: [S.reimport, S.exclude],
};
const OWN_FIX: Record<string, string> = {
  alterid_behind: 'reimport',
  batch_failed: 'reimport',
  never_delivered: 'reimport',
  edited_in_quorvane: 'revert_to_tally',
  opening_edited_in_quorvane: 'revert_to_tally',
  opening_differs_from_tally: 'revert_to_tally',
  pushed_diverged: 'take_tally',
  pushed_echo_not_adopted: 'adopt',
  pushed_but_gone: 're_push',
  ready_to_push: 'push',
  push_failed: 'push',
};

/** The actions one difference offers, in order. */
export function actionsFor(i: Pick<Item, 'bucket' | 'reasonCode' | 'state' | 'waitingForDesktop'>): ActionSpec[] {
  if (i.waitingForDesktop || i.state === 'resolved') return [];
  if (i.state !== 'open') return [S.reopen, S.note];
  let specs = [...((i.bucket === 'in_both_different' && i.reasonCode && BY_REASON[i.reasonCode]) || BY_BUCKET[i.bucket] || [S.exclude])];
  const fix = i.reasonCode ? OWN_FIX[i.reasonCode] : undefined;
  const at = fix ? specs.findIndex((s) => s.action === fix) : -1;
  if (at > 0) specs = [specs[at], ...specs.slice(0, at), ...specs.slice(at + 1)];
  return [...specs, S.note];
}

/** The target sent beside an action, from what the person typed. */
export function targetFor(spec: ActionSpec, typed: string): Record<string, string> | null {
  const t = typed.trim();
  if (t === '') return null;
  switch (spec.input) {
    case 'account':
      return { account_id: t };
    case 'group':
      return { group: t };
    case 'note':
      return { note: t };
    case 'document': {
      const [type = '', id = ''] = t.split(/[\s#:]+/);
      return type !== '' && id !== '' ? { target_type: type, target_id: id } : null;
    }
    default:
      return null;
  }
}

const BULK_ACTIONS = new Set([
  'reimport',
  'exclude',
  'accept',
  'remove_mirror',
  'keep_as_quorvane_only',
  'push',
  're_push',
  'not_for_tally',
  'revert_to_tally',
  'take_tally',
  'mark_master_internal',
]);
/** The answers offered for all the differences of one cause. */
export function bulkActionsFor(bucket: string, reasonCode: string | null): ActionSpec[] {
  return actionsFor({ bucket, reasonCode, state: 'open', waitingForDesktop: false }).filter((a) => BULK_ACTIONS.has(a.action));
}

const MEANING: Record<string, string> = {
  reimport: 'Each is read from Tally again and comes back into Quorvane with the next sync from this computer.',
  exclude: 'Each is left out on purpose and is no longer flagged. Quorvane will not match Tally for them.',
  accept: 'Each difference is accepted as it stands and is no longer flagged.',
  remove_mirror: 'Each is taken out of Quorvane by its reversal, and will not be imported again.',
  keep_as_quorvane_only: 'Each stays in Quorvane as its own record, no longer tied to a voucher in Tally.',
  push: 'Each is posted to Tally by the next sync from this computer.',
  re_push: 'Each is posted to Tally again by the next sync from this computer.',
  not_for_tally: 'Each is marked as not meant for Tally and is no longer flagged.',
  revert_to_tally: "Each goes back to Tally's version: what was changed in Quorvane is undone.",
  take_tally: "Each takes Tally's version.",
  mark_master_internal: 'Each is marked as internal and is no longer flagged.',
};
/** What a bulk answer does to each difference. */
export const actionMeaning = (action: string) => MEANING[action] ?? 'The same answer is given to each of them.';

/** How one difference is named in a bulk answer's result. */
export const itemName = (i: Item) => i.tally?.number ?? i.qx?.number ?? `Difference ${i.id}`;

export const QUEUES_PUSH_REQUEST = new Set(['push', 're_push', 'reimport', 'create_master']);

// Answering all the differences of one cause.
export const BULK_PAGE = 100;

/** Every open difference of a cause, read a page of 100 at a time. */
export async function readCauseItems(
  cause: Pick<Cause, 'bucket' | 'reasonCode'>,
  readPage: (filters: Record<string, string>) => Promise<RunPage>,
): Promise<Item[]> {
  const out: Item[] = [];
  for (let page = 1; ; page += 1) {
    const filters: Record<string, string> = { bucket: cause.bucket, state: 'open', page: String(page), per_page: String(BULK_PAGE) };
    if (cause.reasonCode) filters.reason = cause.reasonCode;
    const p = await readPage(filters);
    out.push(...p.items);
    if (p.items.length < BULK_PAGE || (p.itemsTotal != null && out.length >= p.itemsTotal)) return out;
  }
}

export interface BulkResult {
  done: number;
  failed: Array<{ name: string; words: string }>;
  notReached: number;
}

/** Sends one answer to each difference in turn; a refusal is noted and the next one is sent.
 *  `stopped` is asked before each call: the call in flight finishes, no further one is sent. */
export async function answerEach(
  items: Item[],
  send: (item: Item) => Promise<unknown>,
  stopped: () => boolean,
  onProgress: (k: number) => void,
): Promise<BulkResult> {
  const result: BulkResult = { done: 0, failed: [], notReached: 0 };
  for (let k = 0; k < items.length; k += 1) {
    if (stopped()) {
      result.notReached = items.length - k;
      break;
    }
    onProgress(k + 1);
    try {
      await send(items[k]);
      result.done += 1;
    } catch (e) {
      const words = e instanceof Error || (typeof e === 'object' && e !== null) ? describeFailure(e) : '';
      result.failed.push({ name: itemName(items[k]), words: words || 'It was refused.' });
    }
  }
  return result;
}

function describeFailure(e: unknown): string {
  const o = e as { detail?: unknown; message?: unknown };
  return (typeof o.detail === 'string' && o.detail) || (typeof o.message === 'string' && o.message) || '';
}

export function bulkResultLines(r: BulkResult, stoppedEarly: boolean): string[] {
  const lines = [`${count(r.done)} of ${count(r.done + r.failed.length + r.notReached)} done.`];
  if (stoppedEarly && r.notReached > 0) lines.push(`Stopped: ${count(r.notReached)} not reached, left as they were.`);
  if (r.failed.length > 0) {
    lines.push(`${count(r.failed.length)} could not be done:`);
    for (const f of r.failed) lines.push(`${f.name}: ${f.words}`);
  }
  return lines;
}
