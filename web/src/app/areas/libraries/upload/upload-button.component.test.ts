import { ComponentFixture, TestBed } from '@angular/core/testing';
import { AppConfigService } from '../../../core/config/app-config.service';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { KeyboardShortcutService } from '../../../ui/keyboard/keyboard-shortcut.service';
import { TEST_CONFIG, flush } from '../../../testing/fake-host';
import { ScriptedFarSide, farSideTestProviders } from '../../../testing/scripted-far-side';
import { Library } from '../library.models';
import { JobsRegistry } from './jobs-registry.service';
import { UploadButtonComponent, uploadButtonState } from './upload-button.component';
import { UploadJob } from './upload-job';
import { UploadCollection } from './upload.models';
import { UploadService } from './upload.service';

const library = (over: Partial<Library> = {}): Library => ({
  id: 'L1',
  name: 'Doors',
  owner: { id: 'u1' },
  permissions: ['upload'],
  hasAvailableSpace: true,
  ...over,
});

describe('upload button state', () => {
  // Each row breaks the rule of the row above it as well: the first reason that holds is told.
  it.each([
    ['no library', null, true, false, { disabled: true, tooltip: null }],
    [
      'no upload right, no space, busy, no Revit',
      library({ permissions: ['invitation.read'], hasAvailableSpace: false }),
      true,
      false,
      { disabled: true, tooltip: 'navbar.upload.no-permissions' },
    ],
    [
      'no permissions listed at all',
      library({ permissions: undefined }),
      false,
      true,
      { disabled: true, tooltip: 'navbar.upload.no-permissions' },
    ],
    [
      'no space, busy, no Revit',
      library({ hasAvailableSpace: false }),
      true,
      false,
      { disabled: true, tooltip: 'navbar.upload.no-available-space' },
    ],
    [
      'busy and no Revit',
      library(),
      true,
      false,
      { disabled: true, tooltip: 'navbar.upload.busy' },
    ],
    ['no Revit', library(), false, false, { disabled: true, tooltip: 'navbar.upload.no-revit' }],
    [
      'space not told by the service',
      library({ hasAvailableSpace: undefined }),
      false,
      true,
      { disabled: false, tooltip: null },
    ],
    ['all well', library(), false, true, { disabled: false, tooltip: null }],
  ] as const)('%s', (_, lib, busy, revit, expected) => {
    expect(uploadButtonState(lib, busy, revit)).toEqual(expected);
  });
});

const dto = (id: string) => ({
  instance_id: id,
  revit_version: '2026',
  active_document: 'House.rvt',
  views: [],
});

/** A drag event as the engine gives it: the file type listed, the drop effect writable. */
function dragEvent(type: string, data: { types?: string[]; items?: unknown[] } = {}) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  const dataTransfer = {
    types: data.types ?? ['Files'],
    items: data.items ?? [],
    dropEffect: 'unset',
  };
  Object.defineProperty(event, 'dataTransfer', { value: dataTransfer });
  return { event, dataTransfer };
}

/** A dropped plain file (no folder entry behind it). */
const droppedFile = (file: File) => ({
  kind: 'file',
  webkitGetAsEntry: () => null,
  getAsFile: () => file,
});

describe('upload button', () => {
  let far: ScriptedFarSide;
  let fixture: ComponentFixture<UploadButtonComponent>;
  let el: HTMLElement;
  let uploads: [string, UploadCollection][];
  let sent: { eventName: string; [k: string]: unknown }[];

  async function open(
    lib: Library | null,
    instances = [dto('rv1')],
    fileDropEnabled = true,
    beforeCreate: () => void = () => undefined,
  ) {
    far = new ScriptedFarSide();
    far.host.handlers['get_revit_instances'] = () => instances;
    far.host.handlers['plugin:fs|exists'] = () => false;
    uploads = [];
    TestBed.configureTestingModule({
      providers: [
        farSideTestProviders(far),
        {
          provide: UploadService,
          useValue: {
            upload: (id: string, c: UploadCollection) => {
              uploads.push([id, c]);
              return Promise.resolve();
            },
          },
        },
      ],
    });
    TestBed.inject(AppConfigService).appConfig = {
      ...TEST_CONFIG,
      allowedUploadFileExtensions: {
        ...TEST_CONFIG.allowedUploadFileExtensions,
        revitFamilies: ['rfa'],
        pdf: ['pdf'],
      },
    };
    sent = [];
    vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation(
      (e) => void sent.push(e as never),
    );
    beforeCreate();
    fixture = TestBed.createComponent(UploadButtonComponent);
    fixture.componentRef.setInput('library', lib);
    fixture.componentRef.setInput('fileDropEnabled', fileDropEnabled);
    document.body.appendChild(fixture.nativeElement);
    el = fixture.nativeElement;
    await settle();
  }

  async function settle() {
    TestBed.tick();
    await flush(30);
    TestBed.tick();
  }

  afterEach(() => {
    fixture?.destroy();
    document.body.replaceChildren();
    vi.restoreAllMocks();
  });

  const button = () => el.querySelector<HTMLButtonElement>('[data-test="upload-button"]')!;
  const zone = () => document.querySelector<HTMLElement>('[data-test="upload-drop-zone"]');
  const picker = (kind: 'file' | 'folder') =>
    el.querySelector<HTMLInputElement>(`[data-test="upload-${kind}-picker"]`)!;

  /** Makes the picker hold `files` and report it changed; records what it is cleared to. */
  function choose(input: HTMLInputElement, files: File[]) {
    const values: string[] = [];
    Object.defineProperty(input, 'files', { value: files, configurable: true });
    Object.defineProperty(input, 'value', {
      configurable: true,
      get: () => (values.at(-1) === '' ? '' : 'C:\\fakepath\\x'),
      set: (v: string) => void values.push(v),
    });
    input.dispatchEvent(new Event('change'));
    return values;
  }

  it('offers files and a folder, each picker opened by its entry, with the telemetry of the click', async () => {
    await open(library());
    expect(button().disabled).toBe(false);
    const opened: string[] = [];
    vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (
      this: HTMLInputElement,
    ) {
      opened.push(this.dataset['test']!);
    });
    button().click();
    await settle();
    el.querySelector<HTMLButtonElement>('[data-test="upload-folder"]')!.click();
    await settle();
    expect(el.querySelector('[data-test="upload-folder"]')).toBeNull();
    button().click();
    await settle();
    el.querySelector<HTMLButtonElement>('[data-test="upload-files"]')!.click();
    expect(opened).toEqual(['upload-folder-picker', 'upload-file-picker']);

    expect(picker('file').multiple).toBe(true);
    expect(picker('folder').hasAttribute('webkitdirectory')).toBe(true);
    expect(sent.map((e) => [e.eventName, e['library_id'], e['picker_type']])).toEqual([
      ['Library_Navbar_Upload_Clicked', 'L1', 'folder'],
      ['Library_Navbar_Upload_Clicked', 'L1', 'file'],
    ]);
  });

  it('takes Escape from the page below only while its menu is open', async () => {
    // The page's own Escape (a search field, say) was there first.
    const below: KeyboardEvent[] = [];
    await open(library(), [dto('rv1')], true, () =>
      TestBed.inject(KeyboardShortcutService)
        .escape$()
        .subscribe((e) => below.push(e)),
    );
    const escape = () =>
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));
    escape();
    expect(below).toHaveLength(1);
    button().click();
    await settle();
    escape();
    await settle();
    expect(el.querySelector('[role="menu"]')).toBeNull();
    expect(below).toHaveLength(1);
    escape();
    expect(below).toHaveLength(2);
  });

  it('collects picked files, hands them on for the library and clears the picker', async () => {
    await open(library());
    const door = new File(['f'], 'Door.rfa');
    const catalog = new File(['c'], 'Door.txt');
    const notes = new File(['n'], 'notes.docx');
    const cleared = choose(picker('folder'), [door, catalog, notes]);
    await settle();
    expect(cleared).toEqual(['']);
    expect(uploads).toHaveLength(1);
    const [libraryId, collection] = uploads[0];
    expect(libraryId).toBe('L1');
    expect(collection.files).toEqual([door, catalog]);
    expect(collection.skipped).toEqual([
      {
        name: 'notes.docx',
        extension: 'docx',
        message: 'upload.report.skipped.unsupported-filetype',
      },
    ]);

    // The same selection again is a new pick.
    choose(picker('folder'), [door]);
    await settle();
    expect(uploads).toHaveLength(2);

    // Revit went away while the chooser was open: the pick is not taken.
    far.host.emit('revit-document-state', []);
    await settle();
    expect(choose(picker('file'), [door])).toEqual(['']);
    await settle();
    expect(uploads).toHaveLength(2);
  });

  it('while disabled shows why, opens no menu and takes no pick', async () => {
    await open(library(), []);
    expect(button().disabled).toBe(true);
    const wrap = button().parentElement!;
    wrap.dispatchEvent(new MouseEvent('mouseenter'));
    await settle();
    expect(document.body.textContent).toContain('navbar.upload.no-revit');
    button().click();
    await settle();
    expect(el.querySelector('[role="menu"]')).toBeNull();
  });

  it('goes busy while a job of its library runs, and is free again once it completes', async () => {
    await open(library());
    const registry = TestBed.inject(JobsRegistry);
    const job = new UploadJob(
      {
        id: 'j1',
        libraryId: 'L1',
        instanceId: 'rv1',
        files: [new File(['x'], 'a.rfa')],
        skipped: [],
      },
      {
        api: { createDbFileEntry: vi.fn(), completeJob: vi.fn(), deleteJob: vi.fn() } as never,
        bridge: {} as never,
        createWorker: vi.fn(),
      },
    );
    registry.addJob(job);
    await settle();
    expect(button().disabled).toBe(true);
    const { event, dataTransfer } = dragEvent('dragover');
    document.body.dispatchEvent(event);
    await settle();
    expect(dataTransfer.dropEffect).toBe('none');
    expect(zone()!.textContent).toContain('navbar.upload.busy');

    job.cancel();
    await settle();
    expect(button().disabled).toBe(false);
  });

  it('shows the drop zone for files dragged anywhere on the page, copy when a drop is taken', async () => {
    await open(library());
    const { event, dataTransfer } = dragEvent('dragenter');
    document.body.dispatchEvent(event);
    await settle();
    expect(event.defaultPrevented).toBe(true);
    expect(dataTransfer.dropEffect).toBe('copy');
    expect(zone()!.textContent).toContain('navbar.upload.dropzone-title');

    // Leaving the window hides it.
    zone()!.dispatchEvent(new Event('dragleave'));
    await settle();
    expect(zone()).toBeNull();

    // A drag of text from the page is no drop of files.
    const text = dragEvent('dragover', { types: ['text/plain'] });
    document.body.dispatchEvent(text.event);
    await settle();
    expect(zone()).toBeNull();
    expect(text.event.defaultPrevented).toBe(false);
  });

  it('collects a drop on the zone and hides the zone', async () => {
    await open(library());
    document.body.dispatchEvent(dragEvent('dragenter').event);
    await settle();
    const plan = new File(['p'], 'Plan.pdf');
    const drop = dragEvent('drop', {
      items: [droppedFile(plan), droppedFile(new File([''], 'x.zip'))],
    });
    zone()!.dispatchEvent(drop.event);
    await settle();
    expect(drop.event.defaultPrevented).toBe(true);
    expect(zone()).toBeNull();
    expect(uploads).toHaveLength(1);
    expect(uploads[0][1].files).toEqual([plan]);
    expect(uploads[0][1].skipped.map((s) => s.name)).toEqual(['x.zip']);
  });

  it('takes no drop while disabled, and none at all where page drops are off', async () => {
    await open(library({ permissions: [] }));
    document.body.dispatchEvent(dragEvent('dragenter').event);
    await settle();
    expect(zone()!.textContent).toContain('navbar.upload.no-permissions');
    zone()!.dispatchEvent(
      dragEvent('drop', { items: [droppedFile(new File(['p'], 'a.pdf'))] }).event,
    );
    await settle();
    expect(uploads).toEqual([]);
    fixture.destroy();
    TestBed.resetTestingModule();

    await open(library(), [dto('rv1')], false);
    const { event } = dragEvent('dragover');
    document.body.dispatchEvent(event);
    await settle();
    expect(zone()).toBeNull();
    expect(event.defaultPrevented).toBe(false);
  });
});
