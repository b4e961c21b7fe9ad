import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { AppConfigService } from '../../../core/config/app-config.service';
import { TEST_CONFIG, flush } from '../../../testing/fake-host';
import { ScriptedFarSide, farSideTestProviders, json } from '../../../testing/scripted-far-side';
import { LibrariesService } from '../libraries.service';
import { Library } from '../library.models';
import { LibraryCardComponent } from './library-card.component';

const library = (id: string, extra: Partial<Library> = {}): Library => ({
  id,
  name: `Library ${id}`,
  description: null,
  owner: { id: 'o', firstName: 'Erik', lastName: 'Lund' },
  numberOfFiles: 3,
  images: [],
  ...extra,
});

@Component({
  imports: [LibraryCardComponent],
  template: `<library-card [library]="library()" />`,
})
class Host {
  readonly library = signal(library('l1'));
}

describe('library-card', () => {
  let far: ScriptedFarSide;

  beforeEach(() => {
    localStorage.clear();
    far = new ScriptedFarSide();
    TestBed.configureTestingModule({ providers: farSideTestProviders(far) });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  async function open() {
    const fixture = TestBed.createComponent(Host);
    const settle = async () => {
      fixture.detectChanges();
      await flush(50);
      fixture.detectChanges();
    };
    await settle();
    const el: HTMLElement = fixture.nativeElement;
    return { fixture, el, settle, host: fixture.componentInstance };
  }

  const member = (id: string, isOwner = false) => ({
    id,
    firstName: `F${id}`,
    lastName: `L${id}`,
    isOwner,
    joined: '2026-11-01T09:00:00Z',
  });

  it('fetches the members per library, again only when the library changes', async () => {
    const { el, settle, host } = await open();
    far.take('/libraries/l1/users').answer(json([member('a'), member('o', true)]));
    await settle();
    expect(el.querySelectorAll('[data-test="avatar"]')).toHaveLength(2);

    // The same library reloaded (a new record): no new request.
    host.library.set(library('l1', { numberOfFiles: 4 }));
    await settle();
    expect(far.pending.filter((p) => p.url.pathname.endsWith('/users'))).toEqual([]);

    host.library.set(library('l2'));
    await settle();
    far.take('/libraries/l2/users').answer(json({ errors: [] }, 500));
    await settle();
    expect(el.querySelectorAll('[data-test="avatar"]')).toHaveLength(0);
  });

  it('shows the dot while the library is marked as having new files', async () => {
    const { el, settle } = await open();
    const libraries = TestBed.inject(LibrariesService);
    const dot = () => el.querySelector('[data-test="new-file-dot"]');
    expect(dot()).toBeNull();
    libraries.addNewFileIndicator('other');
    await settle();
    expect(dot()).toBeNull();
    libraries.addNewFileIndicator('l1');
    await settle();
    expect(dot()).not.toBeNull();
    libraries.removeNewFileIndicator('l1');
    await settle();
    expect(dot()).toBeNull();
  });

  it('shows up to four pictures, or the illustration without any; the description only when there is one', async () => {
    const { el, settle, host } = await open();
    expect(el.querySelector('upload-illustration')).not.toBeNull();
    expect(el.querySelector('.description')).toBeNull();

    host.library.set(
      library('l1', {
        description: 'Shared <b>details</b>',
        images: [
          'https://img.test/1',
          '',
          'https://img.test/2',
          'https://img.test/3',
          'https://img.test/4',
          'https://img.test/5',
        ],
      }),
    );
    await settle();
    expect(el.querySelector('upload-illustration')).toBeNull();
    expect(
      Array.from(el.querySelectorAll('.pictures img')).map((i) => i.getAttribute('src')),
    ).toEqual([
      'https://img.test/1',
      'https://img.test/2',
      'https://img.test/3',
      'https://img.test/4',
    ]);
    expect(el.querySelector('.description')!.textContent!.trim()).toBe('Shared <b>details</b>');
    expect(el.querySelector('.description b')).toBeNull();
    expect(el.querySelector('library-card')!.getAttribute('data-library-id')).toBe('l1');
    expect(el.querySelector('a')!.getAttribute('href')).toBe('/app/libraries/l1');
  });
});
