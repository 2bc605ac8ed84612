// The dashboard page, loaded when first opened.
export const loadDashboardPage = () => import('./DashboardPage');
