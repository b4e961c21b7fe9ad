import { splitFileName } from './revit-badge.component';

describe('splitFileName', () => {
  it.each([
    ['Harbour_Office_Central_2026.rvt', 'Harbour_Office_Centra', 'l_2026.rvt'],
    ['Tower.rvt', '', 'Tower.rvt'],
    ['', '', ''],
    // Characters outside the basic plane are never split in two.
    ['Kontor 🏢🏢🏢🏢🏢🏢.rvt', 'Kontor ', '🏢🏢🏢🏢🏢🏢.rvt'],
  ])('%s', (name, head, tail) => {
    const parts = splitFileName(name);
    expect(parts).toEqual({ head, tail });
    expect(parts.head + parts.tail).toBe(name);
  });
});
