import { TestBed } from '@angular/core/testing';
import { Subscription } from 'rxjs';
import { KeyboardShortcutService } from './keyboard-shortcut.service';

function press(key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, cancelable: true, bubbles: true, ...init });
  document.body.dispatchEvent(event);
  return event;
}

describe('KeyboardShortcutService', () => {
  let keys: KeyboardShortcutService;
  const subs: Subscription[] = [];

  beforeEach(() => {
    keys = TestBed.inject(KeyboardShortcutService);
  });
  afterEach(() => subs.splice(0).forEach((s) => s.unsubscribe()));

  it('gives Escape only to the most recent subscriber, and back when it leaves', () => {
    const got: string[] = [];
    subs.push(keys.escape$().subscribe(() => got.push('page')));
    const dialog = keys.escape$().subscribe(() => got.push('dialog'));

    press('Escape');
    dialog.unsubscribe();
    press('Escape');

    expect(got).toEqual(['dialog', 'page']);
  });

  it('does not pass a key on when its receiver unsubscribes while handling it', () => {
    const got: string[] = [];
    subs.push(keys.escape$().subscribe(() => got.push('flyout')));
    const dialog: Subscription = keys.escape$().subscribe(() => {
      got.push('dialog');
      dialog.unsubscribe();
    });

    press('Escape');

    expect(got).toEqual(['dialog']);
  });

  it('keeps the kinds apart and ignores keys with modifiers', () => {
    const got: string[] = [];
    subs.push(keys.enter$().subscribe(() => got.push('enter')));
    subs.push(keys.stepperArrows$().subscribe((e) => got.push(e.key)));
    subs.push(keys.escape$().subscribe(() => got.push('escape')));

    press('Enter');
    press('ArrowLeft');
    press('ArrowRight');
    press('ArrowUp');
    press('Enter', { shiftKey: true });
    press('Escape', { ctrlKey: true });
    press('ArrowLeft', { altKey: true });
    press('Enter', { metaKey: true });

    expect(got).toEqual(['enter', 'ArrowLeft', 'ArrowRight']);
  });

  it('passes Ctrl+F to every subscriber and stops the browser from finding', () => {
    let count = 0;
    subs.push(keys.ctrlF$().subscribe(() => count++));
    subs.push(keys.ctrlF$().subscribe(() => count++));

    const event = press('f', { ctrlKey: true });
    press('f');
    press('F', { ctrlKey: true, shiftKey: true });

    expect(count).toBe(2);
    expect(event.defaultPrevented).toBe(true);
  });
});
