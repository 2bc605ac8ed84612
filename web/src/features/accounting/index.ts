// The books pages, loaded when first opened.
export const loadBooksPages = () => import('./BooksPages');
