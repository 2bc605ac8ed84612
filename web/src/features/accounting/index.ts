// The books pages, loaded when first opened.
export { loadBooksPages } from './pages';
