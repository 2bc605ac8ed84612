// The books pages, loaded when first opened, and the voucher panel the company workspace carries.
export { loadBooksPages } from './pages';
export { VoucherPanelHost } from './VoucherPanelHost';
