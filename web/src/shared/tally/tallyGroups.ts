// Tally's standard groups: which account group and type of the cloud's chart each stands for.
/** Tally's standard groups, by lower-case name, and the account group and type they stand for. */
export const TALLY_GROUP_TO_ACCOUNT: Record<string, { account_group: string; account_type: string }> = {
  'bank accounts': { account_group: 'asset', account_type: 'bank' },
  'cash-in-hand': { account_group: 'asset', account_type: 'cash' },
  'sundry debtors': { account_group: 'asset', account_type: 'accounts_receivable' },
  'current assets': { account_group: 'asset', account_type: 'other_current_asset' },
  'deposits (asset)': { account_group: 'asset', account_type: 'other_current_asset' },
  'loans & advances (asset)': { account_group: 'asset', account_type: 'other_current_asset' },
  'suspense a/c': { account_group: 'asset', account_type: 'other_current_asset' },
  'branch / divisions': { account_group: 'asset', account_type: 'other_current_asset' },
  'stock-in-hand': { account_group: 'asset', account_type: 'stock' },
  'fixed assets': { account_group: 'asset', account_type: 'fixed_asset' },
  investments: { account_group: 'asset', account_type: 'long_term_asset' },
  'misc. expenses (asset)': { account_group: 'asset', account_type: 'other_asset' },
  'sundry creditors': { account_group: 'liability', account_type: 'accounts_payable' },
  'current liabilities': { account_group: 'liability', account_type: 'other_current_liability' },
  'duties & taxes': { account_group: 'liability', account_type: 'other_current_liability' },
  provisions: { account_group: 'liability', account_type: 'other_current_liability' },
  'bank od a/c': { account_group: 'liability', account_type: 'other_current_liability' },
  'bank occ a/c': { account_group: 'liability', account_type: 'other_current_liability' },
  'loans (liability)': { account_group: 'liability', account_type: 'long_term_liability' },
  'secured loans': { account_group: 'liability', account_type: 'long_term_liability' },
  'unsecured loans': { account_group: 'liability', account_type: 'long_term_liability' },
  'capital account': { account_group: 'equity', account_type: 'owner_capital' },
  'reserves & surplus': { account_group: 'equity', account_type: 'retained_earnings' },
  'sales accounts': { account_group: 'income', account_type: 'income_type' },
  'direct incomes': { account_group: 'income', account_type: 'income_type' },
  'indirect incomes': { account_group: 'income', account_type: 'other_income' },
  'purchase accounts': { account_group: 'expense', account_type: 'cost_of_goods_sold' },
  'direct expenses': { account_group: 'expense', account_type: 'cost_of_goods_sold' },
  'indirect expenses': { account_group: 'expense', account_type: 'operating_expenses' },
};

/** The Tally group each of the cloud's account types stands for, as Tally writes its name: the
 *  first standard group of that type above, and the cloud's own "purchase", "sales", "expense"
 *  and "income". */
const GROUP_OF_TYPE: Record<string, string> = {
  bank: 'Bank Accounts',
  cash: 'Cash-in-Hand',
  accounts_receivable: 'Sundry Debtors',
  other_current_asset: 'Current Assets',
  stock: 'Stock-in-Hand',
  fixed_asset: 'Fixed Assets',
  long_term_asset: 'Investments',
  other_asset: 'Misc. Expenses (Asset)',
  accounts_payable: 'Sundry Creditors',
  other_current_liability: 'Current Liabilities',
  long_term_liability: 'Loans (Liability)',
  owner_capital: 'Capital Account',
  retained_earnings: 'Reserves & Surplus',
  income_type: 'Sales Accounts',
  other_income: 'Indirect Incomes',
  cost_of_goods_sold: 'Purchase Accounts',
  operating_expenses: 'Indirect Expenses',
  purchase: 'Purchase Accounts',
  sales: 'Sales Accounts',
  // The cloud's plain "expense" and "income", where Quorvane makes a ledger for one in Tally.
  expense: 'Indirect Expenses',
  income: 'Indirect Incomes',
};

/**
 * The group an account of the cloud's chart sits under, as a Tally user names it: a group name
 * the cloud holds as it is ("Sundry Debtors"), one of the cloud's own types ("cash",
 * "accounts_receivable") as the Tally group it stands for ("Cash-in-Hand", "Sundry Debtors"), any
 * other type in words ("credit card" for "credit_card"); null for none.
 */
export function accountGroupWords(type: string | null | undefined): string | null {
  const t = (type ?? '').trim();
  if (!t) return null;
  if (!/^[a-z0-9_]+$/.test(t)) return t;
  const group = GROUP_OF_TYPE[t];
  if (group) return group;
  const words = t.replace(/_+/g, ' ').trim();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

const NATURES: Record<string, string> = {
  asset: 'Assets',
  liability: 'Liabilities',
  equity: 'Capital',
  income: 'Income',
  expense: 'Expenses',
};

/** The nature of an account's group (the cloud's "asset", "liability", …) as Tally writes it:
 *  "Assets", "Liabilities", "Capital", "Income", "Expenses"; another word with its first letter
 *  raised; null for none. */
export function accountNatureWords(group: string | null | undefined): string | null {
  const g = (group ?? '').trim();
  if (!g) return null;
  return NATURES[g.toLowerCase()] ?? g.charAt(0).toUpperCase() + g.slice(1);
}

/** Tally's 29 primary groups as Tally spells them, in the order of the table above. */
export const STANDARD_TALLY_GROUPS: readonly string[] = [
  'Bank Accounts',
  'Cash-in-Hand',
  'Sundry Debtors',
  'Current Assets',
  'Deposits (Asset)',
  'Loans & Advances (Asset)',
  'Suspense A/c',
  'Branch / Divisions',
  'Stock-in-Hand',
  'Fixed Assets',
  'Investments',
  'Misc. Expenses (ASSET)',
  'Sundry Creditors',
  'Current Liabilities',
  'Duties & Taxes',
  'Provisions',
  'Bank OD A/c',
  'Bank OCC A/c',
  'Loans (Liability)',
  'Secured Loans',
  'Unsecured Loans',
  'Capital Account',
  'Reserves & Surplus',
  'Sales Accounts',
  'Direct Incomes',
  'Indirect Incomes',
  'Purchase Accounts',
  'Direct Expenses',
  'Indirect Expenses',
];

/** The class a new ledger under a Tally group is made with; an unknown group gives an asset of
 *  type other_current_asset. */
export function accountClassForGroup(group: string): { account_group: string; account_type: string } {
  return TALLY_GROUP_TO_ACCOUNT[group.trim().toLowerCase()] ?? { account_group: 'asset', account_type: 'other_current_asset' };
}

const CLASS_FALLBACK: Record<string, string> = {
  asset: 'Current Assets',
  liability: 'Current Liabilities',
  equity: 'Capital Account',
  income: 'Indirect Incomes',
  expense: 'Indirect Expenses',
};

/** The Tally group offered for a new ledger of an account class: the first standard group of
 *  that class, else the class's own fallback group; none for a class that is not known. */
export function suggestedTallyGroup(accountGroup: string | null | undefined, accountType: string | null | undefined): string | null {
  const g = (accountGroup ?? '').trim().toLowerCase();
  const t = (accountType ?? '').trim().toLowerCase();
  if (!CLASS_FALLBACK[g]) return null;
  const first = STANDARD_TALLY_GROUPS.find((name) => {
    const c = TALLY_GROUP_TO_ACCOUNT[name.toLowerCase()];
    return c.account_group === g && c.account_type === t;
  });
  return first ?? CLASS_FALLBACK[g];
}
