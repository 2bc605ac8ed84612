import { beforeEach, expect, it } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { formProps } from '../../../testing/draftRows';
import type { DraftFormProps } from './formKit';
import { InvoiceFormDraft } from './InvoiceForm';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('agent_ref_tax_profile', { reply: { tds_enabled: true } });
  host.on('agent_ref_tds_sections', { reply: { data: [{ id: 4, section_code: '194C', name: 'Contractors' }] } });
  host.on('agent_ref_categories', { reply: { data: [] } });
});

const show = (doc: Record<string, unknown>, changes: Array<Record<string, unknown>>) =>
  render(
    <QueryClientProvider client={new QueryClient()}>
      <InvoiceFormDraft {...(formProps('purchase_invoice', doc, changes) as unknown as DraftFormProps)} />
    </QueryClientProvider>,
  );

it('opens More details for a draft with TDS, and a per-line TDS is only named, not edited', async () => {
  show({ vendor_name: 'Acme', tds_applicable: true, tds_calculation_type: 'item_level', line_items: [] }, []);
  await screen.findByText('TDS is worked out per line on this draft. Edit it in the web.');
  expect(screen.queryByText('TDS section')).toBeNull();
});

it('turning TDS on sends the entity-level calculation unless one is stored, and with TDS on its section is asked for', async () => {
  const changes: Array<Record<string, unknown>> = [];
  const view = show({ vendor_name: 'Acme', notes: 'x', line_items: [] }, changes);
  fireEvent.click(within(await screen.findByRole('radiogroup', { name: 'TDS' })).getByRole('radio', { name: 'Yes' }));
  expect(changes).toEqual([{ tds_applicable: true, tds_calculation_type: 'entity_level' }]);
  view.unmount();
  changes.length = 0;
  show({ vendor_name: 'Acme', tds_applicable: true, tds_calculation_type: 'entity_level', line_items: [] }, changes);
  fireEvent.click(within(await screen.findByRole('radiogroup', { name: 'TDS' })).getByRole('radio', { name: 'No' }));
  expect(changes).toEqual([{ tds_applicable: false }]);
  await screen.findByText('TDS section');
});
