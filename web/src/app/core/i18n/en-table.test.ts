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
// (where a downloaded file is when its folder cannot be shown, retrying a page
// that could not load); each needs a text too.
const EXTRA_KEYS = [
  'command_progress.revit.failed',
  'command_progress.revit.failed.launch_revit',
  'open_downloads_directory.folder',
  // The retry of a page whose loads failed.
  'retry',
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

// English texts the product's documents quote word for word; a reworded entry
// changes what the user reads, so each is checked exactly.
const QUOTED_TEXTS: Record<string, string> = {
  'general-error': 'Something went wrong',
  'general-error.bad-request': 'Bad Request. Please check your input.',
  'general-error.unauthorized': 'Unauthorized. Please log in.',
  'general-error.forbidden': 'Forbidden. Access denied.',
  'general-error.not-found': 'Not Found. Resource unavailable.',
  'launch-revit-failed.title': 'Revit Not Installed',
  'launch-revit-failed.body':
    'No supported versions of Revit were detected. Please install Revit or start it manually.',
  'navbar.back-button.title': 'Click to go back',
  'navbar.forward-button.title': 'Click to go forward',
  'no-document': 'No File',
  'revit-not-connected': 'Revit not connected',
  'no-active-revit-document': 'No active Revit document',
  'update.available': 'New update available!',
  'update.installing': 'Installing update...',
  'update.now': 'Update now',
  'sidebar-item.feedback.name': 'Feedback',
  'sidebar-item.help.name': 'Help',
  'profile-settings.download-directory.error': 'Directory not found',
  'profile-settings.changelog.title': 'Changelog - v {{ version }}',
  'search.no-results': 'No results for',
  'libraries.initial-library.name': "{{firstName}}'s Library",
  'command_progress.revit.loading_family': 'Loading family',
  'command_progress.revit.received': 'Waiting for Revit',
  'command_progress.revit.raised_event': 'Waiting for Revit',
  'command_progress.revit.processing_event': 'Processing in Revit',
  'command_progress.revit.success': 'Completed',
  'command_progress.revit.failed.no_document': 'No active Revit document',
  'command_progress.revit.failed.load_family': 'Load family failed',
  'command_progress.revit.failed.raise_event': 'Revit is busy',
  'command_progress.revit.failed.no_revit_instance': 'No connected Revit instance found',
  'command_progress.revit.failed.websocket_request_failed': 'Could not contact Revit',
  'command_progress.revit.failed.open_file': 'Failed to open file in Revit',
  'command_progress.download.started': 'Downloading file',
  'command_progress.download.finished': 'Download completed',
  'command_progress.download.finished.cta': 'View file',
  'command_progress.download.failed': 'Download failed',
  'command_progress.download.view_file': 'View file',
  'command_progress.revit.disconnected': 'Lost connection to Revit',
  'command_progress.revit.failed.download_file': 'Failed to download file',
  'command_progress.revit.failed.file_in_use': 'Failed to download file, file in use',
  'command_progress.revit.downloading_family': 'Downloading family',
  'command_progress.revit.opening_file.loading': 'Loading file...',
  'command_progress.revit.opening_file': 'Downloading and opening your file...',
  'command_progress.revit.opened': 'Your file is opened in Revit',
  'download_error.file_in_use': 'Failed to download file. File in use.',
  'download_error.downloads_dir_not_found':
    'Failed to download file. Downloads directory not found',
  'download_error.downloads_dir_could_not_open':
    'Failed to download file. Could not open downloads directory.',
  ...Object.fromEntries(
    [
      'failed_build_client',
      'failed_send_request',
      'failed_request',
      'os_error',
      'failed_create_file',
      'failed_get_response_bytes',
      'failed_write_file',
    ].map((k) => ['download_error.' + k, 'Failed to download file']),
  ),
  'open_downloads_directory.failed.not_found': 'Could not find downloads directory',
  'open_downloads_directory.failed': 'Failed to open downloads directory',
  'typecatalog.invalid.missing-typename': 'Failed to read type catalog - Invalid format',
  'product-information.add-to-library.toaster.success':
    'File added to <strong>{{ libraryName }}</strong>',
  'rfa-detail-view.3d-preview.error': 'Failed to load 3D preview',
  'load-all-types': 'Load all types',
  'upload.report.skipped.unsupported-filetype':
    'This file type is not supported by Tessaloom app and cannot be uploaded',
  'upload.report.skipped.orphaned-typecatalog': 'No matching .rfa found for (possible) typecatalog',
  'upload.report.failed.parsing-rfa': 'Failed processing family',
  'library.upload.insufficient-space': 'Upload failed - Maximum library size exceeded',
  'library.upload.already_in_progress': 'Upload for this library is already in progress',
  'library.upload-report.revit-disconnected.error': 'Revit disconnected',
  'library.upload-report.general-error': 'Something went wrong',
  'library.upload.cancelled': 'The upload was successfully cancelled',
  'library.upload-preview.upload': 'Proceed with Upload',
  'stage-read-files': 'Read',
  'stage-upload': 'Upload',
  'stage-index-files': 'Index',
};

describe('the quoted English texts', () => {
  it('match the table word for word', () => {
    const differing = Object.entries(QUOTED_TEXTS)
      .filter(([key, text]) => table[key] !== text)
      .map(([key, text]) => `${key}: ${JSON.stringify(table[key])}, not ${JSON.stringify(text)}`);
    expect(differing).toEqual([]);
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
