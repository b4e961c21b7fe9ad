import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideTranslateService, TranslateService } from '@ngx-translate/core';
import { HOST } from '../host/host';
import { GetRevitInstanceDto } from '../host/native-types';
import { FakeHost, TEST_CONFIG, flush } from '../testing/fake-host';
import { AppConfigService } from '../core/config/app-config.service';
import { RevitClick, RequireRevitDirective, RevitRequirement } from './require-revit.directive';

@Component({
  imports: [RequireRevitDirective],
  template: `<button [requireRevit]="need()" (revitClick)="clicks.push($event)">
    <img src="x.svg" alt="" />Load
  </button>`,
})
class Host {
  readonly need = signal<RevitRequirement>('instance');
  readonly clicks: RevitClick[] = [];
}

const dto = (id: string, doc: string | null): GetRevitInstanceDto => ({
  instance_id: id,
  revit_version: '2024',
  active_document: doc,
  views: [],
});

describe('RequireRevitDirective', () => {
  let host: FakeHost;

  beforeEach(async () => {
    host = new FakeHost();
    host.handlers['get_revit_instances'] = () => [];
    host.handlers['plugin:fs|exists'] = () => false;
    TestBed.configureTestingModule({
      providers: [
        { provide: HOST, useValue: host.asHost() },
        provideTranslateService({ lang: 'en' }),
      ],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    TestBed.inject(TranslateService).setTranslation('en', {
      'revit-not-connected': 'Revit not connected',
      'no-active-revit-document': 'No active Revit document',
    });
  });

  async function render(need: RevitRequirement) {
    const fixture = TestBed.createComponent(Host);
    fixture.componentInstance.need.set(need);
    fixture.detectChanges();
    await flush();
    const button = fixture.nativeElement.querySelector('button') as HTMLButtonElement;
    const state = () => {
      fixture.detectChanges();
      // The kit's tooltip, as a hover shows it; never the browser's own.
      button.dispatchEvent(new MouseEvent('mouseenter'));
      const shown = [...document.querySelectorAll<HTMLElement>('app-tooltip')].filter(
        (t) => !t.hidden,
      );
      button.dispatchEvent(new MouseEvent('mouseleave'));
      return {
        disabled: button.disabled,
        tooltip: shown.length ? shown.map((t) => t.textContent!.trim()).join('|') : null,
        title: button.getAttribute('title'),
        opacity: button.querySelector('img')!.style.opacity,
      };
    };
    return { fixture, button, state };
  }

  // [requirement, list, disabled, tooltip]
  it.each<[RevitRequirement, GetRevitInstanceDto[], boolean, string | null]>([
    ['instance', [], true, 'Revit not connected'],
    ['instance', [dto('a', null)], false, null],
    ['document', [dto('a', null)], true, 'No active Revit document'],
    ['document', [dto('a', '')], false, null],
    ['document', [dto('a', null), dto('b', 'B.rvt')], false, null],
  ])('%s with %j: disabled %s', async (need, list, disabled, tooltip) => {
    const { state } = await render(need);
    host.emit('revit-document-state', list);
    expect(state()).toEqual({ disabled, tooltip, title: null, opacity: disabled ? '0.5' : '' });
  });

  it('a click hands over the current instance and stays busy until handled', async () => {
    const { fixture, button, state } = await render('document');
    host.emit('revit-document-state', [dto('a', null), dto('b', 'B.rvt')]);
    state();
    button.click();
    button.click();
    const clicks = fixture.componentInstance.clicks;
    expect(clicks.map((c) => c.instance.instanceId)).toEqual(['b']);
    fixture.detectChanges();
    expect(button.classList.contains('loading')).toBe(true);
    clicks[0].handled();
    fixture.detectChanges();
    expect(button.classList.contains('loading')).toBe(false);
    button.click();
    expect(clicks).toHaveLength(2);
  });
});
