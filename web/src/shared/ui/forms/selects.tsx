import { useMemo, useRef, useState, type ReactNode } from 'react';
import { Box, Checkbox, IconButton, InputAdornment, ListSubheader, MenuItem, Popover, TextField } from '@mui/material';
import { DropdownChevronIcon } from '../chipsTooltipsKpis';
import { CONTROL_HEIGHT, REPORT_CONTROL_HEIGHT, REPORT_FILTER_MIN_WIDTH } from '../tables/core';
import { getCountryDialCode, useCountries } from '../../lib/countries';
import { optionRow, type FieldOption } from './fields';
import {
  ProposedCornerBadge,
  ProposedEditButton,
  ProposedEntityOptionLabel,
  proposedOptionId,
  withProposedOption,
  type ProposedOption,
} from './proposed';

/** A select outside a form: optional icon, search box pinned on top, clear control, and an
 *  optional proposed (not yet created) record offered first. */
export function QxSelectField({
  value,
  onChange,
  options,
  label,
  icon,
  width,
  fullWidth,
  flat,
  searchable,
  clearable,
  clearLabel = 'Clear selection',
  placeholder,
  proposed,
}: {
  value: string;
  onChange: (v: string) => void;
  options: FieldOption[];
  label: string;
  icon?: ReactNode;
  width?: number;
  fullWidth?: boolean;
  flat?: boolean;
  searchable?: boolean;
  clearable?: boolean;
  clearLabel?: string;
  placeholder?: string;
  proposed?: ProposedOption;
}) {
  const [q, setQ] = useState('');
  const all = useMemo(
    () => withProposedOption(options, proposed?.record, proposed?.context),
    [options, proposed?.record, proposed?.context],
  );
  const shown = useMemo(() => all.filter((o) => o.name.toLowerCase().includes(q.trim().toLowerCase())), [all, q]);
  const active = !!proposed && value === proposedOptionId(proposed.record);
  const clear = clearable && value !== '';
  const edit = active && proposed?.onEdit;
  return (
    <ProposedCornerBadge show={active}>
      <TextField
        select
        value={value}
        onChange={(e) => onChange(e.target.value)}
        fullWidth={fullWidth}
        sx={{
          width: fullWidth ? undefined : width,
          '& .MuiInputBase-root': { height: 38, fontSize: 14, ...(flat ? { borderRadius: '2px' } : {}) },
          ...(flat ? { '& fieldset': { borderColor: '#D2D5DA' } } : {}),
        }}
        slotProps={{
          htmlInput: { 'aria-label': label },
          select: {
            IconComponent: DropdownChevronIcon,
            displayEmpty: !!placeholder,
            renderValue: (v) =>
              v === '' ? (
                <Box component="span" sx={{ color: '#94a3b8' }}>
                  {placeholder}
                </Box>
              ) : active ? (
                <ProposedEntityOptionLabel record={proposed!.record} />
              ) : (
                (all.find((o) => o.value === v)?.name ?? String(v))
              ),
            onClose: () => setQ(''),
            MenuProps: { autoFocus: !searchable },
          },
          input: {
            startAdornment: icon ? <InputAdornment position="start">{icon}</InputAdornment> : undefined,
            endAdornment:
              clear || edit ? (
                <InputAdornment position="end" sx={{ mr: 2 }}>
                  {edit && <ProposedEditButton kind={proposed!.record.kind} onEdit={proposed!.onEdit!} />}
                  {clear && (
                    <IconButton size="small" aria-label={clearLabel} onClick={() => onChange('')}>
                      ×
                    </IconButton>
                  )}
                </InputAdornment>
              ) : undefined,
          },
        }}
      >
        {searchable && (
          <ListSubheader>
            <TextField
              size="small"
              autoFocus
              fullWidth
              placeholder="Search fields"
              value={q}
              onChange={(e) => setQ(e.target.value)}
              onKeyDown={(e) => e.stopPropagation()}
              slotProps={{ htmlInput: { 'aria-label': 'Search fields' } }}
            />
          </ListSubheader>
        )}
        {shown.map((o) => (
          <MenuItem key={o.value} value={o.value}>
            {optionRow(o, proposed)}
          </MenuItem>
        ))}
      </TextField>
    </ProposedCornerBadge>
  );
}

/** The table toolbar's search box; the clear button replays the change with '' and refocuses. */
export function TableSearchField({
  value,
  onChange,
  placeholder = 'Search through all your data',
  label = 'Search',
}: {
  value: string;
  onChange: (v: string) => void;
  placeholder?: string;
  label?: string;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <TextField
      inputRef={input}
      value={value}
      placeholder={placeholder}
      onChange={(e) => onChange(e.target.value)}
      sx={{ '& .MuiInputBase-root': { height: 38 } }}
      slotProps={{
        htmlInput: { 'aria-label': label },
        input: {
          endAdornment: value ? (
            <InputAdornment position="end">
              <IconButton
                size="small"
                aria-label="Clear search"
                onClick={() => {
                  onChange('');
                  input.current?.focus();
                }}
              >
                ×
              </IconButton>
            </InputAdornment>
          ) : undefined,
        },
      }}
    />
  );
}

export interface FilterOption {
  value: string;
  label: string;
  count?: number;
}

/** The checkbox list inside a filter dropdown: search box, "Select All" over the shown
 *  options, a count per option. With `onSearch` the search is the server's and the options
 *  are shown as given. */
export function FilterOptionsList({
  label,
  options,
  value,
  onChange,
  onSearch,
}: {
  label: string;
  options: FilterOption[];
  value: string[];
  onChange: (v: string[]) => void;
  onSearch?: (term: string) => void;
}) {
  const [q, setQ] = useState('');
  const shown = onSearch ? options : options.filter((o) => o.label.toLowerCase().includes(q.trim().toLowerCase()));
  const all = shown.length > 0 && shown.every((o) => value.includes(o.value));
  return (
    <Box sx={{ fontSize: 11 }}>
      <TextField
        size="small"
        fullWidth
        placeholder="Search options"
        value={q}
        slotProps={{ htmlInput: { 'aria-label': 'Search options' } }}
        onChange={(e) => {
          setQ(e.target.value);
          onSearch?.(e.target.value);
        }}
      />
      {shown.length === 0 ? (
        <Box sx={{ p: 1, color: '#57657a' }}>No filters options</Box>
      ) : (
        <Box role="group" aria-label={label}>
          <Box component="label" sx={{ display: 'flex', alignItems: 'center' }}>
            <Checkbox
              size="small"
              checked={all}
              onChange={() =>
                onChange(
                  all ? value.filter((v) => !shown.some((o) => o.value === v)) : [...new Set([...value, ...shown.map((o) => o.value)])],
                )
              }
            />
            Select All
          </Box>
          {shown.map((o) => (
            <Box component="label" key={o.value} sx={{ display: 'flex', alignItems: 'center' }}>
              <Checkbox
                size="small"
                checked={value.includes(o.value)}
                onChange={() => onChange(value.includes(o.value) ? value.filter((v) => v !== o.value) : [...value, o.value])}
              />
              <Box component="span" sx={{ flex: 1 }}>
                {o.label}
              </Box>
              {o.count !== undefined && (
                <Box component="span" sx={{ color: '#57657a' }}>
                  {o.count}
                </Box>
              )}
            </Box>
          ))}
        </Box>
      )}
    </Box>
  );
}

/** A filter dropdown with checkboxes, a search box and "Select All". */
export function MultiSelectFiltersField({
  label,
  options,
  value,
  onChange,
  onSearch,
  report,
  maxWidth = 180,
}: {
  label: string;
  options: FilterOption[];
  value: string[];
  onChange: (v: string[]) => void;
  onSearch?: (term: string) => void;
  report?: boolean;
  maxWidth?: number;
}) {
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  return (
    <>
      <Box
        component="button"
        type="button"
        ref={anchor}
        onClick={() => setOpen(true)}
        aria-haspopup="dialog"
        sx={{
          height: report ? REPORT_CONTROL_HEIGHT : CONTROL_HEIGHT,
          minWidth: report ? REPORT_FILTER_MIN_WIDTH : undefined,
          maxWidth: report ? maxWidth : undefined,
          overflow: 'hidden',
          textOverflow: 'ellipsis',
          whiteSpace: 'nowrap',
          px: 1.5,
          border: '1px solid #D2D5DA',
          borderRadius: '2px',
          bgcolor: '#fff',
          color: '#19275F',
          fontSize: 13,
          cursor: 'pointer',
          display: 'inline-flex',
          alignItems: 'center',
          gap: 1,
        }}
      >
        {label}
        {value.length > 0 ? ` (${value.length})` : ''} <DropdownChevronIcon />
      </Box>
      <Popover
        open={open}
        anchorEl={anchor.current}
        onClose={() => setOpen(false)}
        anchorOrigin={{ vertical: 'bottom', horizontal: 'left' }}
        slotProps={{ paper: { sx: { width: { xs: 250, md: 280 }, maxWidth: 'calc(100vw - 32px)', fontSize: 11, p: 1 } } }}
      >
        <FilterOptionsList label={label} options={options} value={value} onChange={onChange} onSearch={onSearch} />
      </Popover>
    </>
  );
}

// Phone numbers with a country dial code. Minimum national lengths for the dial codes our
// users meet most; others need at least 6 digits.
const MIN_DIGITS: Record<string, number> = { '91': 10, '1': 10, '44': 10, '971': 9, '966': 9, '65': 8, '61': 9 };

export function isPhoneComplete(digits: string, dialCode: string): boolean {
  return digits.replace(/\D/g, '').length >= (MIN_DIGITS[dialCode] ?? 6);
}

export function formatPhoneWithCode(saved: string | null | undefined, dialCode?: string | null): string {
  const d = (saved ?? '').replace(/\D/g, '');
  if (!d) return '';
  const code = (dialCode ?? '').replace(/\D/g, '');
  if (code && d.startsWith(code) && d.length > code.length) return `+${code} ${d.slice(code.length)}`;
  return code ? `+${code} ${d}` : d;
}

export function QxaiMobileField({
  country,
  onCountry,
  number,
  onNumber,
  label = 'Mobile number',
}: {
  country: string;
  onCountry: (c: string) => void;
  number: string;
  onNumber: (n: string) => void;
  label?: string;
}) {
  const { options } = useCountries();
  const code = getCountryDialCode(country);
  const incomplete = number !== '' && !isPhoneComplete(number, code);
  return (
    <Box sx={{ display: 'flex', gap: 1 }}>
      <QxSelectField
        label="Country"
        value={country}
        options={options.map((o) => ({ value: o.value, name: o.label }))}
        searchable
        width={160}
        onChange={(c) => {
          onCountry(c);
          onNumber('');
        }}
        placeholder="India"
      />
      <TextField
        value={number}
        onChange={(e) => onNumber(e.target.value.replace(/[^\d]/g, ''))}
        error={incomplete}
        helperText={incomplete ? 'Enter the full number' : undefined}
        slotProps={{
          htmlInput: { 'aria-label': label, inputMode: 'tel' },
          input: { startAdornment: <InputAdornment position="start">+{code}</InputAdornment> },
        }}
      />
    </Box>
  );
}
