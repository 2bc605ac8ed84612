// The uploads page (loaded when first opened), and what the shell's rail, palette and status
// bar show of uploads.
export { loadUploadsPage } from './pages';
export { AutoPostBar } from './autopost/AutoPostBar';
export { RECENT_UPLOADS_QUERY, uploadTarget } from './uploadsList';
export { useUploadsUi } from './uploadsUi';
