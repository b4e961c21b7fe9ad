import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideTranslateService } from '@ngx-translate/core';
import { SingleSelectFilterComponent, SingleSelectState } from './single-select-filter.component';

@Component({
  imports: [SingleSelectFilterComponent],
  template: `
    <app-single-select-filter
      name="filter.subcategory"
      [state]="state()"
      (selected)="log.push($event)"
    />
    <p class="outside">outside</p>
  `,
})
class Host {
  readonly state = signal<SingleSelectState>({
    items: [
      { id: 'tables', name: 'Tables', numberOfProducts: 62 },
      { id: 'chairs', name: 'Chairs', numberOfProducts: 32 },
      { id: 'arm', name: 'Ärmchairs', numberOfProducts: 3 },
    ],
    selectedId: 'tables',
  });
  log: (string | null)[] = [];
}

describe('app-single-select-filter', () => {
  function setup() {
    TestBed.configureTestingModule({ providers: [provideTranslateService()] });
    const fixture = TestBed.createComponent(Host);
    document.body.appendChild(fixture.nativeElement);
    fixture.detectChanges();
    const el = fixture.nativeElement as HTMLElement;
    const trigger = el.querySelector<HTMLButtonElement>('app-single-select-filter button')!;
    const rows = () => [...el.querySelectorAll<HTMLElement>('app-filter-item')];
    const ticked = () =>
      rows()
        .filter((r) => r.classList.contains('selected'))
        .map((r) => r.textContent!.trim());
    const button = (text: string) =>
      [...el.querySelectorAll<HTMLButtonElement>('.footer button')].find(
        (b) => b.textContent!.trim() === text,
      )!;
    const step = (action: () => void) => {
      action();
      fixture.detectChanges();
    };
    return { fixture, host: fixture.componentInstance, el, trigger, rows, ticked, button, step };
  }

  it('rows A to Z; a ticked row unticks; only Apply or Reset emit; closing drops the draft', () => {
    const { host, el, trigger, rows, ticked, button, step } = setup();
    expect(trigger.classList.contains('active')).toBe(true); // a value is selected
    step(() => trigger.click());
    expect(rows().map((r) => r.querySelector('.name')!.textContent)).toEqual([
      'Ärmchairs',
      'Chairs',
      'Tables',
    ]);
    expect(ticked()).toEqual(['Tables62']);

    step(() => rows()[1].click()); // Chairs
    step(() => rows()[1].click()); // and off again
    expect(ticked()).toEqual([]);
    step(() => rows()[0].click());
    // Escape, then a click outside: both close without applying and restore the selection.
    step(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(rows()).toEqual([]);
    step(() => trigger.click());
    expect(ticked()).toEqual(['Tables62']);
    step(() => rows()[1].click());
    step(() => el.querySelector<HTMLElement>('.outside')!.click());
    expect(rows()).toEqual([]);
    expect(host.log).toEqual([]);

    step(() => trigger.click());
    step(() => rows()[1].click());
    step(() => button('Apply').click());
    step(() => trigger.click());
    step(() => button('Reset').click());
    expect(host.log).toEqual(['chairs', null]);
  });

  it('is disabled without items', () => {
    const { host, trigger, step } = setup();
    step(() => host.state.set({ items: [], selectedId: null }));
    expect(trigger.disabled).toBe(true);
    expect(trigger.classList.contains('active')).toBe(false);
  });
});
