import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideTranslateService } from '@ngx-translate/core';
import { STORE_KEYS } from '../../../core/storage/local-store.service';
import { LibraryTourComponent } from './library-tour.component';
import { collectTourSteps } from './tour-steps';

// jsdom has no modal dialogs: enough of one to open and close.
beforeAll(() => {
  const proto = HTMLDialogElement.prototype as HTMLDialogElement & Record<string, unknown>;
  proto.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
  proto.close ??= function (this: HTMLDialogElement) {
    if (this.hasAttribute('open')) {
      this.removeAttribute('open');
      this.dispatchEvent(new Event('close'));
    }
  };
});

// A page with the marked elements, out of order, as the library page marks them.
@Component({
  imports: [LibraryTourComponent],
  template: `
    <nav data-tour-step="2">categories</nav>
    @if (withRecent()) {
      <div data-tour-step="0">recent</div>
    }
    <span data-tour-step="1">upload</span>
    <button data-tour-step="3">invite</button>
    @if (mounted()) {
      <app-library-tour />
    }
  `,
})
class Page {
  readonly mounted = signal(true);
  readonly withRecent = signal(true);
}

function press(key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
}

describe('app-library-tour', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => document.body.replaceChildren());

  async function setup(options: { withRecent?: boolean } = {}) {
    TestBed.configureTestingModule({ providers: [provideTranslateService()] });
    const fixture = TestBed.createComponent(Page);
    fixture.componentInstance.withRecent.set(options.withRecent ?? true);
    document.body.appendChild(fixture.nativeElement);
    const el: HTMLElement = fixture.nativeElement;
    const settle = async () => {
      fixture.detectChanges();
      await fixture.whenStable();
      fixture.detectChanges();
    };
    await settle();
    const q = (test: string) => el.querySelector<HTMLElement>(`[data-test="${test}"]`);
    const click = async (test: string) => {
      q(test)!.click();
      await settle();
    };
    const key = async (name: string, init: KeyboardEventInit = {}) => {
      press(name, init);
      await settle();
    };
    return {
      fixture,
      page: fixture.componentInstance,
      settle,
      q,
      click,
      key,
      startOpen: () => el.querySelector('app-library-tour dialog')?.hasAttribute('open') === true,
      shownStep: () => q('tour-step')?.getAttribute('data-step') ?? null,
      marker: () => localStorage.getItem(STORE_KEYS.hideSpaceTour),
    };
  }

  it('offers the start dialog until the marker is stored, and nothing after', async () => {
    const first = await setup();
    expect(first.startOpen()).toBe(true);
    expect(first.q('tour-step')).toBeNull();
    expect(first.marker()).toBeNull();
    await first.click('tour-cancel');
    expect(first.startOpen()).toBe(false);
    expect(first.marker()).toBe('true');

    // A hand-written value counts as well.
    localStorage.setItem(STORE_KEYS.hideSpaceTour, 'x');
    TestBed.resetTestingModule();
    const second = await setup();
    expect(second.startOpen()).toBe(false);
    expect(second.q('tour-step')).toBeNull();
  });

  it('does not let Escape close the start dialog', async () => {
    const t = await setup();
    await t.key('Escape');
    expect(t.startOpen()).toBe(true);
    expect(t.marker()).toBeNull();
  });

  it('starts at the lowest marked step and moves with the keys, modifiers ignored', async () => {
    const t = await setup();
    await t.click('tour-start');
    expect(t.startOpen()).toBe(false);
    expect(t.shownStep()).toBe('0');
    expect(t.q('tour-step')!.querySelector('img')!.getAttribute('src')).toBe(
      'assets/animations/onboarding/space/tour_0.svg',
    );
    expect(t.q('tour-step')!.querySelector('h2')!.textContent!.trim()).toBe(
      'library.tour.slide-1.title',
    );
    expect((t.q('tour-previous') as HTMLButtonElement).disabled).toBe(true);

    const moves: [string, KeyboardEventInit, string][] = [
      ['ArrowRight', {}, '1'],
      ['Enter', {}, '2'],
      ['ArrowLeft', {}, '1'],
      ['ArrowRight', { shiftKey: true }, '1'],
      ['Enter', { ctrlKey: true }, '1'],
      ['ArrowLeft', { altKey: true }, '1'],
      ['ArrowRight', {}, '2'],
      ['ArrowRight', {}, '3'],
    ];
    const seen = [];
    for (const [key, init] of moves) {
      await t.key(key, init);
      seen.push(t.shownStep());
    }
    expect(seen).toEqual(moves.map((m) => m[2]));
    expect(t.q('tour-step')!.querySelector('h2')!.textContent!.trim()).toBe(
      'library.tour.slide-4.title',
    );
    expect(t.q('tour-next')!.textContent!.trim()).toBe('finish');
    expect(t.marker()).toBeNull();

    // Left on the first step stays there.
    for (let i = 0; i < 4; i++) await t.key('ArrowLeft');
    expect(t.shownStep()).toBe('0');
    expect(t.q('tour-next')!.textContent!.trim()).toBe('next');
  });

  it('gives Enter to a focused button of the step instead of moving on', async () => {
    const t = await setup();
    await t.click('tour-start');
    await t.key('ArrowRight');
    t.q('tour-previous')!.focus();
    const enter = press('Enter');
    await t.settle();
    expect(enter.defaultPrevented).toBe(false);
    expect(t.shownStep()).toBe('1');
  });

  it.each<[string, (t: Awaited<ReturnType<typeof setup>>) => Promise<void>]>([
    ['cancel in the start dialog', (t) => t.click('tour-cancel')],
    [
      'close on a step',
      async (t) => {
        await t.click('tour-start');
        await t.click('tour-close');
      },
    ],
    [
      'finish by button',
      async (t) => {
        await t.click('tour-start');
        for (let i = 0; i < 4; i++) await t.click('tour-next');
      },
    ],
    [
      'finish by Enter',
      async (t) => {
        await t.click('tour-start');
        for (let i = 0; i < 4; i++) await t.key('Enter');
      },
    ],
    [
      'leaving the page during the start dialog',
      async (t) => {
        t.page.mounted.set(false);
        await t.settle();
      },
    ],
    [
      'leaving the page during a step',
      async (t) => {
        await t.click('tour-start');
        t.page.mounted.set(false);
        await t.settle();
      },
    ],
    [
      'destroying the page',
      async (t) => {
        t.fixture.destroy();
      },
    ],
  ])('%s hides everything and stores the marker', async (_name, ending) => {
    const t = await setup();
    await ending(t);
    expect(t.marker()).toBe('true');
    expect(t.q('tour-step')).toBeNull();
    expect(t.startOpen()).toBe(false);
    // The keys are the page's again.
    expect(press('ArrowRight').defaultPrevented).toBe(false);
  });

  it('skips a step whose element is missing', async () => {
    const t = await setup({ withRecent: false });
    await t.click('tour-start');
    expect(t.shownStep()).toBe('1');
    expect((t.q('tour-previous') as HTMLButtonElement).disabled).toBe(true);
    expect(t.q('tour-step')!.querySelector('h2')!.textContent!.trim()).toBe(
      'library.tour.slide-2.title',
    );
  });

  it('passes over an element that left the page after the tour started', async () => {
    const t = await setup();
    await t.click('tour-start');
    await t.key('ArrowRight');
    document.querySelector('[data-tour-step="2"]')!.remove();
    await t.key('ArrowRight');
    expect(t.shownStep()).toBe('3');
    // Going back passes over it too.
    await t.key('ArrowLeft');
    expect(t.shownStep()).toBe('1');
  });

  it('ends at once, storing the marker, when the page marks nothing', async () => {
    const t = await setup();
    document
      .querySelectorAll('[data-tour-step]')
      .forEach((e) => e.removeAttribute('data-tour-step'));
    await t.click('tour-start');
    expect(t.q('tour-step')).toBeNull();
    expect(t.marker()).toBe('true');
  });
});

describe('collectTourSteps', () => {
  it.each<[string, string, number[]]>([
    [
      'in page order',
      '<i data-tour-step="3"></i><i data-tour-step="0"></i><i data-tour-step="2"></i>',
      [0, 2, 3],
    ],
    ['each number once', '<i data-tour-step="1"></i><i data-tour-step="1"></i>', [1]],
    [
      'numbers without content left out',
      '<i data-tour-step="4"></i><i data-tour-step="-1"></i><i data-tour-step="1"></i>',
      [1],
    ],
    [
      'no plain number left out',
      '<i data-tour-step="1x"></i><i data-tour-step=""></i><i data-tour-step=" 2 "></i>',
      [2],
    ],
    ['nothing marked', '<i></i>', []],
  ])('%s', (_name, markup, expected) => {
    const root = document.createElement('div');
    root.innerHTML = markup;
    expect(collectTourSteps(root)).toEqual(expected);
  });
});
