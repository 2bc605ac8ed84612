// Built-in addresses. Each is one constant; the program may override the web address at start.

/** The cloud web application (replaced by `app_info`'s `web_url` at start). */
export const DEFAULT_WEB_APP_URL = 'https://app.quorvane.com';

/** The public countries-and-states service behind the country and state pickers. */
export const COUNTRIES_API_URL = 'https://countriesnow.space/api/v0.1';

/** The help centre, for module starters' "learn more" links. */
export const HELP_CENTRE_URL = 'https://help.quorvane.com';
