// Form fields bound to react-hook-form by `name` and `control`: label on top, message under.
import { useState, type KeyboardEvent, type ReactNode } from 'react';
import { Controller, type Control, type FieldValues, type Path, type RegisterOptions } from 'react-hook-form';
import { Box, Button, Chip, CircularProgress, Collapse, InputAdornment, MenuItem, TextField, Tooltip } from '@mui/material';
import { TABLE_MOTION_MS } from '../tables/core';
import { describeError } from '../../lib/ipc';
import { dayYmd } from '../../lib/format';
import { GSTIN_PATTERN, normalizeGstin } from '../../lib/gst';
import {
  ProposedCellOptionRow,
  ProposedCornerBadge,
  ProposedEditButton,
  ProposedEntityOptionLabel,
  proposedOptionId,
  withProposedOption,
  type ProposedOption,
} from './proposed';
import type { FieldOption } from './options';

interface Bound<T extends FieldValues> {
  name: Path<T>;
  control: Control<T>;
  label?: string;
  rules?: RegisterOptions<T, Path<T>>;
  tooltip?: string;
  dense?: boolean;
  hideMessage?: boolean;
  placeholder?: string;
  disabled?: boolean;
}

function Label({ label, tooltip, htmlFor }: { label?: string; tooltip?: string; htmlFor: string }) {
  if (!label) return null;
  // The tooltip icon sits beside the <label>, not in it, so the field's name is the label alone.
  return (
    <Box sx={{ display: 'flex', alignItems: 'center', gap: 0.5, mb: 0.5 }}>
      <Box component="label" htmlFor={htmlFor} id={`${htmlFor}-label`} sx={{ fontSize: 12, fontWeight: 600, color: '#19275F' }}>
        {label}
      </Box>
      {tooltip && (
        <Tooltip title={tooltip}>
          <Box component="span" tabIndex={0} aria-label={tooltip} sx={{ cursor: 'help', fontSize: 12, color: '#19275F' }}>
            ⓘ
          </Box>
        </Tooltip>
      )}
    </Box>
  );
}

const fieldId = (name: string) => `qx-field-${name.replace(/[^a-zA-Z0-9_-]/g, '-')}`;

interface TextLook {
  label?: string;
  tooltip?: string;
  dense?: boolean;
  hideMessage?: boolean;
  placeholder?: string;
  disabled?: boolean;
  multiline?: boolean;
  rows?: number;
  type?: string;
}

/** The text field's look outside a form: label on top, message under (or only the red border). */
export function QxTextField({
  id,
  name,
  value,
  onChange,
  onBlur,
  error,
  label,
  tooltip,
  dense,
  hideMessage,
  placeholder = 'Enter text',
  disabled,
  multiline,
  rows,
  type,
  inputRef,
}: TextLook & {
  id?: string;
  name?: string;
  value: string;
  onChange: (v: string) => void;
  onBlur?: () => void;
  error?: string | null;
  inputRef?: React.Ref<HTMLInputElement>;
}) {
  const fid = id ?? fieldId(name ?? label ?? 'text');
  return (
    <Box>
      <Label label={label} tooltip={tooltip} htmlFor={fid} />
      <TextField
        name={name}
        inputRef={inputRef}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onBlur={onBlur}
        id={fid}
        type={type}
        fullWidth
        multiline={multiline}
        rows={multiline ? (rows ?? 2) : undefined}
        placeholder={placeholder}
        disabled={disabled}
        error={!!error}
        helperText={hideMessage ? undefined : error || undefined}
        slotProps={{ input: { sx: { minHeight: multiline ? undefined : dense ? 36 : 42, py: multiline ? 0.75 : undefined } } }}
        sx={{ '& .MuiOutlinedInput-input': { py: multiline ? 0 : dense ? '7px' : '10px' } }}
      />
    </Box>
  );
}

export function RHFQxTextField<T extends FieldValues>({
  name,
  control,
  rules,
  transform,
  ...look
}: Bound<T> & TextLook & { transform?: (v: string) => string }) {
  return (
    <Controller
      name={name}
      control={control}
      rules={rules}
      render={({ field, fieldState }) => (
        <QxTextField
          {...look}
          id={fieldId(name)}
          name={field.name}
          inputRef={field.ref}
          value={field.value ?? ''}
          onBlur={field.onBlur}
          onChange={(v) => field.onChange(transform ? transform(v) : v)}
          error={fieldState.error?.message}
        />
      )}
    />
  );
}

export function RHFTextAreaField<T extends FieldValues>(p: Bound<T> & { rows?: number }) {
  return <RHFQxTextField {...p} multiline rows={p.rows ?? 2} />;
}

export type { FieldOption };
export type SelectOption = FieldOption;

/** An option's menu row: its name and muted note, or the proposal's row. */
export function optionRow(o: FieldOption, proposed?: ProposedOption): ReactNode {
  if (proposed && o.value === proposedOptionId(proposed.record))
    return <ProposedCellOptionRow record={proposed.record} context={proposed.context} />;
  return (
    <>
      {o.name}
      {o.note && (
        <Box component="span" sx={{ ml: 'auto', pl: 2, fontSize: 12, color: '#57657a' }}>
          {o.note}
        </Box>
      )}
    </>
  );
}

/** `numeric` stores a chosen option as a number and no choice as null (ids kept as numbers by
 *  the form); `placeholder` is shown while nothing is chosen. */
export function RHFSelectField<T extends FieldValues>({
  name,
  control,
  label,
  rules,
  options,
  loading,
  emptyHeading = 'No Options Available',
  emptyLine,
  disabled,
  proposed,
  numeric,
  placeholder,
}: Bound<T> & {
  options: FieldOption[];
  loading?: boolean;
  emptyHeading?: string;
  emptyLine?: string;
  proposed?: ProposedOption;
  numeric?: boolean;
}) {
  const id = fieldId(name);
  const list = withProposedOption(options, proposed?.record, proposed?.context);
  return (
    <Controller
      name={name}
      control={control}
      rules={rules}
      render={({ field, fieldState }) => {
        const value = field.value === null || field.value === undefined ? '' : String(field.value);
        const active = !!proposed && value === proposedOptionId(proposed.record);
        return (
          <Box>
            <Label label={label} htmlFor={id} />
            <ProposedCornerBadge show={active}>
              <TextField
                select
                {...field}
                value={value}
                id={id}
                fullWidth
                disabled={disabled}
                error={!!fieldState.error}
                helperText={fieldState.error?.message}
                onChange={(e) => field.onChange(numeric ? (e.target.value === '' ? null : Number(e.target.value)) : e.target.value)}
                slotProps={{
                  input: {
                    sx: { height: 38 },
                    endAdornment:
                      active && proposed?.onEdit ? (
                        <InputAdornment position="end" sx={{ mr: 2 }}>
                          <ProposedEditButton kind={proposed.record.kind} onEdit={proposed.onEdit} />
                        </InputAdornment>
                      ) : undefined,
                  },
                  select: {
                    // The label on top names the select (a div, which a <label for> cannot name).
                    labelId: label ? `${id}-label` : undefined,
                    SelectDisplayProps: label ? ({ 'aria-labelledby': `${id}-label` } as object) : undefined,
                    displayEmpty: !!placeholder,
                    renderValue: (v) =>
                      active ? (
                        <ProposedEntityOptionLabel record={proposed!.record} />
                      ) : v === '' ? (
                        <Box component="span" sx={{ color: '#94a3b8' }}>
                          {placeholder}
                        </Box>
                      ) : (
                        (list.find((o) => o.value === v)?.name ?? String(v))
                      ),
                  },
                }}
              >
                {loading ? (
                  <MenuItem disabled>
                    <CircularProgress size={14} sx={{ mr: 1 }} aria-label={label ? `Loading ${label}` : 'Loading the options'} />
                    Loading…
                  </MenuItem>
                ) : list.length === 0 ? (
                  <MenuItem disabled>
                    <Box>
                      <Box sx={{ fontWeight: 600 }}>{emptyHeading}</Box>
                      {emptyLine && <Box sx={{ fontSize: 12 }}>{emptyLine}</Box>}
                    </Box>
                  </MenuItem>
                ) : (
                  list.map((o) => (
                    <MenuItem key={o.value} value={o.value}>
                      {optionRow(o, proposed)}
                    </MenuItem>
                  ))
                )}
              </TextField>
            </ProposedCornerBadge>
          </Box>
        );
      }}
    />
  );
}
export const RHFQxSelectField = RHFSelectField;

/** A date stored as an ISO timestamp ('' when cleared); half-typed invalid dates are skipped. */
export function onDateFieldChange(value: string, set: (v: string) => void): void {
  if (value === '') return set('');
  const d = new Date(`${value}T00:00:00`);
  if (!Number.isNaN(d.getTime())) set(d.toISOString());
}

export function RHFQxDateField<T extends FieldValues>({ name, control, label, rules }: Bound<T>) {
  const id = fieldId(name);
  return (
    <Controller
      name={name}
      control={control}
      rules={rules}
      render={({ field, fieldState }) => {
        const d = field.value ? new Date(field.value) : null;
        const ymd = d && !Number.isNaN(d.getTime()) ? dayYmd(d) : '';
        return (
          <Box>
            <Label label={label} htmlFor={id} />
            <TextField
              id={id}
              type="date"
              fullWidth
              value={ymd}
              onBlur={field.onBlur}
              onChange={(e) => onDateFieldChange(e.target.value, field.onChange)}
              error={!!fieldState.error}
              helperText={fieldState.error?.message}
            />
          </Box>
        );
      }}
    />
  );
}

export const GST_FETCH_FAILED = 'Could not fetch GST details. Please try again.';

/** GSTIN input: upper-cased, at most 15 characters; "Fetch" appears only for a GSTIN shape. */
export function RHFQxGstField<T extends FieldValues>({
  name,
  control,
  label = 'GSTIN',
  rules,
  lookup,
  onDetails,
}: Bound<T> & { lookup?: (gstin: string) => Promise<unknown>; onDetails?: (d: unknown) => void }) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const id = fieldId(name);
  return (
    <Controller
      name={name}
      control={control}
      rules={rules}
      render={({ field, fieldState }) => {
        const v = normalizeGstin(field.value);
        const shaped = GSTIN_PATTERN.test(v);
        return (
          <Box>
            <Label label={label} htmlFor={id} />
            <TextField
              {...field}
              id={id}
              value={field.value ?? ''}
              onChange={(e) => {
                setFailure(null);
                field.onChange(e.target.value.toUpperCase().slice(0, 15));
              }}
              fullWidth
              error={!!fieldState.error || !!failure}
              helperText={fieldState.error?.message ?? failure}
              slotProps={{
                htmlInput: { maxLength: 15 },
                input: {
                  endAdornment: lookup ? (
                    <InputAdornment position="end">
                      {/* Grows into view once the text has the GSTIN shape. */}
                      <Collapse in={shaped} orientation="horizontal" unmountOnExit timeout={TABLE_MOTION_MS.base}>
                        <Button
                          size="small"
                          disabled={busy}
                          onClick={async () => {
                            setBusy(true);
                            try {
                              const details = await lookup(v);
                              onDetails?.(details);
                            } catch {
                              setFailure(GST_FETCH_FAILED);
                            } finally {
                              setBusy(false);
                            }
                          }}
                        >
                          {busy ? <CircularProgress size={14} aria-label="Fetching the GSTIN details" /> : 'Fetch'}
                        </Button>
                      </Collapse>
                    </InputAdornment>
                  ) : undefined,
                },
              }}
            />
          </Box>
        );
      }}
    />
  );
}

const EMAIL = /^[^\s@,]+@[^\s@,]+\.[^\s@,]+$/;
export const EMAIL_INVALID = 'Enter a valid email';
export const EMAIL_DUPLICATE = 'Email already added';

/** Adds a typed address to the list, or says why it cannot. */
export function addEmail(list: string[], typed: string): { list: string[]; error: string | null } {
  const t = typed.trim().replace(/,$/, '').trim();
  if (t === '') return { list, error: null };
  if (!EMAIL.test(t)) return { list, error: EMAIL_INVALID };
  if (list.some((e) => e.toLowerCase() === t.toLowerCase())) return { list, error: EMAIL_DUPLICATE };
  return { list: [...list, t], error: null };
}

/** `commitRef` lets the form commit what is still typed before it submits; it returns false
 *  when the typed text is not a usable address. */
export function RHFQxEmailChipsField<T extends FieldValues>({
  name,
  control,
  label,
  commitRef,
}: Bound<T> & { commitRef?: { current: (() => boolean) | null } }) {
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const id = fieldId(name);
  return (
    <Controller
      name={name}
      control={control}
      render={({ field }) => {
        const list: string[] = field.value ?? [];
        const commit = () => {
          const r = addEmail(list, text);
          setError(r.error);
          if (!r.error) {
            if (r.list !== list) field.onChange(r.list);
            setText('');
          }
          return !r.error;
        };
        if (commitRef) commitRef.current = commit;
        return (
          <Box>
            <Label label={label} htmlFor={id} />
            <Box sx={{ display: 'flex', flexWrap: 'wrap', gap: 0.5, mb: 0.5 }}>
              {list.map((e) => (
                <Chip key={e} label={e} size="small" onDelete={() => field.onChange(list.filter((x) => x !== e))} />
              ))}
            </Box>
            <TextField
              id={id}
              fullWidth
              value={text}
              placeholder="Add another recipient's email"
              error={!!error}
              helperText={error}
              onChange={(e) => {
                const v = e.target.value;
                if (v.endsWith(',')) {
                  setText(v);
                  const r = addEmail(list, v);
                  setError(r.error);
                  if (!r.error) {
                    field.onChange(r.list);
                    setText('');
                  }
                } else setText(v);
              }}
              onKeyDown={(e: KeyboardEvent) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  commit();
                }
              }}
              onBlur={commit}
            />
          </Box>
        );
      }}
    />
  );
}

export function QxaiSwitch({
  checked,
  onChange,
  label,
  small,
  disabled,
}: {
  checked: boolean;
  onChange: (v: boolean) => void;
  label: string;
  small?: boolean;
  disabled?: boolean;
}) {
  const [w, h, t] = small ? [24, 14, 12] : [32, 18.4, 16];
  return (
    <Box
      component="button"
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      sx={{
        position: 'relative',
        width: w,
        height: h,
        p: 0,
        border: 0,
        borderRadius: h,
        cursor: 'pointer',
        bgcolor: checked ? '#19275F' : '#bdc3c7',
        '&::before': { content: '""', position: 'absolute', inset: '-8px -12px' },
        '&:focus-visible': { outline: '3px solid rgba(251, 120, 43, 0.5)' },
      }}
    >
      <Box
        component="span"
        sx={{
          position: 'absolute',
          top: (h - t) / 2,
          left: checked ? w - t - (h - t) / 2 : (h - t) / 2,
          width: t,
          height: t,
          borderRadius: '50%',
          bgcolor: '#fff',
          transition: 'left 120ms',
        }}
      />
    </Box>
  );
}

export function fieldErrorMessage(e: unknown): string {
  return describeError(e).message;
}

export type { ReactNode };
