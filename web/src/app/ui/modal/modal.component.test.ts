import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideTranslateService } from '@ngx-translate/core';
import { DialogStateService } from './dialog-state.service';
import { ModalComponent } from './modal.component';
import { stubModalDialogs } from './dialog-testing';

beforeAll(stubModalDialogs);

@Component({
  imports: [ModalComponent],
  template: `
    <orvel-modal
      [open]="open()"
      title="Rename"
      [disableClose]="disableClose()"
      [primaryButton]="save"
      (onClose)="closes = closes + 1; open.set(false)"
    >
      <button class="cancel" (click)="cancels = cancels + 1">Cancel</button>
      <input class="name" />
      <button #save class="save" (click)="saves = saves + 1">Save</button>
    </orvel-modal>
    <orvel-modal [open]="innerOpen()" title="Inner" [primaryButton]="ok">
      <button #ok>OK</button>
    </orvel-modal>
  `,
})
class Host {
  readonly open = signal(false);
  readonly innerOpen = signal(false);
  readonly disableClose = signal(false);
  closes = 0;
  saves = 0;
  cancels = 0;
}

function press(target: Element, key: string): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
}

describe('orvel-modal', () => {
  function setup() {
    TestBed.configureTestingModule({ providers: [provideTranslateService()] });
    const fixture = TestBed.createComponent(Host);
    document.body.appendChild(fixture.nativeElement);
    fixture.detectChanges();
    const host = fixture.componentInstance;
    const el: HTMLElement = fixture.nativeElement;
    const dialog = el.querySelector('dialog')!;
    const openIt = async () => {
      fixture.detectChanges(); // the render that follows any event handler
      host.open.set(true);
      fixture.detectChanges();
      await fixture.whenStable();
    };
    return { fixture, host, el, dialog, openIt, state: TestBed.inject(DialogStateService) };
  }

  it('opens with the first field focused, marks the dialog state and clears it on close', async () => {
    const { fixture, host, dialog, openIt, state } = setup();
    await openIt();

    expect(dialog.open).toBe(true);
    expect(document.activeElement).toBe(dialog.querySelector('input.name'));
    expect(state.open()).toBe(true);
    expect(state.openDialog).toBe(dialog);
    expect(dialog.parentElement!.hasAttribute('title')).toBe(false); // no hover text over the whole dialog

    host.open.set(false);
    fixture.detectChanges();
    expect(dialog.open).toBe(false);
    expect(state.open()).toBe(false);
    expect(host.closes).toBe(1);
  });

  it('clicks the primary button on Enter from a text field or the dialog, never from Cancel', async () => {
    const { host, dialog, openIt } = setup();
    await openIt();

    const fromField = press(dialog.querySelector('input.name')!, 'Enter');
    expect(host.saves).toBe(1);
    expect(fromField.defaultPrevented).toBe(true);

    dialog.focus();
    press(dialog, 'Enter');
    expect(host.saves).toBe(2);

    const cancel = dialog.querySelector<HTMLButtonElement>('button.cancel')!;
    cancel.focus();
    press(cancel, 'Enter');
    expect(host.saves).toBe(2);
  });

  it('closes on Escape and on a press on the backdrop, unless closing is disabled', async () => {
    const { fixture, host, dialog, openIt } = setup();
    dialog.getBoundingClientRect = () => new DOMRect(100, 100, 400, 300);
    const pressAt = (target: Element, x: number, y: number) =>
      target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: x, clientY: y }));

    await openIt();
    press(dialog, 'Escape');
    expect(host.closes).toBe(1);

    await openIt();
    pressAt(dialog, 300, 200); // inside the dialog's box
    pressAt(dialog.querySelector('input')!, 50, 50); // a child, whatever the point
    expect(host.closes).toBe(1);
    pressAt(dialog, 50, 50); // the backdrop
    expect(host.closes).toBe(2);

    host.disableClose.set(true);
    await openIt();
    press(dialog, 'Escape');
    pressAt(dialog, 50, 50);
    dialog.dispatchEvent(new Event('cancel', { cancelable: true }));
    fixture.detectChanges();
    expect(host.closes).toBe(2);
    expect(dialog.open).toBe(true);
    expect(dialog.querySelector('.close-button')).toBeNull();
  });

  it('hands Escape and the dialog state back to the outer modal when an inner one closes', async () => {
    const { fixture, host, el, dialog, openIt, state } = setup();
    const inner = el.querySelectorAll('dialog')[1];
    await openIt();
    host.innerOpen.set(true);
    fixture.detectChanges();
    await fixture.whenStable();
    expect(state.openDialog).toBe(inner);

    host.innerOpen.set(false);
    fixture.detectChanges();
    expect(state.open()).toBe(true);
    expect(state.openDialog).toBe(dialog);

    press(dialog, 'Escape');
    expect(host.closes).toBe(1);
    expect(state.open()).toBe(false);
  });

  it('closes and releases the dialog state when destroyed while open', async () => {
    const { fixture, openIt, state } = setup();
    await openIt();
    fixture.destroy();
    expect(state.open()).toBe(false);
  });
});
