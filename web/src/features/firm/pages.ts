// The feature's pages, each loaded when first opened.
export const loadPracticeHome = () => import('./PracticeHome');
export const loadFirmSettings = () => import('./settings/FirmSettings');
