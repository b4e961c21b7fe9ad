import { ComponentFixture, TestBed } from '@angular/core/testing';
import { provideNoopAnimations } from '@angular/platform-browser/animations';
import {
  TranslateService,
  provideTranslateLoader,
  provideTranslateService,
} from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';
import { BundledTranslationLoader } from '../../../core/i18n/translation-loader';
import { ImportRecord } from '../project.models';
import { SyncHistoryTableComponent } from './sync-history-table.component';

describe('sync-history-table', () => {
  let fixture: ComponentFixture<SyncHistoryTableComponent>;

  async function show(records: unknown[], budgetm2: number | null = 100, isLoading = false) {
    fixture.componentRef.setInput('syncHistory', records as ImportRecord[]);
    fixture.componentRef.setInput('budgetm2', budgetm2);
    fixture.componentRef.setInput('isLoading', isLoading);
    await fixture.whenStable();
  }
  const rows = () =>
    [...fixture.nativeElement.querySelectorAll('[data-test="sync-row"]')] as HTMLElement[];
  const cell = (row: HTMLElement, test: string) =>
    (row.querySelector(`[data-test="${test}"]`)?.textContent ?? '').replace(/[ \n]+/g, ' ').trim();

  beforeEach(async () => {
    TestBed.configureTestingModule({
      providers: [
        provideNoopAnimations(),
        provideTranslateService({
          lang: 'en',
          loader: provideTranslateLoader(BundledTranslationLoader),
        }),
      ],
    });
    await firstValueFrom(TestBed.inject(TranslateService).use('en'));
    fixture = TestBed.createComponent(SyncHistoryTableComponent);
  });

  it('tells each sync against the budget per m², in the page order', async () => {
    await show([
      {
        id: 'a',
        status: 'DONE',
        createdAt: '2026-12-14T21:05:00',
        carbonGFA: 80,
        carbon: 1_234_567,
      },
      { id: 'b', status: 'DONE', createdAt: '2026-12-01T08:00:00', carbonGFA: 130 },
    ]);
    const [first, second] = rows();
    expect(cell(first, 'date')).toBe('Dec 14, 2026, 21:05');
    expect(cell(first, 'carbon-gfa')).toBe('80 CO₂e per m² 80% of budget');
    expect(first.querySelector('[data-test="budget"]')?.classList.contains('over')).toBe(false);
    expect(cell(first, 'total')).toBe('1\u00a0235 tons');
    expect(cell(second, 'carbon-gfa')).toBe('130 CO₂e per m² 30% over budget');
    expect(second.querySelector('[data-test="budget"]')?.classList.contains('over')).toBe(true);

    // Without a budget the figure stands alone.
    await show([{ id: 'a', status: 'DONE', carbonGFA: 80 }], null);
    expect(cell(rows()[0], 'carbon-gfa')).toBe('80 CO₂e per m²');
  });

  it.each([
    [80, 20, '80% — 80 of 100 elements'],
    [1_234, 0, '100% — 1\u00a0234 of 1\u00a0234 elements'],
    [0, 0, '- — 0 of 0 elements'],
  ])('writes %s matched and %s unmatched as "%s"', async (mappedObjects, unmappedObjects, text) => {
    await show([{ id: 'a', status: 'DONE', mappedObjects, unmappedObjects }]);
    expect(cell(rows()[0], 'matched')).toBe(text);
  });

  it('marks a failed sync and names its model', async () => {
    await show([
      {
        id: 'a',
        status: 'ERROR',
        createdAt: '2026-12-14T21:05:00',
        originalFilename: 'Tower.rvt',
        viewName: '3D',
      },
      { id: 'b', status: 'DONE', createdAt: '2026-12-14T21:05:00' },
    ]);
    const [failed, done] = rows();
    expect(cell(failed, 'date')).toBe('Dec 14, 2026, 21:05 Sync failed');
    expect(failed.querySelector('revit-badge')).not.toBeNull();
    expect(done.querySelector('[data-test="failed"]')).toBeNull();
    expect(done.querySelector('revit-badge')).toBeNull();
  });

  it('shows what it can of records without figures or with unreadable ones', async () => {
    await show([
      { id: 'a', status: 'DONE' },
      {
        id: 'a',
        status: 'DONE',
        createdAt: 'yesterday',
        carbonGFA: 'lots',
        carbon: null,
        mappedObjects: 3,
      },
      null,
    ]);
    expect(rows()).toHaveLength(2);
    for (const row of rows()) {
      for (const test of ['date', 'carbon-gfa', 'total', 'matched'])
        expect(cell(row, test)).toBe('');
    }
    expect(fixture.nativeElement.textContent).not.toMatch(/NaN|Infinity|undefined/);
  });

  it('holds ten placeholder rows while loading', async () => {
    await show([{ id: 'a', status: 'DONE' }], 100, true);
    expect(fixture.nativeElement.querySelectorAll('[data-test="placeholder-row"]').length).toBe(10);
    expect(rows()).toHaveLength(0);
  });
});
