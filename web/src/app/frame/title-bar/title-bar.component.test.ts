import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideNoopAnimations } from '@angular/platform-browser/animations';
import { Router, provideRouter } from '@angular/router';
import { provideTranslateService } from '@ngx-translate/core';
import { HOST } from '../../host/host';
import { GetRevitInstanceDto } from '../../host/native-types';
import { FakeHost, TEST_CONFIG, flush } from '../../testing/fake-host';
import { AppConfigService } from '../../core/config/app-config.service';
import { DialogStateService } from '../../ui/modal/dialog-state.service';
import { applySelection } from '../../core/revit/revit-instance';
import { revitDropdownItems } from './revit-dropdown.component';
import { SHOW_SPLASH_EVENT, SIGN_IN_PAGE, TitleBarComponent } from './title-bar.component';

@Component({ template: '' })
class Blank {}

const dto = (id: string, doc: string | null, version: string): GetRevitInstanceDto => ({
  instance_id: id,
  revit_version: version,
  active_document: doc,
  views: [],
});

describe('revitDropdownItems', () => {
  it('two 2024 and one 2025: header 2025, its instance, header 2024, its two instances', () => {
    const list = applySelection(
      [dto('a', 'A.rvt', '2024'), dto('b', null, '2025'), dto('c', '', '2024')],
      'c',
    );
    let n = 0;
    const items = revitDropdownItems(list, () => `h${++n}`);
    expect(items).toEqual([
      { kind: 'header', id: 'h1', version: '2025' },
      { kind: 'instance', id: 'b', text: null, selected: false },
      { kind: 'header', id: 'h2', version: '2024' },
      { kind: 'instance', id: 'a', text: 'A.rvt', selected: false },
      { kind: 'instance', id: 'c', text: 'Unsaved file', selected: true },
    ]);
  });

  it('no instance, no items', () => {
    expect(revitDropdownItems([])).toEqual([]);
  });
});

describe('TitleBarComponent', () => {
  let host: FakeHost;

  beforeEach(() => {
    host = new FakeHost();
    host.handlers['get_revit_instances'] = () => [dto('a', 'Tower.rvt', '2024')];
    host.handlers['plugin:fs|exists'] = () => false;
    host.handlers['plugin:window|is_maximized'] = () => true;
    host.handlers['plugin:window|minimize'] = () => null;
    host.handlers['plugin:window|toggle_maximize'] = () => null;
    host.handlers['plugin:window|close'] = () => null;
    TestBed.configureTestingModule({
      providers: [
        { provide: HOST, useValue: host.asHost() },
        provideTranslateService({ lang: 'en' }),
        provideNoopAnimations(),
        provideRouter([
          { path: 'login', component: Blank, data: { [SIGN_IN_PAGE]: true } },
          { path: 'app/:page', component: Blank },
          { path: '**', component: Blank, data: { [SIGN_IN_PAGE]: true } },
        ]),
      ],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
  });

  async function render(url: string, splashDone = true) {
    const fixture = TestBed.createComponent(TitleBarComponent);
    await TestBed.inject(Router).navigateByUrl(url);
    document.dispatchEvent(new CustomEvent(SHOW_SPLASH_EVENT, { detail: !splashDone }));
    await flush();
    fixture.detectChanges();
    const el = fixture.nativeElement as HTMLElement;
    return { fixture, el, has: (sel: string) => el.querySelector(sel) !== null };
  }

  // The sign-in page is known by its route, whatever the address says.
  it.each<[string, boolean]>([
    ['/login', false],
    ['/somewhere-else', false],
    ['/app/discover', true],
    ['/app/login-help', true],
  ])('on %s the history and the Revit selector show: %s', async (url, shown) => {
    const { has } = await render(url);
    expect(has('[data-test="history-back"]')).toBe(shown);
    expect(has('app-revit-dropdown')).toBe(shown);
  });

  it('hides them while the splash shows', async () => {
    const { has } = await render('/app/discover', false);
    expect(has('[data-test="history-back"]')).toBe(false);
  });

  it('a title bar made after the splash has gone (the copy a modal shows) has them at once', async () => {
    await render('/app/discover');
    const copy = TestBed.createComponent(TitleBarComponent);
    await flush();
    copy.detectChanges();
    const el = copy.nativeElement as HTMLElement;
    expect(el.querySelector('[data-test="history-back"]')).not.toBeNull();
    expect(el.querySelector('app-revit-dropdown')).not.toBeNull();
  });

  it('arrow keys in the Revit list move between instances, past the version headers', async () => {
    host.handlers['get_revit_instances'] = () => [
      dto('a', 'A.rvt', '2025'),
      dto('b', 'B.rvt', '2024'),
      dto('c', 'C.rvt', '2024'),
    ];
    const { fixture, el } = await render('/app/discover');
    el.querySelector<HTMLButtonElement>('[data-test="revit-selector"]')!.click();
    fixture.detectChanges();
    const option = (id: string) =>
      el.querySelector<HTMLElement>(`[data-test="revit-instance"][data-instance-id="${id}"]`)!;
    const press = (id: string, key: string) => {
      option(id).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      return (document.activeElement as HTMLElement | null)?.getAttribute('data-instance-id');
    };
    expect(press('a', 'ArrowDown')).toBe('b');
    expect(press('b', 'ArrowDown')).toBe('c');
    expect(press('c', 'ArrowUp')).toBe('b');
    expect(press('b', 'ArrowUp')).toBe('a');
  });

  /** The kit tooltips a hover over the element shows. */
  const hoverTips = (target: Element) => {
    target.dispatchEvent(new MouseEvent('mouseenter'));
    const shown = [...document.querySelectorAll<HTMLElement>('app-tooltip')]
      .filter((t) => !t.hidden)
      .map((t) => t.textContent!.trim());
    target.dispatchEvent(new MouseEvent('mouseleave'));
    return shown;
  };

  it('the history buttons and the Revit selector say what they are in the kit tooltip', async () => {
    const { fixture, el } = await render('/app/discover');
    const tips = ['history-back', 'history-forward', 'revit-selector'].map((id) =>
      hoverTips(el.querySelector(`[data-test="${id}"]`)!),
    );
    expect(tips).toEqual([
      ['navbar.back-button.title'],
      ['navbar.forward-button.title'],
      ['Tower.rvt'],
    ]);
    el.querySelector<HTMLButtonElement>('[data-test="revit-selector"]')!.click();
    fixture.detectChanges();
    expect(el.querySelector('[data-test="revit-list"]')).not.toBeNull();
    // The list fades in and out on the selector's quick fade.
    expect(el.querySelector('[data-test="revit-list"]')!.classList).toContain(
      'ng-trigger-fadeInOut',
    );
    // Nothing in the bar falls back on the browser's own tooltip.
    expect(el.querySelectorAll('[title]').length).toBe(0);
  });

  it('disables the history, and its tooltips, while a modal is open', async () => {
    const { fixture, el } = await render('/app/discover');
    TestBed.inject(DialogStateService).setOpen(document.body);
    fixture.detectChanges();
    const back = el.querySelector<HTMLButtonElement>('[data-test="history-back"]')!;
    expect(back.disabled).toBe(true);
    expect(hoverTips(back)).toEqual([]);
    expect(back.hasAttribute('title')).toBe(false);
  });

  it('shows the restore glyph for a maximised window and sends the window commands', async () => {
    const { el } = await render('/login');
    expect(el.querySelector('[data-test="window-maximise"]')?.getAttribute('data-maximised')).toBe(
      'true',
    );
    for (const [button, command] of [
      ['window-minimise', 'plugin:window|minimize'],
      ['window-maximise', 'plugin:window|toggle_maximize'],
      ['window-close', 'plugin:window|close'],
    ]) {
      el.querySelector<HTMLButtonElement>(`[data-test="${button}"]`)!.click();
      expect(host.callsOf(command)).toHaveLength(1);
    }
  });
});
