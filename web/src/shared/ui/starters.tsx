// Module starters: what a module shows before the company has any record in it.
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { Box, Button, Link } from '@mui/material';
import { HELP_CENTRE_URL } from '../config/settings';
import { visuallyHidden } from '../config/theme';
import { openExternal, WEB_APP_URL } from '../lib/links';
import { Bone, useLoadingScope } from './loading';

export interface StarterLink {
  to?: string;
  href?: string;
  onClick?: () => void;
  disabled?: boolean;
  tourTarget?: string;
}
export interface StarterAction extends StarterLink {
  label: string;
  icon?: ReactNode;
}
export interface StarterOption {
  key: string;
  title: string;
  description: ReactNode;
  illustration?: ReactNode;
  link: StarterLink;
}
export type ChecklistState = 'done' | 'current' | 'attention' | 'todo' | 'locked';
export interface ChecklistStep {
  key: string;
  title: string;
  state: ChecklistState;
  meta?: string;
  action?: StarterAction;
}
export type ModuleSceneName = 'integrations' | 'gst' | 'bank-reconciliation' | 'purchase-orders' | 'practice' | 'other';

/** The in-app paths the app can follow itself; the workspace registers them (the kit knows no views). */
export interface DesktopPaths {
  has(path: string): boolean;
  open(path: string): void;
}
let desktopPaths: DesktopPaths | null = null;
export function setDesktopPaths(paths: DesktopPaths | null): void {
  desktopPaths = paths;
}

export function helpCentreSection(section: string): string {
  return `${HELP_CENTRE_URL}/${encodeURIComponent(section)}`;
}

export function openStarterHref(href: string): void {
  try {
    openExternal(new URL(href, `${WEB_APP_URL}/`).toString());
  } catch {
    // best-effort
  }
}

/** How an action is followed here: an outside page, a desktop page, a callback, or nothing. */
export function resolveStarterLink(link: StarterLink): { kind: 'href' | 'view' | 'click' | 'none'; run?: () => void } {
  if (link.href) return { kind: 'href', run: () => openStarterHref(link.href!) };
  if (link.to) {
    const path = link.to.split('?')[0];
    const paths = desktopPaths;
    if (paths?.has(path)) return { kind: 'view', run: () => paths.open(path) };
    if (!link.onClick) return { kind: 'none' };
  }
  if (link.onClick) return { kind: 'click', run: link.onClick };
  return { kind: 'none' };
}

const reduced = () => typeof window !== 'undefined' && window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;

export function ModuleScene({ name, width = 216 }: { name: ModuleSceneName; width?: number }) {
  if (name === 'other') return null;
  const still = reduced();
  const accent = {
    integrations: '#0288d1',
    gst: '#fb782b',
    'bank-reconciliation': '#02754A',
    'purchase-orders': '#19275F',
    practice: '#5b3fb0',
  }[name];
  return (
    <Box
      component="svg"
      width={width}
      height={width * 0.7}
      viewBox="0 0 200 140"
      aria-hidden="true"
      data-scene={name}
      data-still={still ? '' : undefined}
      sx={{
        '& .qx-float': { animation: still ? 'none' : 'qx-float 4s ease-in-out infinite' },
        '@keyframes qx-float': { '50%': { transform: 'translateY(-3px)' } },
      }}
    >
      <defs>
        <pattern id={`dots-${name}`} width="10" height="10" patternUnits="userSpaceOnUse">
          <circle cx="1" cy="1" r="1" fill="#D8DEF0" />
        </pattern>
        <radialGradient id={`glow-${name}`}>
          <stop offset="0" stopColor={accent} stopOpacity="0.18" />
          <stop offset="1" stopColor={accent} stopOpacity="0" />
        </radialGradient>
      </defs>
      <rect width="200" height="140" fill={`url(#dots-${name})`} />
      <circle cx="100" cy="70" r="60" fill={`url(#glow-${name})`} />
      <g className="qx-float">
        <rect x="58" y="26" width="84" height="92" rx="4" fill="#fff" stroke="#D8DEF0" />
        <rect x="70" y="40" width="48" height="6" rx="2" fill={accent} opacity="0.8" />
        <rect x="70" y="54" width="60" height="5" rx="2" fill="#ECEEF4" />
        <rect x="70" y="65" width="52" height="5" rx="2" fill="#ECEEF4" />
        <rect x="70" y="76" width="56" height="5" rx="2" fill="#ECEEF4" />
        <circle cx="136" cy="104" r="14" fill={accent} />
        <path d="M130 104l4 4 8-8" stroke="#fff" strokeWidth="3" fill="none" strokeLinecap="round" />
      </g>
    </Box>
  );
}

/** Draws its child at its own size, scaled down (never up) to the given width. */
export function ScaleToFit({
  width,
  naturalWidth,
  naturalHeight,
  children,
}: {
  width: number;
  naturalWidth: number;
  naturalHeight: number;
  children: ReactNode;
}) {
  const s = Math.min(1, width / naturalWidth);
  return (
    <Box sx={{ width: naturalWidth * s, height: naturalHeight * s, overflow: 'hidden' }}>
      <Box sx={{ width: naturalWidth, transform: `scale(${s})`, transformOrigin: 'top left' }}>{children}</Box>
    </Box>
  );
}

function ActionButton({
  action,
  variant,
  announced,
}: {
  action: StarterAction;
  variant: 'contained' | 'outlined';
  announced: { done: boolean };
}) {
  const r = resolveStarterLink(action);
  const sayNewTab = r.kind === 'href' && !announced.done;
  if (sayNewTab) announced.done = true;
  return (
    <Button variant={variant} color="secondary" disabled={action.disabled || r.kind === 'none'} onClick={r.run} startIcon={action.icon}>
      {action.label}
      {sayNewTab && (
        <Box component="span" sx={visuallyHidden}>
          Opens in a new tab
        </Box>
      )}
    </Button>
  );
}

function OptionCard({ option, index, announced }: { option: StarterOption; index: number; announced: { done: boolean } }) {
  const r = resolveStarterLink(option.link);
  const disabled = option.link.disabled || r.kind === 'none';
  const sayNewTab = r.kind === 'href' && !announced.done;
  if (sayNewTab) announced.done = true;
  return (
    <Box
      component="li"
      sx={{
        position: 'relative',
        listStyle: 'none',
        border: '1px solid #D2D5DA',
        borderRadius: '4px',
        bgcolor: '#fff',
        opacity: disabled ? 0.6 : 1,
      }}
      data-index={index}
    >
      <Box sx={{ height: 208, bgcolor: '#F5F7FF', display: 'grid', placeItems: 'center' }}>{option.illustration}</Box>
      <Box sx={{ p: 2 }}>
        <Link
          component="button"
          type="button"
          disabled={disabled}
          aria-disabled={disabled || undefined}
          onClick={disabled ? undefined : r.run}
          sx={{
            fontSize: 15,
            fontWeight: 700,
            color: '#19275F',
            textAlign: 'left',
            '&::after': { content: '""', position: 'absolute', inset: 0 },
          }}
        >
          {option.title}
          {sayNewTab && (
            <Box component="span" sx={visuallyHidden}>
              Opens in a new tab
            </Box>
          )}
        </Link>
        <Box sx={{ fontSize: 13, color: '#4A4A4A', mt: 0.5 }}>{option.description}</Box>
      </Box>
    </Box>
  );
}

export function StarterOptions({
  options,
  hasPrimary = true,
  announced = { done: false },
}: {
  options: StarterOption[];
  hasPrimary?: boolean;
  announced?: { done: boolean };
}) {
  if (options.length === 0) return null;
  return (
    <Box>
      <Box sx={{ display: 'flex', alignItems: 'center', gap: 2, my: 2, color: '#57657a', fontSize: 12, fontWeight: 600 }}>
        <Box sx={{ flex: 1, height: '1px', bgcolor: '#D8DEF0' }} />
        {hasPrimary ? 'Other ways to get started' : 'Ways to get started'}
        <Box sx={{ flex: 1, height: '1px', bgcolor: '#D8DEF0' }} />
      </Box>
      <Box component="ul" sx={{ p: 0, m: 0, display: 'grid', gap: 2, gridTemplateColumns: 'repeat(auto-fit, minmax(240px, 1fr))' }}>
        {options.map((o, i) => (
          <OptionCard key={o.key} option={o} index={i} announced={announced} />
        ))}
      </Box>
    </Box>
  );
}

export function ModuleStarter({
  scene,
  headline,
  description,
  primary,
  secondary,
  notice,
  options = [],
  flush,
  compact,
}: {
  scene: ModuleSceneName;
  headline: string;
  description?: ReactNode;
  primary?: StarterAction;
  secondary?: StarterAction;
  notice?: ReactNode;
  options?: StarterOption[];
  flush?: boolean;
  compact?: boolean;
}) {
  const announced = { done: false };
  return (
    <Box sx={{ px: flush ? 0 : 3, py: 3, maxWidth: 1100, mx: 'auto' }}>
      <Box sx={{ display: 'flex', flexDirection: 'column', alignItems: 'center', textAlign: 'center', gap: 1 }}>
        <ModuleScene name={scene} width={compact ? 168 : 216} />
        <Box component="h2" sx={{ m: 0, fontSize: 20, fontWeight: 700, color: '#19275F' }}>
          {headline}
        </Box>
        {description && <Box sx={{ fontSize: 14, color: '#4A4A4A', maxWidth: 560 }}>{description}</Box>}
        {(primary || secondary) && (
          <Box sx={{ display: 'flex', gap: 1, mt: 1 }}>
            {primary && <ActionButton action={primary} variant="contained" announced={announced} />}
            {secondary && <ActionButton action={secondary} variant="outlined" announced={announced} />}
          </Box>
        )}
      </Box>
      {notice && <Box sx={{ mt: 2 }}>{notice}</Box>}
      <StarterOptions options={options} hasPrimary={!!primary} announced={announced} />
    </Box>
  );
}

export function ModuleStarterSkeleton({ cards = 3 }: { cards?: number }) {
  return (
    <Box sx={{ p: 3 }} aria-hidden="true">
      <Box sx={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 1 }}>
        <Bone shape="block" width={216} height={151} />
        <Bone shape="title" width={240} />
        <Bone shape="text" lines={2} width={360} />
      </Box>
      <StarterCardsSkeleton cards={cards} />
    </Box>
  );
}

export function StarterCardsSkeleton({ cards = 3 }: { cards?: number }) {
  return (
    <Box sx={{ display: 'grid', gap: 2, mt: 3, gridTemplateColumns: 'repeat(auto-fit, minmax(240px, 1fr))' }}>
      {Array.from({ length: cards }, (_, i) => (
        <Box key={i}>
          <Bone shape="block" height={208} />
          <Box sx={{ mt: 1 }}>
            <Bone shape="title" />
          </Box>
          <Bone shape="text" lines={2} />
        </Box>
      ))}
    </Box>
  );
}

// Each step arrives 380 ms after the hero, then 110 ms after the one before it.
export const STEP_DELAY_MS = 380;
export const STEP_GAP_MS = 110;
const STEP_EASING = 'cubic-bezier(0.22, 1, 0.36, 1)';

export function ChecklistProgress({ steps }: { steps: ChecklistStep[] }) {
  const done = steps.filter((s) => s.state === 'done').length;
  return (
    <Box>
      <Box sx={{ fontSize: 12, fontWeight: 600, color: '#19275F' }}>{`${done} of ${steps.length} done`}</Box>
      <Box sx={{ display: 'flex', gap: 0.5, mt: 0.5 }}>
        {steps.map((s, i) => (
          <Box key={s.key} data-segment={s.state} sx={{ flex: 1, height: 4, borderRadius: 2, bgcolor: '#ECEEF4', overflow: 'hidden' }}>
            {s.state === 'done' && (
              <Box
                sx={{
                  height: '100%',
                  bgcolor: '#02754A',
                  transformOrigin: 'left',
                  animation: reduced() ? 'none' : `qx-fill 420ms ${STEP_EASING} ${STEP_DELAY_MS + STEP_GAP_MS * i}ms both`,
                  '@keyframes qx-fill': { from: { transform: 'scaleX(0)' }, to: { transform: 'scaleX(1)' } },
                }}
              />
            )}
          </Box>
        ))}
      </Box>
    </Box>
  );
}

function BoneSlot({ hidden, children }: { hidden?: boolean; children: ReactNode }) {
  return hidden ? (
    <Box component="span" data-bones-hidden="" style={{ display: 'contents', visibility: 'hidden' }}>
      {children}
    </Box>
  ) : (
    <>{children}</>
  );
}

export function ChecklistSteps({ steps, loading, bonesHidden }: { steps: ChecklistStep[]; loading?: boolean; bonesHidden?: boolean }) {
  const still = reduced();
  // The track runs down through the finished steps to the next one to do.
  const next = steps.findIndex((s) => s.state !== 'done');
  const trackEnd = next < 0 ? steps.length - 1 : next;
  return (
    <Box component="ol" aria-label="Setup steps" sx={{ p: 0, m: 0, display: 'flex', flexDirection: 'column', gap: 1.5 }}>
      {steps.map((s, i) => (
        <Box
          component="li"
          key={s.key}
          data-state={s.state}
          data-delay={still ? undefined : STEP_DELAY_MS + STEP_GAP_MS * i}
          sx={{
            listStyle: 'none',
            display: 'flex',
            alignItems: 'center',
            gap: 1.5,
            position: 'relative',
            animation: still ? 'none' : `qx-step-in 360ms ${STEP_EASING} ${STEP_DELAY_MS + STEP_GAP_MS * i}ms both`,
            '@keyframes qx-step-in': { from: { opacity: 0, transform: 'translateY(8px)' }, to: { opacity: 1, transform: 'none' } },
            // The connector under this step's marker, coloured while it leads to the next step.
            '&::after':
              i < steps.length - 1
                ? {
                    content: '""',
                    position: 'absolute',
                    left: 9,
                    top: 22,
                    width: 2,
                    height: 'calc(100% - 8px)',
                    bgcolor: i < trackEnd ? '#02754A' : '#ECEEF4',
                    transformOrigin: 'top',
                    animation:
                      still || i >= trackEnd ? 'none' : `qx-track 300ms ${STEP_EASING} ${STEP_DELAY_MS + STEP_GAP_MS * (i + 1)}ms both`,
                  }
                : undefined,
            '@keyframes qx-track': { from: { transform: 'scaleY(0)' }, to: { transform: 'scaleY(1)' } },
          }}
        >
          {loading ? (
            <BoneSlot hidden={bonesHidden}>
              <Bone shape="circle" width={20} height={20} />
            </BoneSlot>
          ) : (
            <Box
              data-marker=""
              data-pulse={s.state === 'current' && !still ? '' : undefined}
              sx={{
                width: 20,
                height: 20,
                borderRadius: '50%',
                flexShrink: 0,
                display: 'grid',
                placeItems: 'center',
                fontSize: 11,
                color: '#fff',
                bgcolor: { done: '#02754A', current: '#19275F', attention: '#df2f4a', todo: '#D8DEF0', locked: '#ECEEF4' }[s.state],
                animation: s.state === 'current' && !still ? 'qx-pulse 1.6s ease-in-out infinite' : 'none',
              }}
            >
              {s.state === 'done' ? '✓' : s.state === 'attention' ? '!' : i + 1}
            </Box>
          )}
          <Box
            sx={{
              flex: 1,
              fontSize: 14,
              fontWeight: s.state === 'current' ? 700 : 500,
              color: s.state === 'locked' ? '#57657a' : '#19275F',
            }}
          >
            {loading ? (
              <BoneSlot hidden={bonesHidden}>
                <Bone shape="text" />
              </BoneSlot>
            ) : (
              s.title
            )}
          </Box>
          {loading && (s.meta || s.action) && (
            <BoneSlot hidden={bonesHidden}>
              <Bone shape="button" width={80} height={30} />
            </BoneSlot>
          )}
          {!loading &&
            (s.meta ? (
              <Box sx={{ fontSize: 12, color: '#57657a' }}>{s.meta}</Box>
            ) : (
              s.action && (
                <Button
                  size="small"
                  variant={s.state === 'current' ? 'contained' : 'outlined'}
                  color="secondary"
                  disabled={s.state === 'locked' || s.action.disabled || resolveStarterLink(s.action).kind === 'none'}
                  onClick={resolveStarterLink(s.action).run}
                >
                  {s.action.label}
                </Button>
              )
            ))}
        </Box>
      ))}
    </Box>
  );
}

export function ChecklistAside({ children }: { children: ReactNode }) {
  return <Box sx={{ fontSize: 13, color: '#4A4A4A', borderLeft: '3px solid #EEF1FF', pl: 2 }}>{children}</Box>;
}

export function DueDate({ date }: { date: string }) {
  return (
    <Box component="span" sx={{ fontSize: 12, color: '#a8490a', fontWeight: 600 }}>
      Due {date}
    </Box>
  );
}

export function ChecklistStarter({
  scene,
  headline,
  description,
  steps,
  onClose,
  closeLabel = 'Hide setup',
  loading,
  aside,
}: {
  scene: ModuleSceneName;
  headline: string;
  description?: ReactNode;
  steps: ChecklistStep[];
  onClose?: () => void;
  closeLabel?: string;
  loading?: boolean;
  aside?: ReactNode;
}) {
  const scope = useLoadingScope();
  // Bones the scope asked for stay hidden until its delay is up, like its other placeholders.
  const bonesHidden = loading === undefined && scope.loading && !scope.visible;
  loading ??= scope.loading;
  const ref = useRef<HTMLDivElement>(null);
  const [, setW] = useState(0);
  useLayoutEffect(() => setW(ref.current?.offsetWidth ?? 0), []);
  return (
    <Box
      ref={ref}
      sx={{ position: 'relative', p: 3, border: '1px solid #D8DEF0', borderRadius: '4px', bgcolor: '#fff', maxWidth: 900, mx: 'auto' }}
    >
      {onClose && (
        <Button size="small" onClick={onClose} sx={{ position: 'absolute', top: 8, right: 8 }}>
          {closeLabel}
        </Button>
      )}
      <Box sx={{ display: 'flex', gap: 3, alignItems: 'center' }}>
        <ModuleScene name={scene} width={168} />
        <Box sx={{ flex: 1 }}>
          <Box component="h2" sx={{ m: 0, fontSize: 20, fontWeight: 700, color: '#19275F' }}>
            {headline}
          </Box>
          {description && <Box sx={{ fontSize: 14, color: '#4A4A4A' }}>{description}</Box>}
          <Box sx={{ mt: 1.5 }}>
            {loading ? (
              <BoneSlot hidden={bonesHidden}>
                <Bone shape="text" />
              </BoneSlot>
            ) : (
              <ChecklistProgress steps={steps} />
            )}
          </Box>
        </Box>
      </Box>
      <Box sx={{ display: 'flex', gap: 3, mt: 3 }}>
        <Box sx={{ flex: 1 }}>
          <ChecklistSteps steps={steps} loading={loading} bonesHidden={bonesHidden} />
        </Box>
        {aside && <ChecklistAside>{aside}</ChecklistAside>}
      </Box>
    </Box>
  );
}
