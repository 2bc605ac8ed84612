// The form pieces shared by the sign-in and sign-up screens: a labelled field with its error
// beside it, the input look, and a submit button that shows it is busy.
import type { ReactNode } from 'react';
import { Spinner } from '../controls';

export function Field({
  id,
  label,
  error,
  hint,
  children,
}: {
  id: string;
  label: string;
  error?: string | null;
  hint?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-body-sm font-semibold text-ink">
        {label}
      </label>
      {children}
      {hint && !error && <p className="text-[12px] text-ink-muted">{hint}</p>}
      {error && (
        <p id={`${id}-error`} className="text-[12px] text-red-700" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

export const INPUT =
  'h-10 rounded-control border border-border px-3 text-body outline-none focus:border-qx-navy aria-[invalid=true]:border-red-600 disabled:bg-canvas-muted';

/** The aria attributes that tie an input to its error line. */
export function invalidProps(id: string, error?: string | null) {
  return { 'aria-invalid': !!error, 'aria-describedby': error ? `${id}-error` : undefined };
}

export function SubmitButton({ busy, children }: { busy: boolean; children: ReactNode }) {
  return (
    <button
      type="submit"
      disabled={busy}
      aria-busy={busy}
      className="flex h-10 items-center justify-center gap-2 rounded-control bg-qx-navy px-4 font-semibold text-white disabled:opacity-70"
    >
      {busy && <Spinner size="sm" />}
      {children}
    </button>
  );
}
