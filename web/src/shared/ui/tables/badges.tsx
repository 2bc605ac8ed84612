// Status pills and badges of table cells. An unknown tone draws gray rather than failing.
import type { ReactNode } from 'react';
import { Box, type SxProps, type Theme } from '@mui/material';
import { statusTone, type StatusTone } from './core';

/** Background, text and dot colours of each tone. */
export const TONE_COLORS: Record<StatusTone, { bg: string; fg: string; dot: string; border: string }> = {
  green: { bg: '#E7F6EE', fg: '#0f7040', dot: '#16a34a', border: '#b7e4c7' },
  amber: { bg: '#FFF4E0', fg: '#a8490a', dot: '#f59e0b', border: '#fbd38d' },
  red: { bg: '#FDECEE', fg: '#be123c', dot: '#e11d48', border: '#f5c2cb' },
  blue: { bg: '#E6F2FB', fg: '#0369a1', dot: '#0284c7', border: '#b3d7f0' },
  purple: { bg: '#F1ECFB', fg: '#5b3fb0', dot: '#7c3aed', border: '#d6c8f5' },
  gray: { bg: '#F1F5F9', fg: '#475569', dot: '#94a3b8', border: '#d9dee5' },
};

interface ToneProps {
  tone?: string | null;
  children: ReactNode;
  title?: string;
}

type ToneColors = (typeof TONE_COLORS)[StatusTone];

/** The span every badge is drawn in: its tone read once (unknown → gray), shown as data-tone. */
function TonedSpan({
  tone,
  title,
  sx,
  dot,
  children,
}: ToneProps & {
  sx: (c: ToneColors) => SxProps<Theme>;
  dot?: boolean; // lead with a dot in the tone's colour
}) {
  const t = statusTone(tone);
  const c = TONE_COLORS[t];
  return (
    <Box component="span" data-tone={t} title={title} sx={sx(c)}>
      {dot && (
        <Box
          component="span"
          aria-hidden="true"
          data-dot=""
          sx={{ width: 8, height: 8, borderRadius: '50%', bgcolor: c.dot, flexShrink: 0 }}
        />
      )}
      {children}
    </Box>
  );
}

/** A rounded pill: the list's status column. */
export function QxaiStatusPill({ tone, children, title }: ToneProps) {
  return (
    <TonedSpan
      tone={tone}
      title={title}
      sx={(c) => ({
        display: 'inline-block',
        px: 1,
        py: 0.25,
        borderRadius: 999,
        bgcolor: c.bg,
        color: c.fg,
        fontSize: 12,
        fontWeight: 600,
        lineHeight: '18px',
        whiteSpace: 'nowrap',
      })}
    >
      {children}
    </TonedSpan>
  );
}

/** A quiet tinted badge with square-ish corners: counts, kinds, tags. */
export function SoftBadge({ tone, children, title }: ToneProps) {
  return (
    <TonedSpan
      tone={tone}
      title={title}
      sx={(c) => ({
        display: 'inline-flex',
        alignItems: 'center',
        px: 0.75,
        minWidth: 20,
        height: 20,
        justifyContent: 'center',
        borderRadius: '2px',
        bgcolor: c.bg,
        color: c.fg,
        fontSize: 12,
        fontWeight: 600,
        whiteSpace: 'nowrap',
      })}
    >
      {children}
    </TonedSpan>
  );
}

/** An outlined capitalised badge: a document's state. */
export function StatusBadge({ tone, children, title }: ToneProps) {
  return (
    <TonedSpan
      tone={tone}
      title={title}
      sx={(c) => ({
        display: 'inline-block',
        px: 0.75,
        py: 0.125,
        borderRadius: '2px',
        border: `1px solid ${c.border}`,
        bgcolor: c.bg,
        color: c.fg,
        fontSize: 10,
        fontWeight: 700,
        letterSpacing: '0.04em',
        textTransform: 'uppercase',
        whiteSpace: 'nowrap',
      })}
    >
      {children}
    </TonedSpan>
  );
}

/** A white pill led by a coloured dot: states that sit beside other colour. */
export function StatusDotPill({ tone, children, title }: ToneProps) {
  return (
    <TonedSpan
      tone={tone}
      title={title}
      dot
      sx={() => ({
        display: 'inline-flex',
        alignItems: 'center',
        gap: 0.75,
        px: 1,
        py: 0.25,
        borderRadius: 999,
        border: '1px solid #D2D5DA',
        bgcolor: '#fff',
        color: '#334155',
        fontSize: 12,
        fontWeight: 600,
        whiteSpace: 'nowrap',
      })}
    >
      {children}
    </TonedSpan>
  );
}
