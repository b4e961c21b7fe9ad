import { Component, viewChild } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideTranslateService } from '@ngx-translate/core';
import { AccordionComponent } from '../accordion/accordion.component';
import { SearchComponent } from './search.component';

@Component({
  imports: [SearchComponent, AccordionComponent],
  template: `
    <orvel-search
      (searchOutput)="log.push('value ' + $event)"
      (onSubmit)="log.push('submit ' + $event)"
    />
    <orvel-accordion
      header="Details"
      (expanded)="log.push('expanded')"
      (collapsed)="log.push('collapsed')"
    >
      <p class="inside">content</p>
    </orvel-accordion>
  `,
})
class Host {
  readonly search = viewChild.required(SearchComponent);
  log: string[] = [];
}

describe('orvel-search and orvel-accordion', () => {
  function setup() {
    TestBed.configureTestingModule({ providers: [provideTranslateService()] });
    const fixture = TestBed.createComponent(Host);
    document.body.appendChild(fixture.nativeElement);
    fixture.detectChanges();
    return { fixture, host: fixture.componentInstance, el: fixture.nativeElement as HTMLElement };
  }

  it('the search emits each change and the text on submit; cleared from outside it emits null and takes the focus', () => {
    const { host, el } = setup();
    host.log.length = 0; // the accordion's first "collapsed"
    const input = el.querySelector<HTMLInputElement>('orvel-search input')!;
    expect(input.maxLength).toBe(255);
    expect(input.getAttribute('autocomplete')).toBe('off');

    input.value = 'door';
    input.dispatchEvent(new Event('input'));
    el.querySelector('form')!.dispatchEvent(new Event('submit', { cancelable: true }));
    host.search().clear();

    expect(host.log).toEqual(['value door', 'submit door', 'value null']);
    expect(input.value).toBe('');
    expect(document.activeElement).toBe(input);
  });

  it('the accordion says "collapsed" once at creation, then each change', () => {
    const { fixture, host, el } = setup();
    const header = el.querySelector<HTMLButtonElement>('orvel-accordion button')!;
    expect(el.querySelector('.inside')).toBeNull();
    header.click();
    fixture.detectChanges();
    expect(el.querySelector('.inside')).not.toBeNull();
    header.click();
    expect(host.log).toEqual(['collapsed', 'expanded', 'collapsed']);
  });
});
