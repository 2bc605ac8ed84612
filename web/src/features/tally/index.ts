// Tally's public face: the Tally section's pages, the drivers every signed-in window runs (sync
// events, push requests), the new-company drawer the company picker opens, and the words the
// status bar uses for a sync's failures.
export { TallyDashboard } from './TallyDashboard';
export { PushRequestDriver } from './PushRequestDriver';
export { useSyncEventBridge } from './syncEvents';
export { NewCompanyDrawer } from './NewCompanyDrawer';
export { failedNotSent, failurePhrase } from './syncWords';
