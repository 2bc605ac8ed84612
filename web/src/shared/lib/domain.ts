// Account types, settlement accounts, banks, upload formats and invoice status pills.

export const ACCOUNT_TYPE_GROUPS: Record<string, Array<[string, string]>> = {
  ASSET: [
    ['other_asset', 'Other Asset'],
    ['other_current_asset', 'Other Current Asset'],
    ['cash', 'Cash'],
    ['bank', 'Bank'],
    ['fixed_asset', 'Fixed Asset'],
    ['stock', 'Stock'],
    ['payment_clearing', 'Payment Clearing'],
    ['intangible_asset', 'Intangible Asset'],
    ['long_term_asset', 'Long Term Asset'],
    ['deferred_tax_asset', 'Deferred Tax Asset'],
    ['non_current_asset', 'Non Current Asset'],
    ['accounts_receivable', 'Accounts Receivable'],
  ],
  LIABILITY: [
    ['other_current_liability', 'Other Current Liability'],
    ['credit_card', 'Credit Card'],
    ['long_term_liability', 'Long Term Liability'],
    ['other_liability', 'Other Liability'],
    ['overseas_tax_payable', 'Overseas Tax Payable'],
    ['deferred_tax_liability', 'Deferred Tax Liability'],
    ['non_current_liability', 'Non Current Liability'],
    ['accounts_payable', 'Accounts Payable'],
  ],
  EQUITY: [
    ['equity_type', 'Equity'],
    ['owner_capital', 'Owner Capital'],
    ['retained_earnings', 'Retained Earnings'],
    ['other_equity', 'Other Equity'],
  ],
  INCOME: [
    ['income_type', 'Income'],
    ['other_income', 'Other Income'],
  ],
  EXPENSE: [
    ['expense_type', 'Expense'],
    ['cost_of_goods_sold', 'Cost of Goods Sold'],
    ['other_expense', 'Other Expense'],
    ['operating_expenses', 'Operating Expenses'],
  ],
};
const ACCOUNT_LABEL = Object.fromEntries(Object.values(ACCOUNT_TYPE_GROUPS).flat());

export function accountTypeLabel(code: string | null | undefined): string {
  if (!code) return '';
  return ACCOUNT_LABEL[code] ?? code.replace(/_/g, ' ').replace(/\b\w/g, (c) => c.toUpperCase());
}

export interface AccountNode {
  id: number | string;
  name?: string;
  code?: string;
  account_code?: string;
  account_type?: string;
  is_active?: boolean;
  children?: AccountNode[];
}

export function flattenAccounts(tree: unknown): AccountNode[] {
  if (!Array.isArray(tree)) return [];
  const out: AccountNode[] = [];
  const walk = (nodes: AccountNode[]) =>
    nodes.forEach((n) => {
      out.push(n);
      if (Array.isArray(n.children)) walk(n.children);
    });
  walk(tree as AccountNode[]);
  return out;
}

export const SETTLEMENT_GROUPS: Array<[string, string]> = [
  ['bank', 'Bank Accounts'],
  ['cash', 'Cash Accounts'],
  ['credit_card', 'Credit Cards'],
  ['payment_clearing', 'Payment Clearing'],
  ['other_current_asset', 'Advances & Other Current Assets'],
  ['other_current_liability', 'Advances & Other Current Liabilities'],
];
export const SETTLEMENT_ACCOUNT_TYPES = [
  'cash',
  'bank',
  'other_current_asset',
  'payment_clearing',
  'other_current_liability',
  'credit_card',
];

export function filterSettlementAccounts(tree: unknown): AccountNode[] {
  const active = flattenAccounts(tree).filter((a) => a.is_active !== false && SETTLEMENT_ACCOUNT_TYPES.includes(a.account_type ?? ''));
  return SETTLEMENT_GROUPS.flatMap(([type]) => active.filter((a) => a.account_type === type));
}

export function settlementAccountOptionGroups(tree: unknown) {
  const accounts = filterSettlementAccounts(tree);
  return SETTLEMENT_GROUPS.map(([type, label]) => ({
    label,
    options: accounts.filter((a) => a.account_type === type).map((a) => ({ code: String(a.id), name: a.name ?? '' })),
  })).filter((g) => g.options.length > 0);
}

export function isSettlementAccountId(tree: unknown, id: string | number | null | undefined): boolean {
  if (id === null || id === undefined || id === '') return false;
  return filterSettlementAccounts(tree).some((a) => String(a.id) === String(id));
}

export const toAccountNameParam = (name: string) => encodeURIComponent(name.replace(/\s+/g, '_'));
export const fromAccountNameParam = (param: string) => param.replace(/_/g, ' ');

export function accountMatchesNameParam(node: AccountNode, param: string): boolean {
  let decoded = param;
  try {
    decoded = decodeURIComponent(param);
  } catch {
    // keep the raw text
  }
  const name = fromAccountNameParam(decoded);
  return (
    [node.name, node.code, node.account_code].some((v) => v !== undefined && v === name) ||
    (node.name !== undefined && toAccountNameParam(node.name) === param)
  );
}

export function findAccountByNameParam(tree: unknown, param: string): AccountNode | null {
  return flattenAccounts(tree).find((n) => accountMatchesNameParam(n, param)) ?? null;
}

// Banks: a logo per bank code (the first four letters of its IFSC).
const BANKS: Record<string, string[]> = {
  hdfc: ['hdfc bank', 'hdfc bank ltd', 'hdfc'],
  sbin: ['state bank of india', 'sbi', 'sbin'],
  icic: ['icici bank', 'icici bank ltd', 'icici'],
  utib: ['axis bank', 'axis bank ltd', 'axis'],
  kkbk: ['kotak mahindra bank', 'kotak mahindra bank ltd', 'kotak'],
  yesb: ['yes bank', 'yes bank ltd'],
  indb: ['indusind bank', 'indusind bank ltd', 'indusind'],
  punb: ['punjab national bank', 'pnb'],
  barb: ['bank of baroda', 'bob'],
  cnrb: ['canara bank'],
  ubin: ['union bank of india', 'union bank'],
  bkid: ['bank of india', 'boi'],
  ioba: ['indian overseas bank', 'iob'],
  cbin: ['central bank of india', 'central bank'],
  ucba: ['uco bank', 'uco'],
  idib: ['indian bank'],
  ibkl: ['idbi bank', 'idbi bank ltd', 'idbi'],
  idfb: ['idfc first bank', 'idfc first bank ltd', 'idfc first'],
  fdrl: ['federal bank', 'federal bank ltd'],
  sibl: ['south indian bank', 'south indian bank ltd'],
  bdbl: ['bandhan bank', 'bandhan bank ltd'],
  kvbl: ['karur vysya bank', 'karur vysya bank ltd'],
  karb: ['karnataka bank', 'karnataka bank ltd'],
  csbk: ['csb bank', 'catholic syrian bank'],
  ciub: ['city union bank', 'city union bank ltd'],
  dcbl: ['dcb bank', 'dcb bank ltd'],
  dlxb: ['dhanlaxmi bank', 'dhanlaxmi bank ltd'],
  jaka: ['jammu & kashmir bank', 'jammu and kashmir bank', 'j&k bank'],
  tmbl: ['tamilnad mercantile bank', 'tamilnad mercantile bank ltd'],
  ratn: ['rbl bank', 'rbl bank ltd', 'ratnakar bank'],
  ntbl: ['nainital bank', 'nainital bank ltd'],
  psib: ['punjab & sind bank', 'punjab and sind bank'],
  mahb: ['bank of maharashtra'],
  aubl: ['au small finance bank', 'au small finance bank ltd', 'au bank'],
  ujvn: ['ujjivan small finance bank', 'ujjivan sfb'],
  airp: ['airtel payments bank'],
  jiop: ['jio payments bank'],
  pytm: ['paytm payments bank'],
  scbl: ['standard chartered bank', 'standard chartered'],
};
const FULL_BLEED = new Set(['hdfc', 'yesb', 'punb', 'ucba']);

export function bankKey(name: string): string {
  return name
    .toLowerCase()
    .replace(/\band\b/g, '&')
    .replace(/[.,]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/ limited$/, '')
    .replace(/ ltd$/, '');
}
export const BANK_NAME_TO_SLUG: Record<string, string> = Object.fromEntries(
  Object.entries(BANKS).flatMap(([slug, names]) => names.map((n) => [bankKey(n), slug])),
);

export function bankSlugOf(name?: string | null, ifsc?: string | null): string | null {
  const byName = name ? BANK_NAME_TO_SLUG[bankKey(name)] : undefined;
  if (byName) return byName;
  const code = (ifsc ?? '').trim().toUpperCase();
  if (/^[A-Z]{4}0[A-Z0-9]{6}$/.test(code) && BANKS[code.slice(0, 4).toLowerCase()]) return code.slice(0, 4).toLowerCase();
  return null;
}

const LOGO_BASE = './bank-logos';
export const getBankLogoUrl = (name?: string | null, ifsc?: string | null) => {
  const s = bankSlugOf(name, ifsc);
  return s ? `${LOGO_BASE}/${s}.svg` : null;
};
export const getBankSymbol = (name?: string | null, ifsc?: string | null) => {
  const s = bankSlugOf(name, ifsc);
  return s ? { url: `${LOGO_BASE}/${s}-symbol.svg`, fullBleed: FULL_BLEED.has(s) } : null;
};

export function getBankInitials(name?: string | null): string {
  const words = (name ?? '').trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '';
  return (words.length === 1 ? words[0].slice(0, 2) : words[0][0] + words[1][0]).toUpperCase();
}

// Upload formats.
export const UPLOAD_ACCEPTED_FILE_TYPES: Array<[string, string[]]> = [
  ['application/pdf', ['.pdf']],
  ['text/csv', ['.csv']],
  ['application/vnd.ms-excel', ['.xls']],
  ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', ['.xlsx']],
  ['image/png', ['.png']],
  ['image/jpeg', ['.jpg', '.jpeg']],
  ['image/webp', ['.webp']],
  ['image/heic', ['.heic']],
  ['image/heif', ['.heif']],
  ['application/vnd.openxmlformats-officedocument.wordprocessingml.document', ['.docx']],
  ['text/plain', ['.txt']],
  ['text/markdown', ['.md']],
  ['text/x-markdown', ['.md']],
  ['application/json', ['.json']],
];
export const STATEMENT_ACCEPTED_FILE_TYPES = UPLOAD_ACCEPTED_FILE_TYPES.slice(0, 9);
const SPREADSHEETS = new Set(['text/csv', 'application/vnd.ms-excel', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet']);
export const SINGLE_DOCUMENT_FILE_TYPES = UPLOAD_ACCEPTED_FILE_TYPES.filter(([m]) => !SPREADSHEETS.has(m));

export function acceptAttribute(types: Array<[string, string[]]>): string {
  return [...new Set(types.flatMap(([m, exts]) => [...exts, m]))].join(',');
}
export function formatsLabel(types: Array<[string, string[]]>): string {
  const names = [...new Set(types.flatMap(([, e]) => e.map((x) => x.slice(1).toUpperCase())))];
  return names.length <= 1 ? names.join('') : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}
export const UPLOAD_ACCEPT_ATTRIBUTE = acceptAttribute(UPLOAD_ACCEPTED_FILE_TYPES);
export const SINGLE_DOCUMENT_ACCEPT_ATTRIBUTE = acceptAttribute(SINGLE_DOCUMENT_FILE_TYPES);
export const UPLOAD_ACCEPTED_FORMATS_LABEL = formatsLabel(UPLOAD_ACCEPTED_FILE_TYPES);
export const STATEMENT_ACCEPTED_FORMATS_LABEL = formatsLabel(STATEMENT_ACCEPTED_FILE_TYPES);

export function isAcceptedUploadFile(name: string, type: string, types = UPLOAD_ACCEPTED_FILE_TYPES): boolean {
  const dot = name.lastIndexOf('.');
  const ext = dot >= 0 ? name.slice(dot).toLowerCase() : '';
  if (ext && types.some(([, e]) => e.includes(ext))) return true;
  if (type === 'text/plain') return false;
  return types.some(([m]) => m === type);
}

const ROUTE_SEGMENT: Record<string, string> = {
  bank_details: 'bank-statements',
  purchase_invoices: 'purchase-invoices',
  sales_invoices: 'sales-invoices',
  other_documents: 'other-documents',
  credit_notes: 'credit-notes',
  debit_notes: 'debit-notes',
  receipts: 'receipts',
};
export const formatUploadTypeForRoute = (t?: string | null) => (t ? (ROUTE_SEGMENT[t] ?? null) : null);

interface UploadLike {
  id: number | string;
  upload_type?: string | null;
  status?: string | null;
  import_batch_id?: number | string | null;
  resource_id?: number | string | null;
  resource_slug?: string | null;
}

export function getVaspUploadTargetPath(u: UploadLike): string | null {
  if ((u.upload_type === 'bulk_invoices' || u.upload_type === 'bulk_journals') && u.import_batch_id != null) {
    return `/vasp-uploads/bulk-import/${u.import_batch_id}`;
  }
  if (!u.upload_type || u.status === 'in_queue') return null;
  const seg = formatUploadTypeForRoute(u.upload_type);
  if (!seg) return null;
  if (u.upload_type === 'bank_details') {
    const res = u.resource_id ?? u.resource_slug;
    return res != null && res !== '' ? `/vasp-uploads/${seg}/${res}` : `/bank-statements/${u.id}/review`;
  }
  if (u.upload_type === 'other_documents') return `/vasp-uploads/other-documents/${u.id}`;
  return `/vasp-uploads/${seg}/${u.id}?ref=upload`;
}

/** The path of an upload's current screen, as read now; nothing while it is still the given
 *  import batch (the page that asks is already showing it). */
export function currentPathForUpload(
  read: Omit<UploadLike, 'id'>,
  uploadId: number | string,
  batchId?: number | string | null,
): string | null {
  const path = getVaspUploadTargetPath({ ...read, id: uploadId });
  if (batchId != null && path === `/vasp-uploads/bulk-import/${batchId}`) return null;
  return path;
}

/** A review address's "ref" parameter: "upload" means its id is an upload's, anything else (or
 *  none) a legacy resource id. */
export function isUploadReviewRef(search: string | URLSearchParams): boolean {
  const params = typeof search === 'string' ? new URLSearchParams(search) : search;
  return params.get('ref') === 'upload';
}

type RouteRecord = object | null | undefined;
const ROUTE_ID_KEYS = ['id', 'slug', 'seo', 'resource_id', 'resource_slug'] as const;
const routeIds = (r: RouteRecord) =>
  r
    ? ROUTE_ID_KEYS.map((k) => (r as Record<string, unknown>)[k])
        .filter((v) => v !== null && v !== undefined && v !== '')
        .map(String)
    : [];

/** Whether a record is the one the address names (by id, slug, seo, resource id or slug). */
export function isDataForCurrentRoute(record: RouteRecord, routeId: string | number | null | undefined): boolean {
  if (routeId === null || routeId === undefined || routeId === '') return false;
  return routeIds(record).includes(String(routeId));
}

/** True only when the record carries an id of some kind and none is the address's. */
export function isRecordFromDifferentRoute(record: RouteRecord, routeId: string | number | null | undefined): boolean {
  const ids = routeIds(record);
  return ids.length > 0 && !isDataForCurrentRoute(record, routeId);
}

/** Images a preview shows as they are, and those it converts first. */
export const PREVIEW_IMAGE_EXTENSIONS = ['.jpg', '.jpeg', '.png', '.webp'] as const;
export const CONVERTED_PREVIEW_IMAGE_EXTENSIONS = ['.heic', '.heif'] as const;

export const overdueLabel = (days: number) => `Overdue by ${days} ${days === 1 ? 'day' : 'days'}`;

export function invoiceStatusDisplay(s: {
  status?: string | null;
  display_status?: string | null;
  overdue_days?: number | null;
  e_invoice_status?: string | null;
}) {
  if ((s.e_invoice_status ?? '').toLowerCase() === 'cancelled') return { label: 'Cancelled', overdue: false };
  const word = s.status || (s.display_status && !s.display_status.startsWith('overdue_by_') ? s.display_status : '') || '';
  const label = word.replace(/_/g, ' ').replace(/\b\w/g, (c) => c.toUpperCase());
  const fromText = /^overdue_by_(\d+)_days?$/.exec(s.display_status ?? '');
  const days = typeof s.overdue_days === 'number' && s.overdue_days > 0 ? s.overdue_days : fromText ? Number(fromText[1]) : 0;
  if (!days || word === 'paid') return { label, overdue: false };
  if (word === 'draft' || word === 'partially_paid') return { label, overdue: false, tooltip: overdueLabel(days) };
  return { label: overdueLabel(days), overdue: true };
}

export interface FileInvoice {
  position: number;
  count: number;
  source_upload_id: number;
  folded?: boolean;
}
export function fileInvoiceLabel(f?: FileInvoice | null): string | null {
  if (!f || !(f.count > 1 && f.position >= 1)) return null;
  return f.folded ? `${f.count} invoices` : `${f.position} of ${f.count} invoices in this file`;
}
export function fileInvoiceDescription(f: FileInvoice | null | undefined, fileName: string): string | null {
  const label = fileInvoiceLabel(f);
  if (!label) return null;
  return f!.folded ? `${fileName} holds ${label}. Open it to review each.` : `${label} (${fileName})`;
}
export function pageCoverageLabel(c?: { pages_read: number; total_pages: number; message?: string | null } | null): string | null {
  return c?.message ? `${c.pages_read} of ${c.total_pages} pages read` : null;
}
export const PAGE_COVERAGE_HINT =
  'Lines and totals printed on the later pages are not in this document. Check them against the file before approving.';

export const CHANNEL_EVENTS = {
  BankReconciliationChannel: [
    'run_created',
    'run_completed',
    'run_failed',
    'run_skipped',
    'rules_applied',
    'rules_apply_failed',
    'statement_approved',
    'statement_approval_failed',
    'statement_deleted',
    'statement_deletion_failed',
    'bank_account_deletion_started',
    'bank_account_deletion_completed',
    'bank_account_deletion_failed',
  ],
  VaspUploadsChannel: [
    'parsing_started',
    'parsing_stage',
    'parsing_completed',
    'parsing_failed',
    'parsing_duplicate',
    'parsing_locked',
    'parsing_blocked',
  ],
} as const;
