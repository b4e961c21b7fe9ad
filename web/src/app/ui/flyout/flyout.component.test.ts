import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideNoopAnimations } from '@angular/platform-browser/animations';
import { provideTranslateService } from '@ngx-translate/core';
import { ModalComponent } from '../modal/modal.component';
import { FlyoutComponent } from './flyout.component';
import { stubModalDialogs } from '../../ui/modal/dialog-testing';

beforeAll(stubModalDialogs);

@Component({
  imports: [FlyoutComponent, ModalComponent],
  template: `
    <orvel-flyout
      [open]="open()"
      title="Product"
      secondaryButtonText="Back"
      primaryButtonText="Load"
      (onClose)="log.push('close'); open.set(false)"
      (onPrimaryButtonClick)="log.push('primary')"
      (onSecondaryButtonClick)="log.push('secondary')"
    >
      <input class="field" />
      <button class="other">Other</button>
    </orvel-flyout>
    <orvel-modal
      [open]="modalOpen()"
      [primaryButton]="ok"
      (onClose)="log.push('modal-close'); modalOpen.set(false)"
    >
      <button #ok>OK</button>
    </orvel-modal>
  `,
})
class Host {
  readonly open = signal(true);
  readonly modalOpen = signal(false);
  log: string[] = [];
}

describe('orvel-flyout', () => {
  async function setup() {
    TestBed.configureTestingModule({
      providers: [provideTranslateService(), provideNoopAnimations()],
    });
    const fixture = TestBed.createComponent(Host);
    document.body.appendChild(fixture.nativeElement);
    fixture.detectChanges();
    await fixture.whenStable();
    const el: HTMLElement = fixture.nativeElement;
    const press = async (target: Element, key: string) => {
      target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      fixture.detectChanges();
      await fixture.whenStable();
    };
    return { fixture, host: fixture.componentInstance, el, press };
  }

  it('emits the primary click on Enter from its fields, not from another button', async () => {
    const { host, el, press } = await setup();
    await press(el.querySelector('input.field')!, 'Enter');
    const other = el.querySelector<HTMLButtonElement>('button.other')!;
    other.focus();
    await press(other, 'Enter');
    expect(host.log).toEqual(['primary']);
  });

  it('emits onClose on Escape and on a backdrop click; the footer buttons emit their own outputs', async () => {
    const { fixture, host, el, press } = await setup();
    el.querySelector<HTMLButtonElement>('.foot .secondary')!.click();
    await press(document.body, 'Escape');
    expect(host.log).toEqual(['secondary', 'close']);

    host.open.set(true);
    fixture.detectChanges();
    await fixture.whenStable();
    el.querySelector<HTMLElement>('.backdrop')!.click();
    expect(host.log).toEqual(['secondary', 'close', 'close']);
  });

  it('leaves Escape to a dialog opened over it', async () => {
    const { fixture, host, el, press } = await setup();
    host.modalOpen.set(true);
    fixture.detectChanges();
    await fixture.whenStable();

    await press(el.querySelector('dialog')!, 'Escape');
    expect(host.log).toEqual(['modal-close']);
    await press(document.body, 'Escape');
    expect(host.log).toEqual(['modal-close', 'close']);
  });
});
