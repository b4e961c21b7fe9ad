import {
  collectDropped,
  filterAllowedFiles,
  relativePathOf,
  SKIPPED_ORPHANED_CATALOG as ORPHANED,
  SKIPPED_UNSUPPORTED as UNSUPPORTED,
} from './upload-collector';

const LISTS = {
  revitFamilies: ['rfa'],
  revitProjects: ['rvt'],
  materials: ['jpg', 'png'],
  revitTemplates: ['rte'],
  pdf: ['pdf'],
};
const file = (name: string) => new File(['x'], name);
const names = (files: File[]) => files.map((f) => f.name);

describe('filterAllowedFiles', () => {
  it.each<[string, string[], string[], [string, string | undefined, string][]]>([
    [
      'a catalog beside its family travels with it',
      ['Door.rfa', 'Door.txt'],
      ['Door.rfa', 'Door.txt'],
      [],
    ],
    ['a catalog alone is an orphan', ['Door.txt'], [], [['Door.txt', 'txt', ORPHANED]]],
    [
      'base names compare case-sensitively',
      ['door.rfa', 'Door.TXT'],
      ['door.rfa'],
      [['Door.TXT', 'txt', ORPHANED]],
    ],
    [
      'an upper-case family extension is a family',
      ['Door.RFA', 'Door.txt'],
      ['Door.RFA', 'Door.txt'],
      [],
    ],
    [
      'the base ends at the first dot',
      ['Door.rfa', 'Door.EU.txt'],
      ['Door.rfa', 'Door.EU.txt'],
      [],
    ],
    [
      'no extension, an archive and a dot-name are unsupported',
      ['README', 'models.zip', '.zip', 'Plan.PDF'],
      ['Plan.PDF'],
      [
        ['README', undefined, UNSUPPORTED],
        ['models.zip', 'zip', UNSUPPORTED],
        ['.zip', 'zip', UNSUPPORTED],
      ],
    ],
    [
      'order is kept; the same name twice is two files',
      ['b.png', 'a.rvt', 'b.png', 'x.doc', 'T.rte'],
      ['b.png', 'a.rvt', 'b.png', 'T.rte'],
      [['x.doc', 'doc', UNSUPPORTED]],
    ],
  ])('%s', (_, given, kept, skipped) => {
    const result = filterAllowedFiles(given.map(file), LISTS);
    expect(names(result.files)).toEqual(kept);
    expect(result.skipped.map((s) => [s.name, s.extension, s.message])).toEqual(skipped);
  });

  it('takes the union of the lists; without a configuration nothing is allowed', () => {
    const given = ['a.rfa', 'b.zip', 'c.pdf'].map(file);
    expect(names(filterAllowedFiles(given, { ...LISTS, pdf: ['zip'] }).files)).toEqual([
      'a.rfa',
      'b.zip',
    ]);
    // A family left out does not take its catalog along.
    const none = filterAllowedFiles([...given, file('a.txt')], null);
    expect(none.files).toEqual([]);
    expect(none.skipped.map((s) => [s.name, s.message])).toEqual([
      ['a.rfa', UNSUPPORTED],
      ['b.zip', UNSUPPORTED],
      ['c.pdf', UNSUPPORTED],
      ['a.txt', ORPHANED],
    ]);
  });
});

// File-system entries as a drop hands them out: a folder reads its entries
// in batches of at most 100 and then an empty batch.
function fileEntry(name: string, fullPath = `/${name}`) {
  return {
    isFile: true,
    isDirectory: false,
    name,
    fullPath,
    file: (ok: (f: File) => void) => ok(file(name)),
  };
}
function folderEntry(name: string, children: unknown[]) {
  return {
    isFile: false,
    isDirectory: true,
    name,
    createReader() {
      let at = 0;
      return {
        readEntries(ok: (batch: unknown[]) => void) {
          const batch = children.slice(at, at + 100);
          at += batch.length;
          setTimeout(() => ok(batch));
        },
      };
    },
  };
}
const item = (entry: unknown, plain?: File) =>
  ({
    kind: 'file',
    webkitGetAsEntry: () => entry,
    getAsFile: () => plain ?? null,
  }) as unknown as DataTransferItem;

describe('collectDropped', () => {
  it("walks folders of more than 100 entries, nested ones too, and keeps the items' order", async () => {
    const many = Array.from({ length: 150 }, (_, i) => fileEntry(`f${i}.rfa`));
    const nested = folderEntry('outer', [
      fileEntry('a.pdf'),
      folderEntry('inner', [fileEntry('b.png')]),
      fileEntry('c.rvt'),
    ]);
    const text = {
      kind: 'string',
      webkitGetAsEntry: () => null,
      getAsFile: () => null,
    } as unknown as DataTransferItem;
    const files = await collectDropped([
      item(folderEntry('big', many)),
      text,
      item(nested),
      item(null, file('plain.rte')),
    ]);
    expect(names(files)).toEqual([
      ...many.map((e) => e.name),
      'a.pdf',
      'b.png',
      'c.rvt',
      'plain.rte',
    ]);
  });

  it('knows where each dropped file lay, for telling files of one name apart', async () => {
    const files = await collectDropped([
      item(
        folderEntry('Doors', [
          fileEntry('Door.rfa', '/Doors/Left/Door.rfa'),
          fileEntry('Door.rfa', '/Doors/Right/Door.rfa'),
          fileEntry('a.docx', '/Doors/Left/a.docx'),
          fileEntry('a.docx', '/Doors/Right/a.docx'),
        ]),
      ),
      item(null, file('plain.rte')),
    ]);
    expect(files.map(relativePathOf)).toEqual([
      'Doors/Left/Door.rfa',
      'Doors/Right/Door.rfa',
      'Doors/Left/a.docx',
      'Doors/Right/a.docx',
      'plain.rte',
    ]);
    // Both are kept; skipped files of one name are listed with their paths.
    const { files: kept, skipped } = filterAllowedFiles(files, LISTS);
    expect(kept.map(relativePathOf)).toEqual([
      'Doors/Left/Door.rfa',
      'Doors/Right/Door.rfa',
      'plain.rte',
    ]);
    expect(skipped.map((s) => s.path)).toEqual(['Doors/Left/a.docx', 'Doors/Right/a.docx']);
    expect(filterAllowedFiles([file('x.docx')], LISTS).skipped[0]).not.toHaveProperty('path');
  });

  it('reads every item before waiting on any folder', async () => {
    let readAfterWait = false;
    let waited = false;
    const late = {
      kind: 'file',
      webkitGetAsEntry: () => ((readAfterWait = waited), fileEntry('late.rfa')),
      getAsFile: () => null,
    };
    const pending = collectDropped([
      item(folderEntry('d', [fileEntry('x.rfa')])),
      late as unknown as DataTransferItem,
    ]);
    waited = true;
    expect(names(await pending)).toEqual(['x.rfa', 'late.rfa']);
    expect(readAfterWait).toBe(false);
  });

  it('passes on a folder that cannot be read', async () => {
    const broken = {
      isFile: false,
      isDirectory: true,
      name: 'x',
      createReader: () => ({
        readEntries: (_: unknown, fail: (e: Error) => void) => fail(new Error('denied')),
      }),
    };
    await expect(collectDropped([item(broken)])).rejects.toThrow('denied');
  });
});
