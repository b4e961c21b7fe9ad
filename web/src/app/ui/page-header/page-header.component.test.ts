import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { PAGE_HEADER_ACCOUNT, PageHeaderComponent } from './page-header.component';

@Component({ selector: 'test-account', template: 'me' })
class Account {}

@Component({
  imports: [PageHeaderComponent],
  template: `<app-page-header>
    <h1 page-header-title>Title</h1>
    <button page-header-actions>Act</button>
  </app-page-header>`,
})
class Host {}

describe('app-page-header', () => {
  it.each([
    ['ends the actions with the account menu the frame provides', Account, ['BUTTON', 'DIV']],
    ["shows only the page's own actions without one", null, ['BUTTON']],
  ])('%s', (_, account, children) => {
    TestBed.configureTestingModule({
      providers: account ? [{ provide: PAGE_HEADER_ACCOUNT, useValue: account }] : [],
    });
    const fixture = TestBed.createComponent(Host);
    fixture.detectChanges();
    const actions = (fixture.nativeElement as HTMLElement).querySelector('.actions')!;
    expect([...actions.children].map((c) => c.tagName)).toEqual(children);
    expect(actions.querySelector('.account test-account')?.textContent ?? null).toBe(
      account ? 'me' : null,
    );
  });
});
