// The loading-time policy and the placeholders of the web screens.
import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { Box, Button } from '@mui/material';

export const LOADING_TIMING = { delayMs: 160, minVisibleMs: 360, revealMs: 220, slowMs: 6000, stalledMs: 20000 } as const;
export type LoadingPhase = 'idle' | 'waiting' | 'shown' | 'slow' | 'stalled';
export const FEEDBACK_EASING = 'cubic-bezier(0.22, 1, 0.36, 1)';

export const isPlaceholderVisible = (p: LoadingPhase) => p === 'shown' || p === 'slow' || p === 'stalled';

/** The phase of a wait: nothing for a short one, then a placeholder that stays a minimum time. */
export function useLoadingPhase(loading: boolean, options: { immediate?: boolean } = {}): LoadingPhase {
  const { immediate = false } = options;
  const [phase, setPhase] = useState<LoadingPhase>(loading ? (immediate ? 'shown' : 'waiting') : 'idle');
  const shownAt = useRef<number | null>(loading && immediate ? Date.now() : null);
  const startedAt = useRef<number | null>(loading ? Date.now() : null);

  useEffect(() => {
    const timers: ReturnType<typeof setTimeout>[] = [];
    const at = (ms: number, fn: () => void) => timers.push(setTimeout(fn, Math.max(0, ms)));
    if (loading) {
      const start = startedAt.current ?? Date.now();
      startedAt.current = start;
      const elapsed = Date.now() - start;
      const show = () => {
        if (shownAt.current === null) shownAt.current = Date.now();
        setPhase((p) => (p === 'waiting' || p === 'idle' ? 'shown' : p));
      };
      if (immediate || elapsed >= LOADING_TIMING.delayMs) show();
      else {
        setPhase('waiting');
        at(LOADING_TIMING.delayMs - elapsed, show);
      }
      at(LOADING_TIMING.slowMs - elapsed, () => setPhase('slow'));
      at(LOADING_TIMING.stalledMs - elapsed, () => setPhase('stalled'));
    } else {
      startedAt.current = null;
      if (shownAt.current === null) setPhase('idle');
      else {
        const left = shownAt.current + LOADING_TIMING.minVisibleMs - Date.now();
        const done = () => {
          shownAt.current = null;
          setPhase('idle');
        };
        if (left <= 0) done();
        else at(left, done);
      }
    }
    return () => timers.forEach(clearTimeout);
  }, [loading, immediate]);
  return phase;
}

export const BONE = {
  base: '#ECEEF4',
  crest: '#F8F9FC',
  darkBase: 'rgba(255,255,255,0.14)',
  darkCrest: 'rgba(255,255,255,0.30)',
  bandWidth: '16vw',
  sweepMs: 2200,
  radius: 2,
  textRatio: 0.62,
} as const;

export const BONE_KEYFRAMES = {
  '@keyframes qx-bone-sweep': {
    '0%': { backgroundPosition: '-50vw 0' },
    '50%, 100%': { backgroundPosition: '150vw 0' },
  },
  '.qx-bone': {
    backgroundColor: BONE.base,
    backgroundImage: `linear-gradient(90deg, transparent 0, ${BONE.crest} 8vw, transparent ${BONE.bandWidth})`,
    backgroundSize: `${BONE.bandWidth} 100%`,
    backgroundRepeat: 'no-repeat',
    backgroundAttachment: 'fixed',
    animation: `qx-bone-sweep ${BONE.sweepMs}ms linear infinite`,
    borderRadius: BONE.radius,
  },
  '@media (prefers-reduced-motion: reduce)': { '.qx-bone': { animation: 'none', backgroundImage: 'none' } },
};

/** Rewinds every bone's sweep to the document's time origin, so all sweep in one phase. */
export function installBoneSync(): () => void {
  const onStart = (e: AnimationEvent) => {
    if (e.animationName !== 'qx-bone-sweep') return;
    const el = e.target as Element;
    for (const a of el.getAnimations?.() ?? []) {
      if ((a as CSSAnimation).animationName === 'qx-bone-sweep') a.startTime = 0;
    }
  };
  document.addEventListener('animationstart', onStart);
  return () => document.removeEventListener('animationstart', onStart);
}

type BoneShape = 'text' | 'title' | 'money' | 'pill' | 'button' | 'circle' | 'block';
export function Bone({
  shape = 'text',
  lines = 1,
  width,
  height,
}: {
  shape?: BoneShape;
  lines?: number;
  width?: number | string;
  height?: number;
}) {
  const dims: Record<BoneShape, { w: number | string; h: number; r?: number | string }> = {
    text: { w: '100%', h: Math.round(20 * BONE.textRatio) },
    title: { w: '60%', h: 18 },
    money: { w: 80, h: 14 },
    pill: { w: 64, h: 22, r: 999 },
    button: { w: 96, h: 36 },
    circle: { w: 32, h: 32, r: '50%' },
    block: { w: '100%', h: 80 },
  };
  const d = dims[shape];
  const one = (i: number) => (
    <Box
      key={i}
      component="span"
      className="qx-bone"
      aria-hidden="true"
      sx={{
        display: 'block',
        width: lines > 1 && i === lines - 1 ? '60%' : (width ?? d.w),
        height: height ?? d.h,
        borderRadius: d.r,
        ml: shape === 'money' ? 'auto' : undefined,
        mb: lines > 1 ? 0.75 : 0,
      }}
    />
  );
  return <>{Array.from({ length: lines }, (_, i) => one(i))}</>;
}

export const SLOW_TEXT = 'Still working on it…';
export const STALLED_TEXT = 'This is taking longer than it should.';

/** The product mark (our own drawing): a ring with a tail that turns. */
export function BrandMark({ size = 44 }: { size?: number }) {
  return (
    <Box
      component="svg"
      width={size}
      height={size}
      viewBox="0 0 44 44"
      role="img"
      aria-hidden="true"
      sx={{ '@media (prefers-reduced-motion: reduce)': { '& *': { animation: 'none !important' } } }}
    >
      <circle cx="22" cy="22" r="14" fill="none" stroke="#19275F" strokeWidth="5" />
      <path d="M30 30l8 8" stroke="#fb782b" strokeWidth="5" strokeLinecap="round" />
      <circle cx="22" cy="8" r="3" fill="#fb782b" style={{ transformOrigin: '22px 22px', animation: 'qx-spin 3200ms linear infinite' }} />
    </Box>
  );
}

export function BrandLoader({
  variant = 'section',
  label,
  progress,
  loading = true,
  floor = 150,
}: {
  variant?: 'screen' | 'section' | 'inline';
  label?: string;
  progress?: number;
  loading?: boolean;
  floor?: number;
}) {
  const phase = useLoadingPhase(loading, { immediate: variant === 'screen' });
  if (!isPlaceholderVisible(phase)) return null;
  const words = phase === 'stalled' ? STALLED_TEXT : phase === 'slow' ? SLOW_TEXT : label;
  const bar = variant === 'screen' || progress !== undefined;
  return (
    <Box
      role="status"
      sx={{
        display: 'flex',
        flexDirection: variant === 'inline' ? 'row' : 'column',
        alignItems: 'center',
        justifyContent: 'center',
        gap: 1.5,
        minHeight: variant === 'section' ? floor : variant === 'screen' ? '100vh' : undefined,
      }}
    >
      <BrandMark size={variant === 'screen' ? 64 : variant === 'section' ? 44 : 18} />
      {bar && variant !== 'inline' && (
        <Box sx={{ width: 120, height: 2, bgcolor: '#ECEEF4', overflow: 'hidden' }}>
          <Box
            data-hairline={progress !== undefined ? 'determinate' : 'travelling'}
            sx={{
              height: '100%',
              bgcolor: '#19275F',
              width: progress !== undefined ? `${Math.round(Math.min(1, Math.max(0, progress)) * 100)}%` : '30%',
              transition: `width ${LOADING_TIMING.revealMs}ms ${FEEDBACK_EASING}`,
              // Without a figure the hairline travels across; reduced motion leaves it resting.
              animation: progress !== undefined ? 'none' : `qx-hairline 1400ms ${FEEDBACK_EASING} infinite`,
              '@keyframes qx-hairline': { from: { transform: 'translateX(-100%)' }, to: { transform: 'translateX(340%)' } },
              '@media (prefers-reduced-motion: reduce)': { animation: 'none' },
            }}
          />
        </Box>
      )}
      {words && (
        <Box component="span" sx={{ fontSize: 13, color: '#4A4A4A' }}>
          {words}
        </Box>
      )}
      {phase === 'stalled' && (
        <Button size="small" variant="outlined" color="secondary" onClick={() => window.location.reload()}>
          Reload
        </Button>
      )}
    </Box>
  );
}

export const STATE_COPY = {
  error: { title: 'We couldn’t load this', description: 'Something went wrong on our side. Try again in a moment.' },
  offline: { title: 'You’re offline', description: 'Check your connection. This will load as soon as you’re back online.' },
  'not-found': { title: 'We couldn’t find that', description: 'It may have been moved or deleted, or the link may be mistyped.' },
  denied: { title: 'You don’t have access to this page', description: '' },
} as const;
export type StateKind = keyof typeof STATE_COPY;

const STATE_SIZE = {
  page: { scene: 232, text: 13, width: 480, minHeight: 'calc(100vh - 220px)' },
  panel: { scene: 184, text: 12.5, width: 440, minHeight: 300 },
  compact: { scene: 148, text: 15, width: 360, minHeight: undefined },
} as const;

function Scene({ kind, width }: { kind: StateKind; width: number }) {
  const tone = kind === 'error' ? '#df2f4a' : kind === 'denied' ? '#ed6c02' : '#19275F';
  return (
    <svg width={width} height={width * 0.7} viewBox="0 0 200 140" aria-hidden="true">
      <defs>
        <pattern id="qx-dots" width="10" height="10" patternUnits="userSpaceOnUse">
          <circle cx="1" cy="1" r="1" fill="#D8DEF0" />
        </pattern>
      </defs>
      <rect width="200" height="140" fill="url(#qx-dots)" />
      <rect x="60" y="30" width="80" height="80" rx="4" fill="#fff" stroke="#D8DEF0" />
      <rect x="72" y="46" width="56" height="6" rx="2" fill="#ECEEF4" />
      <rect x="72" y="60" width="40" height="6" rx="2" fill="#ECEEF4" />
      <circle cx="130" cy="100" r="16" fill={tone} />
      <path
        d="M124 100h12M130 94v12"
        stroke="#fff"
        strokeWidth="3"
        strokeLinecap="round"
        transform={kind === 'error' ? 'rotate(45 130 100)' : undefined}
      />
    </svg>
  );
}

export function StateView({
  kind,
  title,
  description,
  size = 'panel',
  primary,
  secondary,
}: {
  kind: StateKind;
  title?: string;
  description?: ReactNode;
  size?: keyof typeof STATE_SIZE;
  primary?: { label: string; onClick: () => void; ariaLabel?: string };
  secondary?: { label: string; onClick: () => void };
}) {
  const s = STATE_SIZE[size];
  return (
    <Box
      sx={{
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        textAlign: 'center',
        gap: 1,
        mx: 'auto',
        maxWidth: s.width,
        minHeight: s.minHeight,
      }}
    >
      <Scene kind={kind} width={s.scene} />
      <Box component="h2" sx={{ m: 0, fontSize: size === 'compact' ? 15 : 16, fontWeight: 700, color: '#19275F' }}>
        {title ?? STATE_COPY[kind].title}
      </Box>
      <Box component="p" sx={{ m: 0, fontSize: s.text, color: '#4A4A4A' }}>
        {description ?? STATE_COPY[kind].description}
      </Box>
      <Box sx={{ display: 'flex', gap: 1, mt: 1 }}>
        {primary && (
          <Button variant="contained" color="secondary" size="small" aria-label={primary.ariaLabel} onClick={primary.onClick}>
            {primary.label}
          </Button>
        )}
        {secondary && (
          <Button variant="outlined" color="secondary" size="small" onClick={secondary.onClick}>
            {secondary.label}
          </Button>
        )}
      </Box>
    </Box>
  );
}

export function LoadErrorState({
  what,
  title,
  error,
  onRetry,
  retryLabel,
  compact,
}: {
  what?: string;
  title?: string;
  error?: unknown;
  onRetry?: () => void;
  retryLabel?: string;
  compact?: boolean;
}) {
  const offline = typeof navigator !== 'undefined' && navigator.onLine === false;
  const heading = offline ? "You're offline" : (title ?? `Couldn't load ${what ?? 'this'}`);
  const description = offline
    ? STATE_COPY.offline.description
    : error instanceof Error && error.message
      ? error.message
      : STATE_COPY.error.description;
  const retry = onRetry ? { label: 'Retry', onClick: onRetry, ariaLabel: retryLabel } : undefined;
  if (compact) {
    return (
      <Box role="alert" sx={{ p: 1.5, border: '1px solid #f5c2cb', bgcolor: '#fff1f2', borderRadius: '2px', fontSize: 12 }}>
        <strong>{heading}</strong> {description}{' '}
        {retry && (
          <Button size="small" onClick={retry.onClick} aria-label={retry.ariaLabel}>
            Retry
          </Button>
        )}
      </Box>
    );
  }
  return <StateView kind={offline ? 'offline' : 'error'} title={heading} description={description} primary={retry} />;
}

interface LoadingScopeValue {
  loading: boolean;
  /** The placeholder may show: the delay is up (or the scope was asked to show at once). */
  visible: boolean;
}
const LoadingScopeContext = createContext<LoadingScopeValue>({ loading: false, visible: false });

// Inside a loading scope the controls keep their boxes but wear the bone surface, hidden until
// the delay is up, so the real layout is its own skeleton.
const CONTROL_BONES = [
  '.MuiInputBase-root',
  '.MuiSelect-select',
  '.MuiChip-root',
  '.MuiSwitch-root',
  '.MuiButton-root',
  '.MuiToggleButton-root',
  'input',
  'select',
  'button',
].join(', ');

/** A region drawn in its real layout while it loads: only the values inside `Datum` and the
 *  controls become bones. */
export function LoadingScope({ loading, immediate, children }: { loading: boolean; immediate?: boolean; children: ReactNode }) {
  const phase = useLoadingPhase(loading, { immediate });
  const visible = isPlaceholderVisible(phase);
  const busy = loading || visible;
  return (
    <LoadingScopeContext.Provider value={{ loading: busy, visible }}>
      <Box
        aria-busy={busy || undefined}
        data-loading-scope={busy ? (visible ? 'shown' : 'waiting') : undefined}
        sx={
          busy
            ? {
                [`& :is(${CONTROL_BONES})`]: {
                  color: 'transparent !important',
                  borderColor: 'transparent !important',
                  backgroundColor: `${BONE.base} !important`,
                  boxShadow: 'none !important',
                  pointerEvents: 'none',
                  visibility: visible ? 'visible' : 'hidden',
                },
                [`& :is(${CONTROL_BONES}) *`]: { visibility: 'hidden' },
              }
            : undefined
        }
      >
        {children}
      </Box>
    </LoadingScopeContext.Provider>
  );
}

/** The surrounding loading scope: whether it loads, and whether its placeholders may show yet. */
export function useLoadingScope(): LoadingScopeValue {
  return useContext(LoadingScopeContext);
}

/** Whether the surrounding loading scope is loading (false outside any scope). */
export function useLoading(): boolean {
  return useContext(LoadingScopeContext).loading;
}

/** A value that is a bone while its scope loads; invisible until the delay is up. */
export function Datum({ children, shape = 'text', width }: { children: ReactNode; shape?: BoneShape; width?: number | string }) {
  const { loading, visible } = useContext(LoadingScopeContext);
  if (!loading) return <>{children}</>;
  return (
    <Box component="span" sx={{ display: 'block' }} style={{ visibility: visible ? 'visible' : 'hidden' }}>
      <Bone shape={shape} width={width} />
    </Box>
  );
}
