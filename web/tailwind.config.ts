import { colors, fontSize, shadows } from './src/shared/ui/tokens';

export default {
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  theme: {
    extend: {
      colors,
      fontSize,
      boxShadow: shadows,
      borderRadius: { control: '2px', panel: '4px' },
    },
  },
};
