import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from 'react';
import { cn } from '../lib/cn';
import { HintTip } from './hints';

type Variant = 'primary' | 'secondary' | 'ghost' | 'danger' | 'dangerGhost' | 'accent';

const VARIANT: Record<Variant, string> = {
  primary: 'bg-qx-navy text-white hover:bg-qx-rail',
  secondary: 'border border-qx-navy text-qx-navy bg-white hover:bg-canvas-muted',
  ghost: 'text-qx-navy hover:bg-canvas-muted',
  danger: 'bg-qx-error text-white hover:opacity-90',
  dangerGhost: 'text-qx-error hover:bg-red-50',
  accent: 'bg-qx-orange text-qx-navy hover:bg-qx-orange-light',
};

export function Spinner({ size = 'md', label, className }: { size?: 'sm' | 'md' | 'lg'; label?: string; className?: string }) {
  const px = { sm: 14, md: 16, lg: 24 }[size];
  return (
    <span
      role={label ? 'status' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
      className={cn('inline-flex', className)}
    >
      <svg className="qx-spinner" width={px} height={px} viewBox="0 0 16 16" fill="none">
        <circle cx="8" cy="8" r="6.5" stroke="currentColor" strokeOpacity="0.25" strokeWidth="2" />
        <path d="M14.5 8A6.5 6.5 0 0 0 8 1.5" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
      </svg>
    </span>
  );
}

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: Variant;
  size?: 'sm' | 'md';
  loading?: boolean;
  fullWidth?: boolean;
  icon?: ReactNode;
  /** Why a disabled button is off. The button then stays reachable by Tab (marked aria-disabled,
   *  every press refused) and says this in the hint tooltip on hover and on keyboard focus.
   *  Give it (empty when there is nothing to say) on every render of a button that turns off. */
  offHint?: string;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = 'primary', size = 'md', loading, fullWidth, icon, className, children, disabled, type = 'button', offHint, onClick, ...rest },
  ref,
) {
  const soft = Boolean(disabled && offHint && !loading);
  const button = (
    <button
      ref={ref}
      type={type}
      disabled={soft ? undefined : disabled || loading}
      aria-disabled={soft || undefined}
      aria-description={soft ? offHint : undefined}
      className={cn(
        'inline-flex items-center justify-center gap-1.5 rounded-control font-semibold whitespace-nowrap disabled:opacity-50 disabled:cursor-not-allowed aria-disabled:opacity-50 aria-disabled:cursor-not-allowed focus-visible:outline-2 focus-visible:outline-qx-navy',
        size === 'sm' ? 'h-[30px] px-[10px] text-[12px]' : 'h-9 px-[14px] text-[13px]',
        VARIANT[variant],
        fullWidth && 'w-full',
        className,
      )}
      onClick={
        soft
          ? (e) => {
              e.preventDefault();
              e.stopPropagation();
            }
          : onClick
      }
      {...rest}
    >
      {loading ? <Spinner size={size === 'sm' ? 'sm' : 'md'} /> : icon}
      {children}
    </button>
  );
  // The wrapper stays while the prop is given, so the button keeps its focus as it turns on and off.
  return offHint === undefined ? button : <HintTip hint={soft ? offHint : null}>{button}</HintTip>;
});

export interface IconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  'aria-label': string;
  size?: 'xs' | 'sm' | 'md';
  variant?: Exclude<Variant, 'accent'>;
}

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { size = 'sm', variant = 'ghost', className, title, type = 'button', ...rest },
  ref,
) {
  const px = { xs: 24, sm: 30, md: 36 }[size];
  return (
    <button
      ref={ref}
      type={type}
      title={title ?? rest['aria-label']}
      style={{ width: px, height: px }}
      className={cn('inline-flex items-center justify-center rounded-control', VARIANT[variant], className)}
      {...rest}
    />
  );
});

type Tone = 'neutral' | 'info' | 'success' | 'warning' | 'danger' | 'error' | 'brand' | 'navy';
const TONE: Record<string, { soft: string; solid: string; outline: string; dot: string }> = {
  neutral: {
    soft: 'bg-slate-100 text-qx-ink-neutral ring-slate-200',
    solid: 'bg-qx-ink-neutral text-white',
    outline: 'border-slate-300 text-qx-ink-neutral',
    dot: 'bg-qx-ink-neutral',
  },
  info: {
    soft: 'bg-sky-50 text-qx-ink-info ring-sky-200',
    solid: 'bg-qx-info text-white',
    outline: 'border-sky-300 text-qx-ink-info',
    dot: 'bg-qx-info',
  },
  success: {
    soft: 'bg-emerald-50 text-qx-ink-success ring-emerald-200',
    solid: 'bg-qx-green text-white',
    outline: 'border-emerald-300 text-qx-ink-success',
    dot: 'bg-qx-success',
  },
  warning: {
    soft: 'bg-amber-50 text-qx-ink-warning ring-amber-200',
    solid: 'bg-qx-warning text-white',
    outline: 'border-amber-300 text-qx-ink-warning',
    dot: 'bg-qx-warning',
  },
  danger: {
    soft: 'bg-rose-50 text-qx-ink-error ring-rose-200',
    solid: 'bg-qx-error text-white',
    outline: 'border-rose-300 text-qx-ink-error',
    dot: 'bg-qx-error',
  },
  brand: {
    soft: 'bg-canvas-muted text-qx-navy ring-border',
    solid: 'bg-qx-navy text-white',
    outline: 'border-qx-navy text-qx-navy',
    dot: 'bg-qx-navy',
  },
};

export function Badge({
  tone = 'neutral',
  variant = 'soft',
  size = 'sm',
  dot,
  icon,
  children,
  className,
}: {
  tone?: Tone;
  variant?: 'soft' | 'solid' | 'outline';
  size?: 'xs' | 'sm' | 'md';
  dot?: boolean;
  icon?: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  const t = TONE[tone === 'error' ? 'danger' : tone === 'navy' ? 'brand' : tone];
  return (
    <span
      className={cn(
        'inline-flex max-w-full items-center gap-1 rounded-full px-2 font-semibold text-[11px]',
        { xs: 'h-[18px]', sm: 'h-[22px]', md: 'h-6 text-[12px]' }[size],
        variant === 'soft' && `ring-1 ring-inset ${t.soft}`,
        variant === 'solid' && t.solid,
        variant === 'outline' && `border ${t.outline}`,
        className,
      )}
    >
      {dot ? <span className={cn('size-1.5 rounded-full', variant === 'solid' ? 'bg-white/80' : t.dot)} /> : icon}
      <span className="truncate">{children}</span>
    </span>
  );
}

export function Kbd({ tone = 'light', children }: { tone?: 'light' | 'onNavy'; children: ReactNode }) {
  return (
    <kbd
      className={cn(
        'rounded-control px-1 text-[11px] font-bold',
        tone === 'light' ? 'bg-slate-100 text-ink-muted border border-border' : 'bg-white/15 text-white',
      )}
    >
      {children}
    </kbd>
  );
}

export function Chip({ tone = 'ai', children, onClick }: { tone?: 'ai' | 'done'; children: ReactNode; onClick?: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={cn(
        'min-h-7 rounded-full border px-3 text-[12px] font-semibold text-left',
        tone === 'ai' ? 'border-[#CDBFF0] bg-[#FBF9FF] text-[#5b3fb0]' : 'border-emerald-200 bg-emerald-50 text-qx-ink-success',
      )}
    >
      {children}
    </button>
  );
}
