// A books document drawn as its paper sheet: the model built from a sales invoice, bill, journal
// voucher or payment, and the preview that draws it. Its face: both, for a bank line's record.
export { AttachmentList, DeclarationNote, DocumentPreview } from './DocumentPreview';
export {
  type BooksAttachment,
  buildJournalDocumentModel,
  buildPaymentPreviewModel,
  buildSavedBillPrintModel,
  buildSavedSalesInvoicePrintModel,
  type DetailItem,
  type DocumentSheetModel,
  invoiceDetailItems,
  type InvoiceRecord,
  journalDetailItems,
  type JournalRecord,
  type PartyRecord,
  paymentDetailItems,
  type PaymentVoucherRecord,
  type PrintBank,
  type PrintCompany,
} from './documentSheet';
