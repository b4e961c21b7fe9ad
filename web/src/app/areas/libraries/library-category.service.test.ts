import { TestBed } from '@angular/core/testing';
import { LibraryCategoryService, LibraryRefreshService } from './library-category.service';
import { LibraryRefreshEvent } from './library.models';

describe('library browsing state', () => {
  let service: LibraryCategoryService;
  beforeEach(() => {
    TestBed.configureTestingModule({ providers: [LibraryCategoryService] });
    service = TestBed.inject(LibraryCategoryService);
  });

  it('a choice sets the sort and the selected item; an unknown one and a reset give the default', () => {
    service.changeSort('size-descending');
    expect(service.sort()).toEqual({ order: 'DESC', field: 'Size' });
    expect(service.selectedChoice().id).toBe('size-descending');
    service.changeSort('bogus');
    expect(service.sort()).toEqual({ order: 'ASC', field: 'Name' });
    expect(service.selectedChoice().id).toBe('name-ascending');
    service.changeSort('created-ascending');
    service.resetSort();
    expect(service.selectedChoice().id).toBe('name-ascending');
    expect(service.sort()).toEqual({ order: 'ASC', field: 'Name' });
  });

  it.each<[string | null, string | null]>([
    ['Doors', 'Doors'],
    ['All', null],
    [null, null],
  ])('category %s is current as %s', (given, current) => {
    service.updateCategory(given);
    expect(service.currentCategory()).toBe(current);
  });

  it('every page hears every refresh event', () => {
    const refresh = TestBed.inject(LibraryRefreshService);
    const a: LibraryRefreshEvent[] = [];
    const b: LibraryRefreshEvent[] = [];
    refresh.refresh$.subscribe((e) => a.push(e));
    refresh.refresh$.subscribe((e) => b.push(e));
    const event: LibraryRefreshEvent = { type: 'deleteFile', libraryId: 'l1', fileId: 'f1' };
    refresh.refresh(event);
    expect(a).toEqual([event]);
    expect(b).toEqual([event]);
  });
});
