import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideTranslateService } from '@ngx-translate/core';
import { MenuComponent, MenuItem, shiftInside } from './menu.component';

@Component({
  imports: [MenuComponent],
  template: `
    <app-menu class="a" [items]="items" (isOpen)="events.push('a:' + $event)" />
    <app-menu class="b" [items]="items" (isOpen)="events.push('b:' + $event)" />
    <app-menu class="drop" [items]="items" isDropDown search (updateSelected)="picked.push($event)"
      >Sort</app-menu
    >
    <app-menu
      class="multi"
      [items]="items"
      isDropDown
      isMultiSelect
      (updateSelected)="picked.push($event)"
      >Filter</app-menu
    >
  `,
})
class Host {
  readonly ran = signal<string[]>([]);
  readonly items: MenuItem[] = [
    { text: 'Name', action: () => this.ran.update((r) => [...r, 'name']), selected: true },
    { text: 'Größe', action: () => this.ran.update((r) => [...r, 'size']) },
  ];
  events: string[] = [];
  picked: MenuItem[][] = [];
}

describe('app-menu', () => {
  function setup() {
    TestBed.configureTestingModule({ providers: [provideTranslateService()] });
    const fixture = TestBed.createComponent(Host);
    document.body.appendChild(fixture.nativeElement);
    fixture.detectChanges();
    const el: HTMLElement = fixture.nativeElement;
    const click = (selector: string) => {
      el.querySelector<HTMLElement>(selector)!.click();
      fixture.detectChanges();
    };
    const panels = () =>
      Array.from(el.querySelectorAll('.panel')).map((p) => p.closest('app-menu')!.className);
    return { fixture, host: fixture.componentInstance, el, click, panels };
  }

  it('keeps at most one menu open in the whole application', () => {
    const { host, click, panels } = setup();

    click('app-menu.a .trigger');
    expect(panels()).toEqual(['a']);
    click('app-menu.b .trigger');
    expect(panels()).toEqual(['b']);
    expect(host.events).toEqual(['a:true', 'a:false', 'b:true']);

    click('app-menu.b .trigger');
    expect(panels()).toEqual([]);
  });

  it('closes on Escape and on a click outside', () => {
    const { fixture, click, panels } = setup();
    click('app-menu.a .trigger');
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    fixture.detectChanges();
    expect(panels()).toEqual([]);

    click('app-menu.a .trigger');
    document.body.click();
    fixture.detectChanges();
    expect(panels()).toEqual([]);
  });

  it('in drop-down form runs the action, makes the item the only selected one and closes', () => {
    const { host, el, click, panels, fixture } = setup();
    click('app-menu.drop .trigger');
    const search = el.querySelector<HTMLInputElement>('app-menu.drop input.search')!;
    search.value = 'gro';
    search.dispatchEvent(new Event('input'));
    fixture.detectChanges();
    expect(el.querySelectorAll('app-menu.drop .item').length).toBe(1);

    click('app-menu.drop .item');

    expect(host.ran()).toEqual(['size']);
    expect(host.picked).toEqual([[host.items[1]]]);
    expect(panels()).toEqual([]);
  });

  it('in multi-select form toggles items, then applies or resets', () => {
    const { host, el, click, panels } = setup();
    click('app-menu.multi .trigger');
    const items = () => el.querySelectorAll<HTMLElement>('app-menu.multi .item');
    items()[1].click();
    expect(panels()).toEqual(['multi']); // toggling keeps it open
    click('app-menu.multi .footer .orvel-button:not(.secondary)');
    expect(host.picked.at(-1)).toEqual(host.items);

    click('app-menu.multi .trigger');
    click('app-menu.multi .footer .secondary');
    expect(host.picked.at(-1)).toEqual([]);
    expect(panels()).toEqual([]);
  });
});

describe('shiftInside', () => {
  const container = { top: 0, left: 0, right: 500, bottom: 400 };
  it.each([
    ['inside', { top: 10, left: 10, right: 110, bottom: 110 }, { x: 0, y: 0 }],
    [
      'past the right and bottom',
      { top: 350, left: 450, right: 550, bottom: 450 },
      { x: -50, y: -50 },
    ],
    ['before the left', { top: 10, left: -20, right: 80, bottom: 110 }, { x: 20, y: 0 }],
    [
      'wider than the container',
      { top: 10, left: 100, right: 700, bottom: 110 },
      { x: -100, y: 0 },
    ],
  ])('%s', (_, box, shift) => {
    expect(shiftInside(box, container)).toEqual(shift);
  });
});
