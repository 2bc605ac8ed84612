// The user's banking permissions for the company on screen, read once per company. Nothing is
// refused before the answer arrives: the server refuses what the user may not do either way.
import { useQuery } from '@tanstack/react-query';
import { bankingClient } from './bankingClient';
import { useBankingStore } from './bankingStore';
import type { StatementPermissions } from './statementStatus';

export interface PermissionRow {
  resource: string;
  create?: boolean;
  read?: boolean;
  update?: boolean;
  delete?: boolean;
  enabled?: boolean;
}
export interface PermissionsAnswer {
  full_access?: boolean;
  permissions?: PermissionRow[];
}
export type PermissionAction = 'create' | 'read' | 'update' | 'delete' | 'enabled';

export function resolveCompanyPermission(
  answer: PermissionsAnswer | null | undefined,
  resource: string,
  action: PermissionAction,
): boolean {
  if (!answer) return true;
  if (answer.full_access === true) return true;
  const row = Array.isArray(answer.permissions) ? answer.permissions.find((r) => r.resource === resource) : undefined;
  return row?.[action] === true;
}

async function fetchPermissions(): Promise<PermissionsAnswer> {
  const { data } = await bankingClient.get<Record<string, unknown>>('/permissions_and_roles');
  const inner = data && typeof data.data === 'object' && data.data !== null ? data.data : data;
  return inner as PermissionsAnswer;
}

function usePermissionsAnswer(): PermissionsAnswer | undefined {
  const companyId = useBankingStore((s) => s.user?.company_id ?? null);
  return useQuery({
    queryKey: ['banking-permissions', companyId],
    queryFn: fetchPermissions,
    enabled: companyId != null,
    staleTime: 5 * 60_000,
    retry: false,
  }).data;
}

export function useCompanyCan(resource: string, action: PermissionAction = 'read'): boolean {
  return resolveCompanyPermission(usePermissionsAnswer(), resource, action);
}
export const useCanAskCompany = useCompanyCan;

export interface BankingPermissions extends StatementPermissions {
  canImport: boolean;
}

export function bankingPermissionsOf(answer: PermissionsAnswer | null | undefined): BankingPermissions {
  const can = (a: PermissionAction) => resolveCompanyPermission(answer, 'bank_details', a);
  const canUseVaspUploads = resolveCompanyPermission(answer, 'vasp_uploads', 'enabled');
  return {
    canRead: can('read'),
    canCreate: can('create'),
    canUpdate: can('update'),
    canDelete: can('delete'),
    canUseVaspUploads,
    canImport: can('create') && canUseVaspUploads,
  };
}

export function useBankingPermissions(): BankingPermissions {
  return bankingPermissionsOf(usePermissionsAnswer());
}
