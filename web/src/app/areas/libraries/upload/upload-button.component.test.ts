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

/** A drag event as the engine gives it: the types listed, the drop effect writable. */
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

/**
 * Files dragged in from a file manager as WebKitGTK shows them to the page:
 * their addresses only, never a file (neither while dragging nor at the drop).
 */
const webkitGtkDrag = (type: string) =>
  dragEvent(type, {
    types: ['text/uri-list', 'text/html'],
    items: [
      { kind: 'string', type: 'text/uri-list' },
      { kind: 'string', type: 'text/html' },
    ],
  });

/** A file as a folder input gives it: with its path below the chosen or dropped folder. */
function fileAt(path: string, text = 'x'): File {
  const file = new File([text], path.split('/').at(-1)!);
  Object.defineProperty(file, 'webkitRelativePath', { value: path });
  return file;
}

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
  const dropInput = () => el.querySelector<HTMLInputElement>('[data-test="upload-drop-input"]')!;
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

    // Moving from one element to another enters the next before leaving the
    // last (WebKit does so between the parts of a file input as well): the
    // zone stays. Only the leave that pairs with no enter left the window.
    dropInput().dispatchEvent(dragEvent('dragenter').event);
    document.body.dispatchEvent(dragEvent('dragleave').event);
    await settle();
    expect(zone()).not.toBeNull();
    dropInput().dispatchEvent(dragEvent('dragleave').event);
    await settle();
    expect(zone()).toBeNull();

    // A drag of text from the page is no drop of files.
    const text = dragEvent('dragover', { types: ['text/plain'] });
    document.body.dispatchEvent(text.event);
    await settle();
    expect(zone()).toBeNull();
    expect(text.event.defaultPrevented).toBe(false);

    // Nor is a link dragged from the page, which lists an address as files do
    // in WebKitGTK, until that drag is over.
    document.body.dispatchEvent(new Event('dragstart', { bubbles: true }));
    const link = webkitGtkDrag('dragenter');
    document.body.dispatchEvent(link.event);
    await settle();
    expect(zone()).toBeNull();
    expect(link.event.defaultPrevented).toBe(false);
    document.body.dispatchEvent(new Event('dragend', { bubbles: true }));
    document.body.dispatchEvent(webkitGtkDrag('dragenter').event);
    await settle();
    expect(zone()!.textContent).toContain('navbar.upload.dropzone-title');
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

  // Chromium: the drop's own data holds the files, so the page takes the
  // drag over the drop input too, and the input is never filled as well.
  it('takes a drop whose data lists files itself, also over the drop input, once', async () => {
    await open(library());
    document.body.dispatchEvent(dragEvent('dragenter').event);
    await settle();
    const plan = new File(['p'], 'Plan.pdf');
    const items = [droppedFile(plan)];
    const over = dragEvent('dragover', { items });
    dropInput().dispatchEvent(over.event);
    expect(over.event.defaultPrevented).toBe(true);
    expect(over.dataTransfer.dropEffect).toBe('copy');

    const drop = dragEvent('drop', { items });
    dropInput().dispatchEvent(drop.event);
    await settle();
    expect(drop.event.defaultPrevented).toBe(true);
    expect(zone()).toBeNull();
    expect(uploads.map(([, c]) => c.files)).toEqual([[plan]]);
  });

  // WebKitGTK: a page gets no files from a drop on itself, but the engine
  // fills a folder input dropped on with every file below each folder.
  it('leaves a drag of files over the drop input to the engine and takes what fills the input', async () => {
    // The page's own "not allowed" for drags nobody takes, as the app's page has it.
    const notAllowed: Event[] = [];
    const refuse = (event: Event) => {
      if (event.defaultPrevented) return;
      notAllowed.push(event);
      event.preventDefault();
    };
    document.addEventListener('dragover', refuse);
    try {
      await open(library());
      expect(dropInput().hidden).toBe(false);
      expect(dropInput().multiple).toBe(true);
      expect(dropInput().hasAttribute('webkitdirectory')).toBe(true);
      expect(getComputedStyle(dropInput()).display).toBe('none');

      document.body.dispatchEvent(webkitGtkDrag('dragenter').event);
      await settle();
      expect(zone()!.textContent).toContain('navbar.upload.dropzone-title');
      expect(getComputedStyle(dropInput()).display).toBe('block');
      expect(dropInput().disabled).toBe(false);
      for (const type of ['dragenter', 'dragover']) {
        const { event } = webkitGtkDrag(type);
        dropInput().dispatchEvent(event);
        expect(event.defaultPrevented).toBe(false);
      }
      expect(notAllowed).toEqual([]);

      const door = fileAt('Doors/Door.rfa');
      const catalog = fileAt('Doors/Door.txt');
      const loose = fileAt('notes.docx');
      const cleared = choose(dropInput(), [door, catalog, loose]);
      await settle();
      expect(cleared).toEqual(['']);
      expect(zone()).toBeNull();
      expect(uploads).toHaveLength(1);
      expect(uploads[0][0]).toBe('L1');
      expect(uploads[0][1].files).toEqual([door, catalog]);
      expect(uploads[0][1].files.map((f) => f.webkitRelativePath)).toEqual([
        'Doors/Door.rfa',
        'Doors/Door.txt',
      ]);
      expect(uploads[0][1].skipped.map((s) => s.name)).toEqual(['notes.docx']);

      // The engine tells the page of the drop before it fills the input: the
      // drop is left to it (not cancelled, kept from the page's handlers) and
      // the zone goes; the files come with the input's change.
      const notDropped: Event[] = [];
      const refuseDrop = (event: Event) => {
        notDropped.push(event);
        event.preventDefault();
      };
      document.addEventListener('drop', refuseDrop);
      document.body.dispatchEvent(webkitGtkDrag('dragenter').event);
      await settle();
      expect(zone()).not.toBeNull();
      const drop = webkitGtkDrag('drop');
      dropInput().dispatchEvent(drop.event);
      document.removeEventListener('drop', refuseDrop);
      await settle();
      expect(drop.event.defaultPrevented).toBe(false);
      expect(notDropped).toEqual([]);
      expect(zone()).toBeNull();
      expect(uploads).toHaveLength(1);
      const plan = fileAt('Plans/Plan.pdf');
      choose(dropInput(), [plan]);
      await settle();
      expect(uploads.map(([, c]) => c.files)).toEqual([[door, catalog], [plan]]);
    } finally {
      document.removeEventListener('dragover', refuse);
    }
  });

  it('refuses a drop through the disabled drop input while the button is disabled', async () => {
    await open(library(), []);
    document.body.dispatchEvent(webkitGtkDrag('dragenter').event);
    await settle();
    expect(zone()!.textContent).toContain('navbar.upload.no-revit');
    expect(dropInput().disabled).toBe(true);
    // Filled anyway (it cannot be, disabled): still no upload.
    choose(dropInput(), [fileAt('Doors/Door.rfa')]);
    await settle();
    expect(uploads).toEqual([]);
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
    expect(el.querySelector('[data-test="upload-drop-input"]')).toBeNull();
  });
});
