// The pages of the firm settings, by their path key and heading.
export const FIRM_SETTINGS_PAGES = { general: 'General', users: 'Users', 'activity-logs': 'Activity Logs', archives: 'Archives' } as const;
export type FirmSettingsPage = keyof typeof FIRM_SETTINGS_PAGES;
