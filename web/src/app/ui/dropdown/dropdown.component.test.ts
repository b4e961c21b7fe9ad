import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideTranslateService } from '@ngx-translate/core';
import { KeyboardShortcutService } from '../keyboard/keyboard-shortcut.service';
import { DropdownComponent, DropdownItem } from './dropdown.component';

@Component({
  imports: [DropdownComponent],
  template: `
    <orvel-dropdown
      [items]="items()"
      placeholder="Pick one"
      enableSearch
      (selectedId)="chosen.push($event)"
    />
  `,
})
class Host {
  readonly items = signal<DropdownItem[]>([
    { id: 'h', text: 'Revit 2025', isHeader: true },
    { id: 'a', text: '<b>Tower</b>.rvt' },
    { id: 'b', text: 'Annex.rvt', disabled: true },
    { id: 'c', text: 'Café.rvt' },
  ]);
  chosen: string[] = [];
}

describe('orvel-dropdown', () => {
  function setup() {
    TestBed.configureTestingModule({ providers: [provideTranslateService()] });
    const fixture = TestBed.createComponent(Host);
    document.body.appendChild(fixture.nativeElement);
    fixture.detectChanges();
    const el: HTMLElement = fixture.nativeElement;
    const button = el.querySelector<HTMLButtonElement>('.wrapper > button')!;
    const list = () => el.querySelector<HTMLElement>('.list');
    const key = (target: Element, k: string) => {
      const event = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      fixture.detectChanges();
      return event;
    };
    return { fixture, host: fixture.componentInstance, el, button, list, key };
  }

  it('shows item texts as text, never as markup', () => {
    const { fixture, button, list } = setup();
    button.click();
    fixture.detectChanges();
    const item = list()!.querySelectorAll('button.item')[0];
    expect(item.textContent!.trim()).toBe('<b>Tower</b>.rvt');
    expect(item.querySelector('b')).toBeNull();
  });

  it('chooses an enabled item, emits its id, shows it and closes; headers and disabled items are not chosen', () => {
    const { fixture, host, button, list } = setup();
    expect(button.textContent!.trim()).toBe('Pick one');
    button.click();
    fixture.detectChanges();
    expect(list()!.querySelector('.header')!.tagName).toBe('DIV');
    list()!.querySelectorAll<HTMLButtonElement>('button.item')[1].click(); // disabled
    fixture.detectChanges();
    expect(host.chosen).toEqual([]);

    list()!.querySelectorAll<HTMLButtonElement>('button.item')[2].click();
    fixture.detectChanges();
    expect(host.chosen).toEqual(['c']);
    expect(list()).toBeNull();
    expect(button.textContent!.trim()).toBe('Café.rvt');
  });

  it('filters by the search text, ignoring accents in the items', () => {
    const { fixture, button, list } = setup();
    button.click();
    fixture.detectChanges();
    const search = list()!.querySelector<HTMLInputElement>('input.search')!;
    search.value = 'cafe';
    search.dispatchEvent(new Event('input'));
    fixture.detectChanges();
    expect(
      Array.from(list()!.querySelectorAll('button.item')).map((b) => b.textContent!.trim()),
    ).toEqual(['Café.rvt']);
  });

  it('enters the list with Arrow Down, moves over enabled items, and Escape closes with the focus back', async () => {
    const { fixture, button, list, key } = setup();
    button.focus();
    key(button, 'ArrowDown');
    await fixture.whenStable();
    const items = list()!.querySelectorAll<HTMLButtonElement>('button.item');
    expect(document.activeElement).toBe(items[0]);
    key(items[0], 'ArrowDown');
    expect(document.activeElement).toBe(items[2]); // the disabled one is skipped
    key(items[2], 'ArrowUp');
    expect(document.activeElement).toBe(items[0]);

    const escape = key(items[0], 'Escape');
    expect(escape.defaultPrevented).toBe(true);
    expect(list()).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it('closes on a click outside', () => {
    const { fixture, button, list } = setup();
    button.click();
    fixture.detectChanges();
    document.body.click();
    fixture.detectChanges();
    expect(list()).toBeNull();
  });

  it('removed while open, gives Escape back to what lies below', () => {
    const { fixture, button } = setup();
    let below = 0;
    const sub = TestBed.inject(KeyboardShortcutService)
      .escape$()
      .subscribe(() => below++);
    button.click();
    fixture.detectChanges();
    fixture.destroy();
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    sub.unsubscribe();
    expect(below).toBe(1);
  });
});
