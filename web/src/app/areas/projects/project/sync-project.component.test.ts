import { Component, provideZonelessChangeDetection, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { RevitInstance } from '../../../core/revit/revit-instance';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';
import { ProjectSyncStatus } from '../project.models';
import { ProjectSyncService } from './project-sync.service';
import { SyncProjectComponent } from './sync-project.component';

/** The service as the dialog reads it; the test moves its status by hand. */
class FakeSync {
  readonly revitSyncProgressStatus = signal<ProjectSyncStatus>('NotStarted');
  readonly errorMessage = signal<string | null>(null);
  readonly loadingRevit = signal(false);
  readonly instance = signal<RevitInstance | null>(null);
  readonly resetStatus = vi.fn(() => this.revitSyncProgressStatus.set('NotStarted'));
  readonly startExport = vi.fn(() => Promise.resolve());
  readonly launchRevit = vi.fn(() => Promise.resolve());
}

@Component({
  imports: [SyncProjectComponent],
  template: `@if (open()) {
    <sync-project
      projectId="p-1"
      [showStepper]="stepper()"
      (onClose)="closes = closes + 1; open.set(false)"
    />
  }`,
})
class Host {
  readonly open = signal(true);
  readonly stepper = signal(false);
  closes = 0;
}

const instance = (doc: string | null, views: { id: number; name: string }[]): RevitInstance => ({
  instanceId: 'A',
  revitVersion: '2024',
  activeDocument: doc,
  views,
  selected: true,
});

describe('the sync dialog', () => {
  let sync: FakeSync;
  let host: Host;
  let el: HTMLElement;
  let fixture: ReturnType<typeof TestBed.createComponent<Host>>;

  beforeAll(() => stubModalDialogs());

  beforeEach(() => {
    sync = new FakeSync();
    TestBed.configureTestingModule({
      providers: [
        provideZonelessChangeDetection(),
        provideTranslateService({ lang: 'en' }),
        { provide: ProjectSyncService, useValue: sync },
        {
          provide: RevitConnectionService,
          useValue: {
            instances: signal([]),
            currentInstance: signal(null),
            setCurrentRevitInstance: () => undefined,
          },
        },
      ],
    });
    TestBed.inject(TranslateService).setTranslation('en', {
      'project.sync-dialog.success.countdown': 'Reloading in {{ countdown }} seconds...',
      'project.sync-dialog.error.title': 'Sync failed',
      'project.sync-dialog.error.description': 'The model could not be sent.',
      'project.create-dialog.step-1': 'Project details',
      'project.create-dialog.step-2': 'Connect model',
    });
    fixture = TestBed.createComponent(Host);
    host = fixture.componentInstance;
    el = fixture.nativeElement as HTMLElement;
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  /** Renders; with fake timers the scheduler's own timer has to be run by hand. */
  async function settle() {
    if (vi.isFakeTimers()) {
      await vi.advanceTimersByTimeAsync(0);
      fixture.detectChanges();
    } else {
      await fixture.whenStable();
    }
  }

  async function show(status: ProjectSyncStatus) {
    sync.revitSyncProgressStatus.set(status);
    await settle();
  }

  const q = (selector: string) => el.querySelector<HTMLElement>(selector);
  const escape = () =>
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));

  it.each<[ProjectSyncStatus, boolean, string | null]>([
    ['RevitNotRunning', true, 'assets/illustrations/ups.svg'],
    ['ActiveProjectMissing', true, 'assets/illustrations/code-serve-data.svg'],
    ['NotStarted', true, null],
    ['InProgress', false, null],
    ['Success', false, null],
    ['Error', true, null],
  ])('%s: closable by the user %s, picture %s', async (status, closable, picture) => {
    await show(status);
    expect(
      q('dialog')?.getAttribute('data-status') ?? q('orvel-modal')?.getAttribute('data-status'),
    ).toBe(status);
    expect(q('.close-button') !== null).toBe(closable);
    expect(q('.top-image')?.getAttribute('src') ?? null).toBe(picture);
    escape();
    await fixture.whenStable();
    expect(host.closes).toBe(closable ? 1 : 0);
    expect(sync.resetStatus).toHaveBeenCalledTimes(closable ? 1 : 0);
  });

  it('counts down 4, 3, 2, 1 after a success and then closes, resetting the status', async () => {
    vi.useFakeTimers();
    await show('Success');
    const counts: string[] = [];
    for (let i = 0; i < 4; i++) {
      counts.push(q('[data-test="countdown"]')!.textContent!.trim());
      await vi.advanceTimersByTimeAsync(1000);
      await settle();
    }
    expect(counts).toEqual([4, 3, 2, 1].map((n) => `Reloading in ${n} seconds...`));
    expect(host.closes).toBe(1);
    expect(sync.resetStatus).toHaveBeenCalledTimes(1);
    // A dialog opened anew counts from 4 again.
    host.open.set(true);
    await settle();
    await show('Success');
    expect(q('[data-test="countdown"]')!.textContent).toContain('4');
  });

  it('closes at once by its button, and the countdown does not close it a second time', async () => {
    vi.useFakeTimers();
    await show('Success');
    await vi.advanceTimersByTimeAsync(1000);
    q('[data-test="sync-primary"]')!.click();
    await settle();
    expect(host.closes).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(host.closes).toBe(1);
  });

  it('shows the error text verbatim, and no description without one', async () => {
    sync.errorMessage.set('<b>Failed</b> to import revit project: no view');
    await show('Error');
    expect(q('[data-test="sync-error"]')!.textContent).toBe(
      '<b>Failed</b> to import revit project: no view',
    );
    expect(q('.description')!.textContent).toContain('could not be sent');
    sync.errorMessage.set(null);
    await fixture.whenStable();
    expect(q('[data-test="sync-error"]')).toBeNull();
    expect(q('.description')).toBeNull();
  });

  it('shows the two steps with the second active when asked', async () => {
    host.stepper.set(true);
    await fixture.whenStable();
    const steps = [...el.querySelectorAll('.orvel-step')].map((s) => [
      s.textContent!.trim(),
      s.classList.contains('active'),
    ]);
    expect(steps).toEqual([
      ['Project details', false],
      ['Connect model', true],
    ]);
  });

  it('refills the views from each instance, the first chosen, and exports the chosen one', async () => {
    sync.instance.set(
      instance('Tower.rvt', [
        { id: 7, name: '{3D}' },
        { id: 8, name: 'Facade <3D>' },
      ]),
    );
    await show('NotStarted');
    const button = () => q('[data-test="sync-primary"]') as HTMLButtonElement;
    expect(q('[data-test="view-chooser"] .label')!.textContent).toBe('{3D}');
    q('[data-test="view-chooser"] button')!.click();
    await fixture.whenStable();
    [...el.querySelectorAll<HTMLElement>('[data-test="view-chooser"] .item')]
      .find((b) => b.textContent!.includes('Facade'))!
      .click();
    await fixture.whenStable();
    button().click();
    expect(sync.startExport).toHaveBeenCalledWith(
      { id: '8', text: 'Facade <3D>', badgeImage: 'assets/3DView.png', selected: false },
      'p-1',
    );

    // Another instance state: the list is refilled and its first view chosen.
    sync.instance.set(instance('Tower.rvt', [{ id: 9, name: 'Level 1' }]));
    await fixture.whenStable();
    expect(q('[data-test="view-chooser"] .label')!.textContent).toBe('Level 1');

    // No document: chooser and start are disabled, with the reason.
    sync.instance.set(instance(null, [{ id: 9, name: 'Level 1' }]));
    await fixture.whenStable();
    expect((q('[data-test="view-chooser"] button') as HTMLButtonElement).disabled).toBe(true);
    expect(button().disabled).toBe(true);
    expect(q('[data-test="view-chooser"] .orvel-error-message')!.textContent).toContain(
      'project.sync-dialog.error.no-file',
    );
  });

  it('starts Revit from the not-running state and shows the button busy meanwhile', async () => {
    await show('RevitNotRunning');
    q('[data-test="sync-primary"]')!.click();
    expect(sync.launchRevit).toHaveBeenCalledTimes(1);
    sync.loadingRevit.set(true);
    await fixture.whenStable();
    expect(q('[data-test="sync-primary"]')!.classList.contains('loading')).toBe(true);
  });
});
