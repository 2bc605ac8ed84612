import { useEffect, type CSSProperties, type ReactNode } from 'react';
import { GlobalStyles, ScopedCssBaseline, ThemeProvider } from '@mui/material';
import { webTheme } from '../config/theme';
import { installBoneSync, BONE_KEYFRAMES } from './loading';

/** The web components' theme around the whole page; no global baseline beyond the bone sweep. */
export function WebUiProvider({ children }: { children: ReactNode }) {
  useEffect(() => installBoneSync(), []);
  return (
    <ThemeProvider theme={webTheme}>
      <GlobalStyles styles={BONE_KEYFRAMES} />
      {children}
    </ThemeProvider>
  );
}

/** One screen built from the web components: their scoped baseline and the screen's font. */
export function WebUiScope({ children, style }: { children: ReactNode; style?: CSSProperties }) {
  return (
    <ScopedCssBaseline
      className="web-ui-scope"
      sx={{ fontFamily: "'Inter'", fontSize: 14, height: '100%', boxSizing: 'border-box', backgroundColor: 'background.paper' }}
      style={{ ['--qx-top-bar-h' as string]: '0px', ...style }}
    >
      {children}
    </ScopedCssBaseline>
  );
}
