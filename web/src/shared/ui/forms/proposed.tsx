// A ledger or party that a journal line or an upload proposes and the books do not hold yet,
// offered in a select as an ordinary option. While it is the select's value it is "active": the
// box carries a "NEW" tag on its top edge and a pencil to edit it. Once the user picks an
// existing record it is "parked": still the first row of the menu, so it can be chosen again.
import type { ReactNode } from 'react';
import { Box, IconButton } from '@mui/material';
import { accountTypeLabel } from '../../lib/domain';
import type { FieldOption } from './options';

export type ProposedKind = 'ledger' | 'client' | 'vendor';

export interface ProposedCellRecord {
  kind: ProposedKind;
  name: string;
  /** A ledger's account type code ("bank", "other_expense", ...). */
  accountType?: string | null;
  /** Tells proposals of one kind apart where a select could offer more than one. */
  key?: string | number;
}

/** Where the proposal comes from: an upload awaiting approval, or a journal being written. */
export type ProposedContext = 'upload' | 'journal';

// Real ids are numbers, slugs or UUIDs; none contains a colon. The id leaves the name out so
// that renaming the proposal with its pencil keeps it the select's value.
const PROPOSED_ID_PREFIX = 'proposed:';

export const proposedOptionId = (r: ProposedCellRecord) => `${PROPOSED_ID_PREFIX}${r.kind}${r.key !== undefined ? `:${r.key}` : ''}`;
export const isProposedOptionId = (v: unknown): boolean => typeof v === 'string' && v.startsWith(PROPOSED_ID_PREFIX);

export const PROPOSED_UPLOAD_NOTE = 'Will be created when this upload is approved';

export function proposedNote(r: ProposedCellRecord, context: ProposedContext = 'upload'): string {
  if (context === 'upload') return PROPOSED_UPLOAD_NOTE;
  if (r.kind === 'client') return 'New client';
  if (r.kind === 'vendor') return 'New vendor';
  const type = accountTypeLabel(r.accountType);
  return type ? `New ledger · ${type}` : 'New ledger';
}

/** The options with the proposal first (an option of the same id is not repeated). */
export function withProposedOption(
  options: FieldOption[],
  r: ProposedCellRecord | null | undefined,
  context: ProposedContext = 'upload',
): FieldOption[] {
  if (!r) return options;
  const id = proposedOptionId(r);
  return [{ value: id, name: r.name, note: proposedNote(r, context) }, ...options.filter((o) => o.value !== id)];
}

export function ProposedNewChip() {
  return (
    <Box
      component="span"
      sx={{
        display: 'inline-flex',
        alignItems: 'center',
        height: 16,
        px: 0.75,
        borderRadius: '8px',
        bgcolor: '#FB782B',
        color: '#fff',
        fontSize: 9.5,
        fontWeight: 800,
        letterSpacing: '0.06em',
        lineHeight: 1,
      }}
    >
      NEW
    </Box>
  );
}

/** Puts the "NEW" tag on the top edge of the box it wraps, while `show`. */
export function ProposedCornerBadge({ show, children }: { show: boolean; children: ReactNode }) {
  return (
    <Box sx={{ position: 'relative', minWidth: 0 }}>
      {children}
      {show && (
        <Box sx={{ position: 'absolute', top: 0, left: 10, transform: 'translateY(-50%)', zIndex: 1, pointerEvents: 'none' }}>
          <ProposedNewChip />
        </Box>
      )}
    </Box>
  );
}

/** The pencil that edits the proposal. Its presses never reach the select it sits in. */
export function ProposedEditButton({ kind, onEdit }: { kind: ProposedKind; onEdit: () => void }) {
  return (
    <IconButton
      size="small"
      aria-label={`Edit proposed ${kind}`}
      onMouseDown={(e) => {
        e.stopPropagation();
        e.preventDefault();
      }}
      onClick={(e) => {
        e.stopPropagation();
        onEdit();
      }}
      sx={{ p: 0.5, color: '#19275F' }}
    >
      <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
        <path d="M3 11.5V13h1.5l7-7L10 4.5zM11 3.5l1.5 1.5 1-1L12 2.5z" fill="currentColor" />
      </svg>
    </IconButton>
  );
}

/** The proposal's name as the select shows it, optionally with its muted note. */
export function ProposedEntityOptionLabel({ record, note }: { record: ProposedCellRecord; note?: string }) {
  return (
    <Box component="span" sx={{ display: 'inline-flex', alignItems: 'center', gap: 1, minWidth: 0, maxWidth: '100%' }}>
      <Box component="span" sx={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
        {record.name}
      </Box>
      {note && (
        <Box component="span" sx={{ fontSize: 12, color: '#57657a', whiteSpace: 'nowrap' }}>
          {note}
        </Box>
      )}
    </Box>
  );
}

/** The proposal's row in the menu: the "NEW" tag, its name and its note. */
export function ProposedCellOptionRow({ record, context = 'upload' }: { record: ProposedCellRecord; context?: ProposedContext }) {
  return (
    <Box component="span" sx={{ display: 'flex', alignItems: 'center', gap: 1, width: '100%', minWidth: 0 }}>
      <ProposedNewChip />
      <ProposedEntityOptionLabel record={record} note={proposedNote(record, context)} />
    </Box>
  );
}

/** A select's proposal: the record, where it comes from, and the edit action. */
export interface ProposedOption {
  record: ProposedCellRecord;
  context?: ProposedContext;
  onEdit?: () => void;
}
