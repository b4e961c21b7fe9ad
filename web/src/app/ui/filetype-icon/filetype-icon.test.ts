import { fileKind, fileTypeLabel } from './filetype-icon.component';

describe('file-type icon', () => {
  it.each([
    ['rvt', 'revit', 'RVT'],
    ['RFA', 'revit', 'RFA'],
    ['.rte', 'revit', 'RTE'],
    ['pdf', 'pdf', 'PDF'],
    ['gsm', 'archicad', 'GSM'],
    ['dwg', 'autocad', 'DWG'],
    ['skp', 'sketchup', 'SKP'],
    ['fbx', '3d', 'FBX'],
    ['3ds', '3d', '3DS'],
    ['docx', 'general', ''],
    ['', 'general', ''],
  ])('%s is %s, labelled "%s"', (ext, kind, label) => {
    expect(fileKind(ext)).toBe(kind);
    expect(fileTypeLabel(ext)).toBe(label);
  });
});
