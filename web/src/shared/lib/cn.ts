import { clsx, type ClassValue } from 'clsx';
import { extendTailwindMerge } from 'tailwind-merge';

// Our type-scale classes (text-caption … text-title-lg) are font sizes, not colours, so a size
// and a colour class side by side both survive.
const merge = extendTailwindMerge({
  extend: {
    classGroups: {
      'font-size': [{ text: ['caption', 'cell', 'body-sm', 'body', 'title-md', 'title-lg'] }],
    },
  },
});

/** Joins class names; among conflicting utility classes the last one wins. */
export function cn(...classes: ClassValue[]): string {
  return merge(clsx(classes));
}
