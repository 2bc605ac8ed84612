// @vitest-environment node
import { afterAll, beforeAll, expect, test } from 'vitest';
import { createServer, type Server } from 'node:http';
import { findDialCode, getCountryDialCode, loadCountries, loadStates, setCountriesApiUrl } from './countries';

// A fake of the public countries service, in its reply format.
let server: Server;
let url = '';
let calls: string[] = [];
let flaky = 0;
beforeAll(async () => {
  server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      calls.push(`${req.method} ${req.url} ${body}`);
      res.setHeader('Content-Type', 'application/json');
      if (req.url === '/countries/codes') {
        res.end(
          JSON.stringify({
            data: [
              { name: 'United States', dial_code: '+1' },
              { name: 'India', dial_code: '+91' },
              { name: 'Antigua and Barbuda', dial_code: '+1-268' },
            ],
          }),
        );
      } else if (req.url === '/flaky/countries/codes' && flaky++ === 0) {
        res.writeHead(503).end('{}');
      } else if (req.url === '/flaky/countries/codes') {
        res.end(JSON.stringify({ data: [{ name: 'India', dial_code: '+91' }] }));
      } else if (req.url?.endsWith('/countries/states') && JSON.parse(body).country === 'India') {
        res.end(JSON.stringify({ data: { states: [{ name: 'Goa', state_code: 'GA' }] } }));
      } else res.writeHead(500).end('{}');
    });
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', () => r()));
  url = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
});
afterAll(() => new Promise<void>((r) => server.close(() => r())));

test('countries sorted and cached once; dial codes; states per country; failures give empty lists', async () => {
  setCountriesApiUrl(url + '/');
  calls = [];
  const list = await loadCountries();
  await loadCountries();
  expect(list.map((c) => c.name)).toEqual(['Antigua and Barbuda', 'India', 'United States']);
  expect(calls.filter((c) => c.includes('/codes'))).toHaveLength(1);
  expect(getCountryDialCode('india')).toBe('91');
  expect(getCountryDialCode('')).toBe('91');
  expect(getCountryDialCode('Atlantis')).toBe('91');
  expect(findDialCode('12685551234')).toBe('1268');
  expect(findDialCode('15551234')).toBe('1');
  expect(await loadStates('India')).toEqual([{ name: 'Goa', code: 'GA' }]);
  await loadStates('India');
  expect(calls.filter((c) => c.includes('/states'))).toHaveLength(1);
  expect(await loadStates('Nowhere')).toEqual([]);

  setCountriesApiUrl('http://127.0.0.1:1');
  expect(await loadCountries()).toEqual([]);
  expect(await loadStates('India')).toEqual([]);
});

test('a refused reply gives an empty list now and is asked again later', async () => {
  setCountriesApiUrl(url + '/flaky');
  expect(await loadCountries()).toEqual([]);
  expect((await loadCountries()).map((c) => c.name)).toEqual(['India']);
  expect(await loadStates('Nowhere')).toEqual([]); // 500
  calls = [];
  await loadStates('Nowhere');
  expect(calls.filter((c) => c.includes('/states'))).toHaveLength(1);
});
