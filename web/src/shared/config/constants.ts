export const MIN_STRING_CHARS = 2;
export const API_TABLE_SEARCH_MIN_CHARS = 3;
export const TABLE_SEARCH_MIN_CHARS = 3;
export const VASP_UPLOADS_DEFAULT_SORT = '-created_at';
export const MIN_CHART_ITEMS = 9;
export const MAX_PROFILE_PICTURE_SIZE = 5 * 1024 * 1024;
export const MAX_ASSETS_IMAGE_SIZE = 300 * 1024;
export const OTP_TTL_MINUTES = 10;
export const DELETED_USER_LABEL = '(Deleted User)';
export const DEFAULT_CURRENCY = 'inr';
export const SUPPORTED_INVOICE_CURRENCIES = ['INR', 'USD', 'EUR', 'GBP', 'AED', 'SAR'] as const;

export const ROLES = [
  { code: 'company_admin', name: 'Admin' },
  { code: 'company_owner', name: 'Company Owner' },
  { code: 'accountant', name: 'Accountant' },
  { code: 'staff', name: 'Staff' },
  { code: 'auditor', name: 'Auditor' },
  { code: 'user', name: 'User' },
] as const;

export const STATIC_INSIGHTS_PAGE_OPTIONS = [
  { id: 1, name: 'Sales Invoices', value: 'sales_invoice' },
  { id: 2, name: 'Clients', value: 'clients' },
  { id: 3, name: 'Quotes', value: 'quotes' },
  { id: 4, name: 'Projects', value: 'projects' },
  { id: 5, name: 'Inventory', value: 'inventory' },
  { id: 6, name: 'Purchase Invoices', value: 'purchase_invoice' },
  { id: 7, name: 'Vendors', value: 'vendors' },
  { id: 8, name: 'Categories', value: 'categories' },
] as const;

/** Local storage keys of the web screens start with this. */
export const STORAGE_PREFIX = 'app-qxai_';
