// Bank reconciliation: the page with its lines, filters and panels, the resolve panel, the bulk
// workflow, the checklist, and matching runs with the progress corner every company workspace
// shows. Its face: the page and that corner.
export { BulkWorkflowDrawer } from './BulkWorkflowDrawer';
export { MatchingProgressHost } from './MatchingCorner';
export { ReconciliationPage } from './ReconciliationPage';
export { ResolvePanel } from './ResolvePanel';
