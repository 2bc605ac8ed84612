// The list table's small pieces: a row's quick actions shown on hover and the text buttons of
// its empty and failed states.
import type { ReactNode } from 'react';
import { Box } from '@mui/material';
import { motion, NO_MOTION, V9_MOTION } from './v9rules';
import type { QuickAction } from './v9model';

export function HoverActions<R>({ actions, row: r }: { actions: QuickAction<R>[]; row: R }) {
  return (
    <Box
      component="span"
      data-part="hover-actions"
      sx={{
        position: 'absolute',
        right: 8,
        top: '50%',
        transform: 'translateY(-50%)',
        display: 'flex',
        gap: 0.5,
        opacity: 0,
        pointerEvents: 'none',
        bgcolor: 'inherit',
        pl: 1,
        transition: motion('opacity', V9_MOTION.fast),
        ...NO_MOTION,
      }}
    >
      {actions.map((a) => (
        <Box
          key={a.label}
          component="button"
          type="button"
          onClick={() => a.onRun(r)}
          sx={{
            all: 'unset',
            cursor: 'pointer',
            fontSize: 12,
            fontWeight: 600,
            color: '#19275F',
            border: '1px solid #D2D5DA',
            borderRadius: '2px',
            bgcolor: '#fff',
            px: 1,
            height: 26,
            display: 'inline-flex',
            alignItems: 'center',
            '&:hover': { borderColor: '#19275F' },
            '&:focus-visible': { outline: '2px solid #19275F' },
          }}
        >
          {a.label}
        </Box>
      ))}
    </Box>
  );
}

export function TextButton({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <Box
      component="button"
      type="button"
      onClick={onClick}
      sx={{
        all: 'unset',
        cursor: 'pointer',
        color: '#19275F',
        fontWeight: 700,
        fontSize: 13,
        px: 1.5,
        height: 30,
        display: 'inline-flex',
        alignItems: 'center',
        border: '1px solid #D2D5DA',
        borderRadius: '2px',
        '&:hover': { borderColor: '#19275F', bgcolor: '#F5F7FF' },
        '&:focus-visible': { outline: '2px solid #19275F' },
      }}
    >
      {children}
    </Box>
  );
}
