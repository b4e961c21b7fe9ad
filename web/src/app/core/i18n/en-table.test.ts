import { readFileSync } from 'node:fs';
import { TestBed } from '@angular/core/testing';
import {
  TranslateService,
  provideTranslateLoader,
  provideTranslateService,
} from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';
import { PATHS as PO_PATHS, toPo } from '../../../../tools/po.mjs';
import { BundledTranslationLoader } from './translation-loader';

// The keys the table must hold, in the table's order.
const EXPECTED_KEYS = readFileSync('src/app/core/i18n/en-keys.fixture.txt', 'utf8')
  .split('\n')
  .filter(Boolean);
// Native keys the host can send beyond that list, and texts the pages add
// (where a downloaded file is when its folder cannot be shown); each needs a
// text too.
const EXTRA_KEYS = [
  'command_progress.revit.failed',
  'command_progress.revit.failed.launch_revit',
  'open_downloads_directory.folder',
];

const tableText = readFileSync('public/assets/i18n/en.json', 'utf8');
const table = JSON.parse(tableText) as Record<string, unknown>;

describe('the English translation table', () => {
  it('holds exactly the expected keys, in order, plus the extra native keys', () => {
    const keys = Object.keys(table);
    expect(keys.filter((k) => !EXTRA_KEYS.includes(k))).toEqual(EXPECTED_KEYS);
    for (const extra of EXTRA_KEYS) expect(keys).toContain(extra);
    // JSON.parse keeps the last of two equal keys; count them in the text.
    const written = [...tableText.matchAll(/^ {2}"((?:[^"\\]|\\.)*)":/gm)].map((m) => m[1]);
    expect(written.length).toBe(keys.length);
  });

  it('is flat, with a non-empty text per key and well-formed placeholders', () => {
    const faults: string[] = [];
    for (const [key, text] of Object.entries(table)) {
      if (typeof text !== 'string' || text.trim() === '') {
        faults.push(`${key}: no text`);
        continue;
      }
      // Every "{{" must close and name one placeholder the parser can read.
      const opened = text.split('{{').length - 1;
      const named = [...text.matchAll(/\{\{\s?[A-Za-z][\w.]*\s?\}\}/g)].length;
      if (opened !== named) faults.push(`${key}: malformed placeholder in ${JSON.stringify(text)}`);
    }
    expect(faults).toEqual([]);
  });

  it('has a current gettext copy', () => {
    const po = readFileSync(PO_PATHS.output, 'utf8');
    expect(po === toPo(table), 'stale: run "npm run generate"').toBe(true);
  });
});

describe('the gettext form', () => {
  it('escapes quotes and backslashes and splits texts at line ends', () => {
    const po = toPo({ 'a.b': 'Say "hi" \\ bye', 'a.c': 'one\ntwo', other: 'x' });
    expect(po).toContain('# a\nmsgid "a.b"\nmsgstr "Say \\"hi\\" \\\\ bye"\n');
    expect(po).toContain('msgid "a.c"\nmsgstr ""\n"one\\n"\n"two"\n');
    expect(po).toContain('# other\nmsgid "other"');
    // One group comment per group, not per key.
    expect(po.match(/^# a$/gm)).toHaveLength(1);
  });
});

describe('translating with the table', () => {
  let translate: TranslateService;

  beforeEach(async () => {
    TestBed.configureTestingModule({
      providers: [
        provideTranslateService({
          lang: 'en',
          fallbackLang: 'en',
          loader: provideTranslateLoader(BundledTranslationLoader),
        }),
      ],
    });
    translate = TestBed.inject(TranslateService);
    await firstValueFrom(translate.use('en'));
  });

  it.each([
    [
      'validation-errors.maxlength',
      { maxlength: 50, characters: 51 },
      'Max 50 characters allowed (51 characters entered)',
    ],
    ['libraries.initial-library.name', { firstName: 'Ada' }, "Ada's Library"],
    [
      'command_progress.revit.failed.no_revit_instance',
      undefined,
      'No connected Revit instance found',
    ],
    ['command_progress.revit.failed.launch_revit', undefined, 'Could not start Revit'],
    ['download_error.os_error', undefined, 'Failed to download file'],
    // A key that is also the start of other keys still finds its own text.
    ['search', undefined, 'Search'],
    ['search.no-results', undefined, 'No results for'],
    ['project.overview.sustainability-budget.budget', { budget: 12 }, 'of 12 kg'],
  ])('%s gives its English text', (key, params, text) => {
    expect(translate.instant(key, params)).toBe(text);
  });

  it('shows a key without an entry as the key itself', async () => {
    expect(translate.instant('command_progress.revit.failed.not_a_known_step')).toBe(
      'command_progress.revit.failed.not_a_known_step',
    );
    expect(await firstValueFrom(translate.get('no-such.key'))).toBe('no-such.key');
  });
});
