import { parameterLink } from './parameter-link';

describe('parameter value links', () => {
  it.each<[string | null, string | null]>([
    ['https://maker.example/door?x=1', 'https://maker.example/door?x=1'],
    ['http://maker.example', 'http://maker.example/'],
    ['  HTTPS://Maker.example/a  ', 'https://maker.example/a'],
    ['httpx://maker.example', null],
    ['javascript:alert(1)', null],
    ['http', null],
    ['http:', null],
    ['https://', null],
    ['http//maker.example', null],
    ['see https://maker.example', null],
    ['900', null],
    ['', null],
    [null, null],
  ])('%j -> %j', (value, link) => {
    expect(parameterLink(value)).toBe(link);
  });
});
