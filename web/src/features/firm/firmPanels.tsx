// The firm rail's panels.
import { Box, Button } from '@mui/material';
import type { ReactNode } from 'react';
import { FIRM_SETTINGS_PAGES, type FirmSettingsPage } from './firmPages';

export const FIRM_PANEL_MAX_CLIENTS = 5;

export function FirmPanelHeader({ title, action }: { title: string; action?: ReactNode }) {
  return (
    <Box sx={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between', px: 2, py: 1.5 }}>
      <Box component="h2" sx={{ m: 0, fontSize: 14, fontWeight: 700, color: '#fff' }}>
        {title}
      </Box>
      {action}
    </Box>
  );
}

export function FirmPracticePanel({
  clients,
  canAdd,
  onOpenClient,
  onShowAll,
  title = 'Practice',
}: {
  clients: Array<{ id: number; name: string }>;
  canAdd: boolean;
  onOpenClient: (id: number) => void;
  onShowAll: () => void;
  title?: string;
}) {
  const shown = clients.slice(0, FIRM_PANEL_MAX_CLIENTS);
  return (
    <Box component="nav" aria-label="Clients" sx={{ bgcolor: '#19275F', color: '#fff', height: '100%' }}>
      <FirmPanelHeader title={title} />
      {shown.length === 0 ? (
        <Box sx={{ px: 2, fontSize: 13, opacity: 0.8 }}>
          {canAdd ? 'Add your first client above to get started.' : 'Ask your firm admin to add you to a company.'}
        </Box>
      ) : (
        <Box component="ul" sx={{ listStyle: 'none', m: 0, p: 0 }}>
          {shown.map((c) => (
            <li key={c.id}>
              <Button fullWidth onClick={() => onOpenClient(c.id)} sx={{ justifyContent: 'flex-start', color: '#fff', px: 2 }}>
                {c.name}
              </Button>
            </li>
          ))}
        </Box>
      )}
      {clients.length > FIRM_PANEL_MAX_CLIENTS && (
        <Button onClick={onShowAll} sx={{ color: '#fff', px: 2 }}>
          All clients
        </Button>
      )}
    </Box>
  );
}

export function FirmSettingsPanel({ page, onPage }: { page: FirmSettingsPage; onPage: (p: FirmSettingsPage) => void }) {
  return (
    <Box component="nav" aria-label="Firm settings" sx={{ bgcolor: '#19275F', color: '#fff', height: '100%' }}>
      <FirmPanelHeader title="Settings" />
      {(Object.keys(FIRM_SETTINGS_PAGES) as FirmSettingsPage[]).map((p) => (
        <Button
          key={p}
          fullWidth
          aria-current={p === page ? 'page' : undefined}
          onClick={() => onPage(p)}
          sx={{ justifyContent: 'flex-start', color: '#fff', px: 2, bgcolor: p === page ? 'rgba(255,255,255,0.15)' : 'transparent' }}
        >
          {FIRM_SETTINGS_PAGES[p]}
        </Button>
      ))}
    </Box>
  );
}
