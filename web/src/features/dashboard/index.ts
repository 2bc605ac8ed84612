// The dashboard page, loaded when first opened.
export { loadDashboardPage } from './pages';
