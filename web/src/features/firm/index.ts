// The firm's public face: the practice home and the firm settings (loaded when first opened),
// and what the shell's rail and palette show of the practice.
export { loadPracticeHome, loadFirmSettings } from './pages';
export { FIRM_SETTINGS_PAGES, type FirmSettingsPage } from './firmPages';
export { FirmPracticePanel, FirmSettingsPanel } from './firmPanels';
export { useFirmClients, useFirmUi } from './firmUi';
export { useFirmHome } from './useFirm';
export { FirmSwitchItems } from './FirmSwitcher';
export { FirmQueueLine } from './FirmQueueLine';
