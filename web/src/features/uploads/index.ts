// The uploads page (the app shell loads it when first opened, with the auditor's chat docked
// beside its list), and what the shell's rail, palette and status bar show of uploads.
export { UploadsPage, type FileChat } from './UploadsPage';
export { AutoPostBar } from './autopost/AutoPostBar';
export { UploadTray, useUploadTray } from './list/uploadTray';
export { RECENT_UPLOADS_QUERY, uploadTarget } from './uploadsList';
export { useUploadsUi } from './uploadsUi';
