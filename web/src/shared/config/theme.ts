import { createTheme } from '@mui/material/styles';
import { brand, Z } from '../ui/tokens';

export const fontSizes = { xs: 10, sm: 12, md: 14, lg: 16, xl: 18, xxl: 20, xxxl: 24 } as const;

// Read by screen readers, not drawn.
export const visuallyHidden = { position: 'absolute', width: 1, height: 1, overflow: 'hidden', clip: 'rect(0 0 0 0)' } as const;

export const MENU_ITEM_HOVER_BG = '#F6F6F6';

export const WEB_PARITY = {
  rootFontSize: 14,
  rootLineHeight: 1.5,
  topBarHeight: 52,
  topBarControlHeight: 38,
  topBarBorder: '#EEEEEE',
  navRadius: 2,
} as const;

const SHADOWS = [
  'none',
  '0 1px 2px 0 rgb(0 0 0 / 0.05)',
  '0 1px 3px 0 rgb(0 0 0 / 0.1), 0 -1px 2px -1px rgb(0 0 0 / 0.1)',
  '0 4px 6px -1px rgb(0 0 0 / 0.1), 0 -1px 4px -2px rgb(0 0 0 / 0.1)',
  '0 10px 15px -3px rgb(0 0 0 / 0.1), 0 -2px 6px -4px rgb(0 0 0 / 0.1)',
  '0 20px 25px -5px rgb(0 0 0 / 0.1), 0 8px 10px -6px rgb(0 0 0 / 0.1)',
  '0 25px 50px -12px rgb(0 0 0 / 0.25)',
  ...Array(18).fill('none'),
] as const;

declare module '@mui/material/styles' {
  interface Palette {
    black: Palette['primary'];
    white: Palette['primary'];
    qxBlue: Palette['primary'];
    qxRed: Palette['primary'];
    qxOrange: Palette['primary'];
    qxGreen: Palette['primary'];
    disabled: Palette['primary'];
  }
  interface PaletteOptions {
    black?: PaletteOptions['primary'];
    white?: PaletteOptions['primary'];
    qxBlue?: PaletteOptions['primary'];
    qxRed?: PaletteOptions['primary'];
    qxOrange?: PaletteOptions['primary'];
    qxGreen?: PaletteOptions['primary'];
    disabled?: PaletteOptions['primary'];
  }
}

const disabledInput = {
  backgroundColor: 'transparent',
  '& .MuiOutlinedInput-notchedOutline': { borderColor: 'rgba(0, 0, 0, 0.1)' },
  '& input, & textarea': { WebkitTextFillColor: 'rgba(0, 0, 0, 0.6)', color: 'rgba(0, 0, 0, 0.6)' },
  '& input::placeholder, & textarea::placeholder': { color: 'rgba(0, 0, 0, 0.3)' },
};

const font14 = { fontFamily: "'Inter'", fontSize: 14 };

/** The web components' theme. */
export const webTheme = createTheme({
  shape: { borderRadius: 2 },
  breakpoints: { values: { xs: 0, sm: 600, md: 900, lg: 1200, xl: 1536 } },
  zIndex: { modal: Z.muiModal, snackbar: Z.muiSnackbar, tooltip: Z.muiTooltip },
  shadows: SHADOWS as unknown as import('@mui/material/styles').Shadows,
  palette: {
    primary: { main: brand.orange, contrastText: '#000000' },
    secondary: { main: '#19275F', contrastText: '#ffffff' },
    error: { main: brand.error, contrastText: '#ffffff', light: '#f54e42', dark: '#CC0202' },
    black: { main: '#000000', contrastText: '#ffffff', light: '#4A4A4A' },
    white: { main: '#ffffff', contrastText: '#000000' },
    qxBlue: { main: '#19275F', contrastText: '#FFFFFF', light: '#EEF1FF' },
    qxRed: { main: '#fb3a2b', contrastText: '#000000' },
    qxOrange: { main: brand.orange, contrastText: '#000000', dark: brand.orangeDark },
    qxGreen: { main: '#02754A', light: '#D7EFE2', dark: '#225240' },
    disabled: { main: '#bdc3c7', contrastText: '#000000', light: '#ececec', dark: '#acacac' },
    success: { main: brand.success, light: '#E0FFDE', dark: '#44bd32' },
    background: { paper: '#F4F6FF', default: '#ffffff' },
    text: { primary: '#000000', secondary: '#4A4A4A' },
  },
  typography: {
    fontFamily: "'Inter'",
    fontSize: 14,
    allVariants: { color: '#000000', fontWeight: 500 },
    body1: { fontSize: 16, lineHeight: 1.8 },
    body2: { fontSize: 14, lineHeight: 2, textTransform: 'none' },
    subtitle1: { fontSize: 24, lineHeight: 2, fontWeight: 700 },
    subtitle2: { fontSize: 18, lineHeight: 2 },
    h3: { lineHeight: 1.4, fontWeight: 700 },
    h4: { lineHeight: 1.4, fontWeight: 600 },
    h5: { lineHeight: 1.6, fontWeight: 700 },
    h6: { fontSize: 20, fontWeight: 700 },
    caption: { fontSize: 12, lineHeight: 1.8 },
    overline: { fontSize: 12, lineHeight: 1.5, textTransform: 'none' },
    button: { textTransform: 'none' },
  },
  components: {
    MuiButtonBase: { defaultProps: { disableRipple: true } },
    MuiButton: {
      styleOverrides: {
        root: { whiteSpace: 'nowrap', fontWeight: 700, fontSize: 14, height: 45, padding: '0 20px', textTransform: 'none' },
        sizeSmall: { height: 32, fontSize: 12, padding: '0 14px' },
        sizeLarge: { height: 45, fontSize: 16, padding: '0 24px' },
        contained: { color: '#ffffff' },
      },
    },
    MuiMenuItem: {
      styleOverrides: { root: { ...font14, '&:hover:not(.Mui-selected)': { backgroundColor: MENU_ITEM_HOVER_BG } } },
    },
    MuiTableCell: { styleOverrides: { root: font14 } },
    MuiInputBase: { styleOverrides: { root: font14 } },
    MuiInputLabel: { styleOverrides: { root: { ...font14, '&.Mui-focused': { color: '#19275F' } } } },
    MuiFormLabel: { styleOverrides: { root: { '&.Mui-focused': { color: '#19275F' } } } },
    MuiSelect: { styleOverrides: { select: font14 } },
    MuiTab: { styleOverrides: { root: { ...font14, textTransform: 'none' } } },
    MuiTooltip: { styleOverrides: { tooltip: { fontFamily: "'Inter'", fontSize: 12 } } },
    MuiOutlinedInput: {
      styleOverrides: {
        root: {
          '&.Mui-focused .MuiOutlinedInput-notchedOutline': { borderColor: '#19275F' },
          '&.Mui-disabled': disabledInput,
        },
      },
    },
    MuiSkeleton: { styleOverrides: { root: { borderRadius: 2 } } },
  },
});
