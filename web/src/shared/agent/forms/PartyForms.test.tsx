import { beforeEach, expect, it } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost } from '../../../testing/fakeHost';
import { formProps } from '../../../testing/draftRows';
import type { DraftFormProps } from './formKit';
import { ClientForm } from './PartyForms';

beforeEach(() => {
  const host = installFakeHost();
  host.on('agent_ref_tax_profile', { reply: { tds_enabled: false } });
  host.on('agent_ref_tds_sections', { reply: { data: [] } });
});

const show = (doc: Record<string, unknown>, changes: Array<Record<string, unknown>> = [], blocks: Array<string | null> = []) => {
  const props = formProps(
    'client',
    { client_name: 'Beta Retail', gst_treatment: 'unregistered', ...doc },
    changes,
  ) as unknown as DraftFormProps;
  props.setApproveBlock = (b) => void blocks.push(b);
  return render(
    <QueryClientProvider client={new QueryClient()}>
      <ClientForm {...props} />
    </QueryClientProvider>,
  );
};

it('asks a transporter for its id and checks it; a client that is not one is not asked', () => {
  const cases: Array<{ doc: Record<string, unknown>; shown: boolean; block: string | null }> = [
    { doc: {}, shown: false, block: null },
    { doc: { is_transporter: true }, shown: true, block: null },
    { doc: { is_transporter: true, transporter_id: '12AB' }, shown: true, block: 'A transporter ID is a GSTIN or a 15-character TRANSIN' },
    { doc: { transporter_id: '29AAACB1234D1Z9' }, shown: true, block: null },
    { doc: { is_transporter: true, transporter_id: '88TRANS12345678' }, shown: true, block: null },
  ];
  for (const c of cases) {
    const blocks: Array<string | null> = [];
    const view = show(c.doc, [], blocks);
    expect(screen.getByRole('radiogroup', { name: 'E-commerce operator' })).toBeTruthy();
    expect(screen.queryByLabelText('Transporter ID') !== null, JSON.stringify(c.doc)).toBe(c.shown);
    expect(blocks.at(-1) ?? null, JSON.stringify(c.doc)).toBe(c.block);
    view.unmount();
  }
});

it('turning the roles on and off sends their keys; off also clears the id', () => {
  const changes: Array<Record<string, unknown>> = [];
  show({ is_transporter: true, transporter_id: '29AAACB1234D1Z9' }, changes);
  fireEvent.click(within(screen.getByRole('radiogroup', { name: 'E-commerce operator' })).getByRole('radio', { name: 'Yes' }));
  fireEvent.click(within(screen.getByRole('radiogroup', { name: 'Transporter' })).getByRole('radio', { name: 'No' }));
  fireEvent.change(screen.getByLabelText('Transporter ID'), { target: { value: '29aaacb1234d1z9' } });
  expect(changes).toEqual([
    { is_ecommerce_operator: true },
    { is_transporter: false, transporter_id: null },
    { transporter_id: '29AAACB1234D1Z9' },
  ]);
});
