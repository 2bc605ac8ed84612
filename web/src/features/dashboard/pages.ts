// The feature's pages, each loaded when first opened.
export const loadDashboardPage = () => import('./DashboardPage');
