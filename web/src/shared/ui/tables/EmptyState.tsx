// The empty state of a table: nothing yet (with up to two actions) or nothing that matches.
import { Box, Button, Tooltip } from '@mui/material';

export const FILTERED_EMPTY_TITLE = 'No results match these filters';
export const FILTERED_EMPTY_DESCRIPTION = 'Try adjusting your search, filters, or date range.';

export interface EmptyStateAction {
  label: string;
  onClick: () => void;
  /** The page header's create action: drawn as the primary button, with a plus. */
  create?: boolean;
}

function BadgeIcon({ filtered, size }: { filtered: boolean; size: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden="true">
      {filtered ? (
        <path
          d="M7 12A5 5 0 1 0 7 2a5 5 0 0 0 0 10zm3.5-1.5L14 14"
          stroke="currentColor"
          strokeWidth="1.4"
          fill="none"
          strokeLinecap="round"
        />
      ) : (
        <path d="M2 9l2-6h8l2 6v4H2zm0 0h4l1 2h2l1-2h4" stroke="currentColor" strokeWidth="1.3" fill="none" strokeLinejoin="round" />
      )}
    </svg>
  );
}

export function DataTableEmptyState({
  variant = 'no-data',
  title,
  description,
  actions = [],
  onClearFilters,
  size = 'default',
  tone = 'default',
}: {
  variant?: 'no-data' | 'filtered';
  title?: string;
  description?: string;
  actions?: EmptyStateAction[];
  onClearFilters?: () => void;
  size?: 'default' | 'compact';
  tone?: 'default' | 'inverse';
}) {
  const filtered = variant === 'filtered';
  const compact = size === 'compact';
  const inverse = tone === 'inverse';
  const heading = filtered ? FILTERED_EMPTY_TITLE : (title ?? 'No records found.');
  const text = filtered ? FILTERED_EMPTY_DESCRIPTION : description;
  const badge = compact ? 32 : 44;
  const fg = inverse ? '#fff' : '#19275F';
  const buttonSx = (primary: boolean) => ({
    textTransform: 'none',
    fontSize: compact ? 12 : 13,
    borderRadius: '2px',
    boxShadow: 'none',
    ...(primary
      ? {
          bgcolor: inverse ? '#fff' : '#19275F',
          color: inverse ? '#19275F' : '#fff',
          '&:hover': { bgcolor: inverse ? '#EEF1FF' : '#121d49', boxShadow: 'none' },
        }
      : { color: fg, borderColor: inverse ? 'rgba(255,255,255,0.5)' : '#D2D5DA' }),
  });
  return (
    <Box
      data-tone={tone}
      data-size={size}
      sx={{ textAlign: 'center', p: compact ? 2 : 4, color: fg, bgcolor: inverse ? '#19275F' : 'transparent' }}
    >
      <Box
        data-badge
        sx={{
          mx: 'auto',
          width: badge,
          height: badge,
          borderRadius: '50%',
          display: 'grid',
          placeItems: 'center',
          bgcolor: inverse ? 'rgba(255,255,255,0.15)' : '#EEF1FF',
        }}
      >
        <BadgeIcon filtered={filtered} size={compact ? 16 : 20} />
      </Box>
      <Box sx={{ fontWeight: 700, mt: 1, fontSize: compact ? 12 : 14 }}>{heading}</Box>
      {text && (
        <Tooltip title={compact ? text : ''} describeChild>
          <Box
            sx={{
              fontSize: compact ? 12 : 13,
              opacity: 0.8,
              maxWidth: 420,
              mx: 'auto',
              ...(compact ? { display: '-webkit-box', WebkitLineClamp: 2, WebkitBoxOrient: 'vertical', overflow: 'hidden' } : {}),
            }}
          >
            {text}
          </Box>
        </Tooltip>
      )}
      <Box sx={{ display: 'flex', gap: 1, justifyContent: 'center', mt: compact ? 1 : 1.5 }}>
        {filtered
          ? onClearFilters && (
              <Button size="small" variant="outlined" sx={buttonSx(false)} onClick={onClearFilters}>
                Clear filters
              </Button>
            )
          : actions.slice(0, 2).map((a) => (
              <Button
                key={a.label}
                size="small"
                variant={a.create ? 'contained' : 'outlined'}
                sx={buttonSx(!!a.create)}
                onClick={a.onClick}
                startIcon={
                  a.create ? (
                    <Box component="span" aria-hidden="true" sx={{ fontSize: '1.1em', lineHeight: 1 }}>
                      +
                    </Box>
                  ) : undefined
                }
              >
                {a.label}
              </Button>
            ))}
      </Box>
    </Box>
  );
}
