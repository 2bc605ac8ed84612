// Busy's public face: its pages (loaded when first opened) and the status the shell's rail and
// status bar show.
export { loadBusyPages } from './pages';
export { BusyRailDot, BusyStatusLine, busyDotClass, busyView, useBusyLeads, useBusyStatus } from './busyState';
