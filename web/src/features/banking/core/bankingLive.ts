// The live updates every banking screen shares: both banking channels held while the screen is
// shown, each frame handed on with its event name, and a resync when the window is shown again or
// the network comes back (the live socket does not replay what was missed).
import { useCallback, useEffect, useRef, type RefObject } from 'react';
import { useLiveChannel, useLiveEvents } from '../../../shared/lib/liveEvents';

export const RECONCILIATION_EVENTS = [
  'run_created',
  'run_completed',
  'run_failed',
  'run_skipped',
  'rules_applied',
  'rules_apply_failed',
  'statement_approved',
  'statement_approval_failed',
  'statement_deleted',
  'statement_deletion_failed',
  'bank_account_deletion_started',
  'bank_account_deletion_completed',
  'bank_account_deletion_failed',
] as const;
export const UPLOAD_EVENTS = [
  'parsing_started',
  'parsing_stage',
  'parsing_completed',
  'parsing_failed',
  'parsing_duplicate',
  'parsing_locked',
  'parsing_blocked',
] as const;

export type BankingFrame = Record<string, unknown> & { event: string };
export interface UploadFrame {
  event: string;
  vasp_upload_id: number;
  name?: string;
  parser_status?: string;
  parser_status_message?: string;
  stage?: string;
  pages_done?: number;
  pages_total?: number;
}

const withEvent = (data: unknown, event: string): BankingFrame => ({
  ...(data && typeof data === 'object' ? (data as Record<string, unknown>) : {}),
  event,
});

export function useBankingCable(handlers: {
  onReconciliation?: (frame: BankingFrame) => void;
  onUpload?: (frame: UploadFrame) => void;
  onResync?: () => void;
  /** Called once the reconciliation channel's subscription is made. */
  onSubscribed?: () => void;
}): void {
  // Read at delivery, so new handler functions on each drawing never resubscribe.
  const ref = useRef(handlers);
  ref.current = handlers;
  useLiveChannel('BankReconciliationChannel', null, () => ref.current.onSubscribed?.());
  useLiveChannel('VaspUploadsChannel');
  useLiveEvents('BankReconciliationChannel', RECONCILIATION_EVENTS, (data, env) =>
    ref.current.onReconciliation?.(withEvent(data, env.event)),
  );
  useLiveEvents('VaspUploadsChannel', UPLOAD_EVENTS, (data, env) => {
    const frame = withEvent(data, env.event);
    if (typeof frame.vasp_upload_id === 'number') ref.current.onUpload?.(frame as unknown as UploadFrame);
  });
  useEffect(() => {
    const visible = () => document.visibilityState === 'visible' && ref.current.onResync?.();
    const online = () => ref.current.onResync?.();
    document.addEventListener('visibilitychange', visible);
    window.addEventListener('online', online);
    return () => {
      document.removeEventListener('visibilitychange', visible);
      window.removeEventListener('online', online);
    };
  }, []);
}

/** A retry that first moves keyboard focus to the region being reloaded, so focus does not fall
 *  to the page body when the failure and its button give way to the loading state. */
export function useRetryFocus<T extends HTMLElement = HTMLElement>(): {
  ref: RefObject<T | null>;
  withFocus: <A extends unknown[]>(retry: (...args: A) => unknown) => (...args: A) => void;
} {
  const ref = useRef<T | null>(null);
  const withFocus = useCallback(
    <A extends unknown[]>(retry: (...args: A) => unknown) =>
      (...args: A) => {
        const region = ref.current;
        if (region) {
          if (!region.hasAttribute('tabindex')) region.setAttribute('tabindex', '-1');
          region.focus({ preventScroll: true });
        }
        void retry(...args);
      },
    [],
  );
  return { ref, withFocus };
}
