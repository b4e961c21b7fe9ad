import { NgComponentOutlet } from '@angular/common';
import { ChangeDetectionStrategy, Component, InjectionToken, Type, inject } from '@angular/core';

/**
 * What the frame shows at the end of every page header: the signed-in
 * user's menu. The kit draws the component it is given and knows nothing of
 * who is signed in; without one the actions end with the page's own.
 */
export const PAGE_HEADER_ACCOUNT = new InjectionToken<Type<unknown> | null>('PAGE_HEADER_ACCOUNT', {
  factory: () => null,
});

/** The bar at the top of a page: title left, navigation centred, actions right. */
@Component({
  selector: 'app-page-header',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [NgComponentOutlet],
  template: `
    <div class="title"><ng-content select="[page-header-title]" /></div>
    <nav class="navigation"><ng-content select="[page-header-navigation]" /></nav>
    <div class="actions">
      <ng-content select="[page-header-actions]" />
      @if (account) {
        <div class="account"><ng-container *ngComponentOutlet="account" /></div>
      }
    </div>
  `,
  styles: `
    /*
     * The title and the actions take what they need (at most 18.75rem
     * each); the navigation gets the rest, so that a wide search bar has
     * room from the smallest window (800 x 600) up and never runs under
     * the title or the avatar.
     */
    :host {
      display: grid;
      grid-template-columns: auto minmax(0, 1fr) auto;
      align-items: center;
      gap: 1rem;
      height: 4.5rem;
      padding: 0 1.5rem;
      background: var(--base-00);
      border-bottom: 1px solid var(--base-30);
    }
    .title {
      min-width: 0;
      max-width: 18.75rem;
    }
    .navigation {
      display: flex;
      justify-content: center;
      min-width: 0;
    }
    .actions {
      max-width: 18.75rem;
      display: flex;
      justify-content: flex-end;
      align-items: center;
      gap: 0.75rem;
      min-width: 0;
    }
    .account {
      display: flex;
      padding-left: 0.75rem;
      border-left: 1px solid var(--base-30);
    }
  `,
})
export class PageHeaderComponent {
  protected readonly account = inject(PAGE_HEADER_ACCOUNT);
}
