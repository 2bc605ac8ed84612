import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { emailText, VizBlockView } from './ChatViews';
import { classifyInteractive } from './vizBlocks';

const proposal = classifyInteractive({
  type: 'interactive',
  kind: 'schedule_proposal',
  card_id: 'card-7',
  waiting: true,
  block: {
    summary: 'A weekly look at unpaid sales invoices.',
    cron_description: 'Every Monday at 9:00',
    payload: {
      title: 'Overdue invoices',
      description: 'Lists sales invoices past their due date.',
      instructions: 'Group by client and total the amounts.',
      schedule_kind: 'cron',
      cron_expression: '0 9 * * 1',
      timezone: 'Asia/Kolkata',
      delivery_method: 'email',
    },
  },
});

describe('a schedule proposal', () => {
  it('shows what the schedule will do, and is answered only while the chat waits on it', () => {
    expect(proposal?.type).toBe('schedule_proposal');
    const answer = vi.fn();
    const { rerender } = render(<VizBlockView viz={proposal!} onInteractive={answer} />);
    screen.getByText('Overdue invoices');
    screen.getByText('Every Monday at 9:00');
    screen.getByText('Asia/Kolkata');
    screen.getByText('By e-mail');
    screen.getByText('Group by client and total the amounts.');
    fireEvent.click(screen.getByRole('button', { name: 'Schedule it' }));
    expect(answer).toHaveBeenCalledWith('card-7', 'Schedule it');
    rerender(<VizBlockView viz={proposal!} />);
    expect(screen.queryByRole('button', { name: 'Schedule it' })).toBeNull();
    rerender(
      <VizBlockView
        viz={{ ...(proposal as Extract<typeof proposal, { type: 'schedule_proposal' }>)!, decision: 'scheduled', waiting: false }}
        onInteractive={answer}
      />,
    );
    screen.getByText('Scheduled');
    expect(screen.queryByRole('button', { name: 'Schedule it' })).toBeNull();
  });
});

describe('an e-mail preview', () => {
  const html =
    '<html><head><style>p{color:red}</style><script>window.hacked=1</script></head><body><h1>Overdue invoices</h1><p>Dear Priya,</p><table><tr><td>Acme</td><td>₹1,180</td></tr></table><img src="https://x.example/t.gif" onerror="window.hacked=2"></body></html>';

  it('reads as its text lines: no script, style or markup survives', () => {
    expect(emailText(html)).toEqual(['Overdue invoices', 'Dear Priya,', 'Acme  ₹1,180']);
    expect((window as { hacked?: number }).hacked).toBeUndefined();
  });

  it('shows the subject and the body, and is approved or sent back', () => {
    const viz = classifyInteractive({
      type: 'interactive',
      kind: 'email_preview',
      card_id: 'card-8',
      block: { subject: 'Weekly overdue list', html, schedule_title: 'Overdue invoices' },
    });
    const answer = vi.fn();
    const { container } = render(<VizBlockView viz={viz!} onInteractive={answer} />);
    screen.getByText('Weekly overdue list');
    screen.getByText('Dear Priya,');
    expect(container.querySelector('script, img, table')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Ask for changes' }));
    expect(answer).toHaveBeenCalledWith('card-8', 'Change the e-mail');
  });
});
