// The user's companies as the session and company commands answer them.
export interface Company {
  id: number;
  name?: string | null;
  gst?: string | null;
  slug?: string;
  is_default?: boolean;
  company_seo?: string | null;
  role?: string | null;
}

export interface CompanySwitch {
  company: Company;
  stopped_sync: boolean;
  sync_start_error: string | null;
}
