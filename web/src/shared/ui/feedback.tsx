import { createPortal } from 'react-dom';
import type { ReactNode } from 'react';
import { cn } from '../lib/cn';
import { useToast } from '../lib/toast';
import { describeError } from '../lib/ipc';
import { Suspense, useState, useCallback } from 'react';
import { Z } from './tokens';
import { CloseIcon } from './overlays';
import { Button } from './controls';

export function ToastContainer() {
  const toasts = useToast((s) => s.toasts);
  const dismiss = useToast((s) => s.dismiss);
  return createPortal(
    <div
      className="pointer-events-none fixed bottom-6 left-1/2 flex -translate-x-1/2 flex-col gap-2"
      style={{ zIndex: Z.toast, width: 'min(420px, calc(100vw - 32px))' }}
    >
      {toasts.map((t) => (
        <div
          key={t.id}
          role={t.type === 'error' ? 'alert' : 'status'}
          className={cn(
            'qx-toast-in pointer-events-auto flex items-center gap-3 rounded-panel px-4 py-2.5 text-body-sm text-white shadow-qx-popover',
            t.type === 'success' && 'bg-qx-green',
            t.type === 'error' && 'bg-qx-error',
            t.type === 'info' && 'bg-qx-navy',
          )}
        >
          <span className="flex-1">{t.message}</span>
          {t.action && (
            <button
              type="button"
              className="font-semibold underline"
              onClick={() => {
                dismiss(t.id);
                t.action!.run();
              }}
            >
              {t.action.label}
            </button>
          )}
          <button type="button" aria-label="Dismiss" className="opacity-80 hover:opacity-100" onClick={() => dismiss(t.id)}>
            <CloseIcon />
          </button>
        </div>
      ))}
    </div>,
    document.body,
  );
}

export function Skeleton({ className, style }: { className?: string; style?: React.CSSProperties }) {
  return <span aria-hidden="true" className={cn('qx-skeleton block h-4 rounded-control bg-qx-line/50', className)} style={style} />;
}

export function SkeletonText({ lines = 3 }: { lines?: number }) {
  return (
    <span className="flex flex-col gap-2" aria-hidden="true">
      {Array.from({ length: lines }, (_, i) => (
        <Skeleton key={i} style={{ width: i === lines - 1 ? '60%' : '100%' }} />
      ))}
    </span>
  );
}

export function SkeletonRows({ rows = 8, columns = 6 }: { rows?: number; columns?: number }) {
  return (
    <div aria-hidden="true">
      <div className="h-9 bg-qx-table-head" />
      {Array.from({ length: rows }, (_, r) => (
        <div key={r} className="flex h-9 items-center gap-4 border-b border-qx-divider px-3">
          {Array.from({ length: columns }, (_, c) => (
            <span key={c} className="flex-1">
              <Skeleton style={{ width: (r + c) % 3 === 0 ? '66%' : '100%' }} />
            </span>
          ))}
        </div>
      ))}
    </div>
  );
}

export function LoadingRegion({ label, children, className }: { label: string; children: ReactNode; className?: string }) {
  return (
    <div role="status" aria-busy="true" aria-label={label} className={className}>
      <span className="sr-only">{label}</span>
      {children}
    </div>
  );
}

/** A page loaded when first opened: four rows of skeleton under `label` until it arrives. */
export function PageLoads({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Suspense
      fallback={
        <LoadingRegion label={label}>
          <SkeletonRows rows={4} columns={4} />
        </LoadingRegion>
      }
    >
      {children}
    </Suspense>
  );
}

export function ShellSkeleton({ label = 'Loading Quorvane' }: { label?: string }) {
  return (
    <LoadingRegion label={label} className="flex h-full w-full">
      <div className="flex w-[105px] flex-col items-center gap-3 bg-qx-rail py-4">
        <Skeleton className="h-[42px] w-[42px] bg-white/20" />
        {Array.from({ length: 5 }, (_, i) => (
          <Skeleton key={i} className="h-[89px] w-[89px] bg-white/10" />
        ))}
      </div>
      <div className="flex flex-1 flex-col">
        <div className="flex h-[52px] items-center justify-between border-b border-[#EEEEEE] px-4">
          <Skeleton className="w-48" />
          <Skeleton className="h-8 w-8 rounded-full" />
        </div>
        <div className="flex flex-col gap-4 p-4">
          <Skeleton className="h-6 w-64" />
          <div className="flex gap-4">
            {Array.from({ length: 4 }, (_, i) => (
              <Skeleton key={i} className="h-[68px] flex-1" />
            ))}
          </div>
          <Skeleton className="h-[192px]" />
          <Skeleton className="h-[128px]" />
        </div>
      </div>
    </LoadingRegion>
  );
}

export function EmptyState({
  icon,
  title,
  help,
  action,
  compact,
  dashed,
}: {
  icon?: ReactNode;
  title: string;
  help?: string;
  action?: ReactNode;
  compact?: boolean;
  dashed?: boolean;
}) {
  if (compact) return <p className="text-[12px] text-ink-muted">{title}</p>;
  return (
    <div className={cn('flex flex-col items-center gap-2 p-8 text-center', dashed && 'rounded-panel border border-dashed border-border')}>
      {icon && <span className="flex size-10 items-center justify-center rounded-full bg-canvas-muted text-qx-navy">{icon}</span>}
      <p className="text-body font-semibold text-qx-navy">{title}</p>
      {help && <p className="text-body-sm text-ink-muted">{help}</p>}
      {action}
    </div>
  );
}

type AlertTone = 'error' | 'warning' | 'info' | 'success';
const ALERT: Record<AlertTone, string> = {
  error: 'bg-rose-50 text-qx-ink-error border-rose-200',
  warning: 'bg-amber-50 text-qx-ink-warning border-amber-200',
  info: 'bg-sky-50 text-qx-ink-info border-sky-200',
  success: 'bg-emerald-50 text-qx-ink-success border-emerald-200',
};

export interface InlineAlertProps {
  message?: string | null;
  tone?: AlertTone;
  compact?: boolean;
  onDismiss?: () => void;
  action?: { label: string; onClick: () => void };
}

function AlertIcon({ tone, size }: { tone: AlertTone; size: number }) {
  const mark =
    tone === 'success' ? (
      <path d="M6.5 10.2l2.4 2.4 4.6-5" fill="none" stroke="currentColor" strokeWidth="1.8" />
    ) : tone === 'info' ? (
      <path d="M10 9v5M10 6.2v.1" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" />
    ) : (
      <path d="M10 5.8v5M10 13.8v.1" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" />
    );
  return (
    <svg width={size} height={size} viewBox="0 0 20 20" aria-hidden="true" className="shrink-0">
      <circle cx="10" cy="10" r="8.2" fill="none" stroke="currentColor" strokeWidth="1.6" />
      {mark}
    </svg>
  );
}

export function InlineAlert({ message, tone = 'error', compact, onDismiss, action }: InlineAlertProps) {
  if (!message) return null;
  return (
    <div
      role={tone === 'error' || tone === 'warning' ? 'alert' : 'status'}
      className={cn('flex items-start gap-2 rounded-panel border px-3 py-2', ALERT[tone], compact ? 'text-[12px]' : 'text-body')}
    >
      <AlertIcon tone={tone} size={compact ? 16 : 20} />
      <span className="flex-1">
        {message}
        {action && (
          <button type="button" className="ml-2 font-semibold underline" onClick={action.onClick}>
            {action.label} →
          </button>
        )}
      </span>
      {onDismiss && (
        <button type="button" aria-label="Dismiss" onClick={onDismiss}>
          <CloseIcon />
        </button>
      )}
    </div>
  );
}

export function useInlineAlert(format?: (text: string) => string) {
  const [state, setState] = useState<{ message: string; tone: AlertTone; action?: InlineAlertProps['action'] } | null>(null);
  const show = useCallback(
    (what: unknown, tone: AlertTone = 'error', action?: InlineAlertProps['action']) => {
      const text = typeof what === 'string' ? what : describeError(what).message;
      setState({ message: format ? format(text) : text, tone, action });
    },
    [format],
  );
  const clear = useCallback(() => setState(null), []);
  return {
    show,
    clear,
    props: { message: state?.message, tone: state?.tone, action: state?.action, onDismiss: clear } as InlineAlertProps,
  };
}

export interface ProgressPart {
  id: string;
  label: string;
  value: number;
  text?: string;
  tone: 'success' | 'brand' | 'info' | 'warning' | 'danger' | 'neutral';
}
const PART_BG: Record<ProgressPart['tone'], string> = {
  success: 'bg-qx-green',
  brand: 'bg-qx-navy',
  info: 'bg-qx-info',
  warning: 'bg-qx-warning',
  danger: 'bg-qx-error',
  neutral: 'bg-slate-300',
};

export function ProgressBar({ label, parts, aside }: { label: string; parts: ProgressPart[]; aside?: ReactNode }) {
  const total = parts.reduce((s, p) => s + p.value, 0);
  const spoken = `${label}: ${parts.map((p) => `${p.label} ${p.text ?? p.value}`).join(', ')}`;
  return (
    <div>
      <div role="img" aria-label={spoken} className="flex h-3 overflow-hidden rounded-control border-[1.5px] border-qx-navy">
        {parts
          .filter((p) => p.value > 0)
          .map((p) => (
            <span key={p.id} data-part={p.id} className={PART_BG[p.tone]} style={{ width: `${(p.value / total) * 100}%` }} />
          ))}
      </div>
      <ul className="mt-1 flex flex-wrap items-center gap-3 text-[12px] text-qx-text-2">
        {parts.map((p) => (
          <li key={p.id} className="flex items-center gap-1">
            <span className={cn('size-2.5', PART_BG[p.tone])} />
            {p.label} {p.text ?? p.value}
          </li>
        ))}
        {aside && <li className="ml-auto">{aside}</li>}
      </ul>
    </div>
  );
}

export function StatCard({
  label,
  value,
  caption,
  tone = 'neutral',
  onClick,
  title,
}: {
  label: string;
  value: ReactNode;
  caption?: ReactNode;
  tone?: 'neutral' | 'success' | 'warning' | 'danger' | 'info';
  onClick?: () => void;
  /** The card's tooltip: what its figure counts. */
  title?: string;
}) {
  const edge = {
    neutral: 'border-l-transparent',
    success: 'border-l-qx-green',
    warning: 'border-l-qx-warning',
    danger: 'border-l-qx-error',
    info: 'border-l-qx-info',
  }[tone];
  const body = (
    <>
      <span className="line-clamp-2 text-[12px] text-ink-muted">{label}</span>
      <span className="text-title-lg font-bold text-qx-navy">{value}</span>
      {caption && <span className="text-[12px] text-ink-dim">{caption}</span>}
    </>
  );
  const cls = cn('flex flex-col gap-1 rounded-panel border border-border border-l-[3px] bg-white p-3 text-left', edge);
  return onClick ? (
    <button type="button" className={cls} onClick={onClick} title={title}>
      {body}
    </button>
  ) : (
    <div className={cls} title={title}>
      {body}
    </div>
  );
}

/** Splits a name for middle truncation, keeping its tail (extension plus `keep` characters). */
export function splitForMiddle(text: string, keep = 8): { head: string; tail: string } {
  const ext = /\.[A-Za-z0-9]{1,6}$/.exec(text)?.[0] ?? '';
  const tailLen = Math.min(ext.length + keep, Math.floor(text.length / 2));
  if (text.length < 2 || tailLen <= 0) return { head: text, tail: '' };
  return { head: text.slice(0, text.length - tailLen), tail: text.slice(text.length - tailLen) };
}

export function TruncatedText({
  text,
  mode = 'end',
  keep = 8,
  className,
}: {
  text: string;
  mode?: 'end' | 'middle';
  keep?: number;
  className?: string;
}) {
  if (mode === 'end') {
    return (
      <span title={text} className={cn('block truncate', className)}>
        {text}
      </span>
    );
  }
  const { head, tail } = splitForMiddle(text, keep);
  return (
    <span role="group" title={text} aria-label={text} className={cn('flex min-w-0', className)}>
      <span className="truncate" aria-hidden="true">
        {head}
      </span>
      <span className="shrink-0" aria-hidden="true">
        {tail}
      </span>
    </span>
  );
}

/** A record sheet's failed read: names the record, says what may have happened, the reason when
 *  there is one, and offers Try again. */
export function RecordLoadFailed({ noun, detail, onRetry }: { noun: string; detail?: ReactNode; onRetry: () => void }) {
  return (
    <div role="alert" className="space-y-1 text-body-sm">
      <p className="font-semibold">This {noun} couldn’t be loaded</p>
      {detail && <p className="text-ink-muted">{detail}</p>}
      <p>It may have been deleted, or the connection dropped.</p>
      <Button size="sm" variant="secondary" onClick={onRetry}>
        Try again
      </Button>
    </div>
  );
}
