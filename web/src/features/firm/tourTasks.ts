// The guided tour's words: the tour carries task ids only; the titles are the screen's own.
const TITLES: Record<string, { title: string; help: string }> = {
  profile: { title: 'Complete your firm profile', help: 'Phone number, billing e-mail and logo.' },
  client: { title: 'Add your first client', help: 'Create a client company for the firm.' },
  team: { title: 'Invite your team', help: 'Give partners and staff their own seats.' },
  tally: { title: 'Link Tally on this computer', help: 'Open a client and link the company open in Tally.' },
  sync: { title: 'Run the first sync', help: "Send a client's Tally books to Quorvane." },
  uploads: { title: 'Upload a document', help: 'Purchase bills and sales invoices for review.' },
  roles: { title: 'Review roles', help: 'Decide who sees which clients.' },
};

const LOCKED: Record<string, string> = {
  module_disabled: 'Turned off for your firm',
};

export function taskWords(id: string): { title: string; help: string } {
  return TITLES[id] ?? { title: id.replace(/[_-]+/g, ' ').replace(/^\w/, (c) => c.toUpperCase()), help: '' };
}

export function lockedWords(reason: string | null): string {
  if (!reason) return 'Not available yet';
  return LOCKED[reason] ?? reason.replace(/[_-]+/g, ' ');
}
