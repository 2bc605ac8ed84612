import { render, screen } from '@testing-library/react';
import { App } from './App';

test('first page renders the product name', () => {
  render(<App />);
  expect(screen.getByRole('heading', { name: 'Quorvane' })).toBeTruthy();
});
