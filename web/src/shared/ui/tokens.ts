// The visual tokens, in one place: the utility-class kit (through tailwind.config.ts) and the
// theme-object kit (shared/config/theme.ts) both draw from these.

export const colors = {
  'qx-navy': '#19275f',
  ink: '#19275f',
  'qx-rail': '#101a45',
  'qx-orange': '#fb782b',
  'qx-orange-dark': '#ec5700',
  // Text on an orange surface is navy: white on the brand orange reads at 2.7:1 only.
  'qx-orange-light': '#fc8a47',
  accent: '#fb782b',
  'qx-error': '#df2f4a',
  danger: '#df2f4a',
  'qx-green': '#02754a',
  success: '#02754a',
  'qx-success': '#2ecc71',
  'qx-warning': '#ed6c02',
  'qx-info': '#0288d1',
  'qx-ink-error': '#be123c',
  'qx-ink-success': '#0f7040',
  'qx-ink-warning': '#a8490a',
  'qx-ink-info': '#0369a1',
  'qx-ink-neutral': '#475569',
  // Muted text reads at 4.5:1 or more on every light surface of the kit (#eef1ff the darkest).
  'ink-muted': '#57657a',
  'ink-dim': '#5b6b82',
  border: '#d8def0',
  'sup-border': '#d2d5da',
  'sup-border-soft': '#e8e8e8',
  canvas: '#ffffff',
  'canvas-deep': '#ffffff',
  'canvas-card': '#ffffff',
  'canvas-muted': '#eef1ff',
  'qx-row-hover': '#eef1ff',
  'sup-navy-bg': '#f5f7ff',
  'qx-line': '#d9d9d9',
  'qx-divider': '#eef1f5',
  'qx-table-head': '#f7f8fa',
  'qx-text-2': '#4a4a4a',
} as const;

/** Text sizes of the desktop kit: [size, line height]. */
export const fontSize = {
  caption: ['11px', '16px'],
  cell: ['12px', '16px'],
  'body-sm': ['13px', '18px'],
  body: ['14px', '20px'],
  'title-md': ['16px', '22px'],
  'title-lg': ['18px', '24px'],
} as const;

export const shadows = {
  'qx-popover': '0 8px 24px rgb(25 39 95 / 0.18)',
} as const;

/** Stacking layers. */
export const Z = {
  sticky: 1100,
  drawer: 1200,
  modal: 1300,
  muiModal: 1350,
  popover: 1400,
  muiSnackbar: 1450,
  toast: 1500,
  muiTooltip: 1600,
} as const;

export const MODAL_Z = Z.modal;
export const POPOVER_Z = Z.popover;
export const MUI_MODAL_Z = Z.muiModal;

/** The web theme's palette entries that share the desktop kit's colours. */
export const brand = {
  navy: colors['qx-navy'],
  orange: colors['qx-orange'],
  orangeDark: colors['qx-orange-dark'],
  error: colors['qx-error'],
  green: colors['qx-green'],
  success: colors['qx-success'],
} as const;
