import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

export interface BannerAction {
  label: string;
  iconClass?: string;
  iconPlacement?: 'left' | 'right';
}

/**
 * A banner above a page: picture or icon disc, title and text, actions.
 * The title and the description are markup, so they must be built from
 * translations only, with any outside value escaped first (`escapeHtml` of
 * core/toaster/toast-markup);
 * action labels and the badge are shown as text.
 */
@Component({
  selector: 'project-banner',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  host: { '[class.error]': "bannerType() === 'error'" },
  template: `
    @if (icon(); as icon) {
      <div class="icon" [class]="icon.color" aria-hidden="true"><i [class]="icon.iconClass"></i></div>
    } @else if (imageSrc()) {
      <img class="picture" [src]="imageSrc()" alt="" />
    }
    <div class="body">
      @if (badge(); as badge) {
        <span class="orvel-badge" [class]="badge.badgeClass" data-test="banner-badge">{{
          badge.label
        }}</span>
      }
      <h3 class="title orvel-heading-s" data-test="banner-title" [innerHTML]="title()"></h3>
      <div
        class="description orvel-body-m"
        data-test="banner-description"
        [innerHTML]="description()"
      ></div>
      @if (primaryAction() || secondaryAction()) {
        <div class="actions">
          @if (secondaryAction(); as action) {
            <button
              type="button"
              class="orvel-button secondary medium"
              data-test="banner-secondary"
              (click)="secondaryActionClick.emit()"
            >
              @if (action.iconClass && action.iconPlacement !== 'right') {
                <i [class]="action.iconClass" aria-hidden="true"></i>
              }
              {{ action.label }}
              @if (action.iconClass && action.iconPlacement === 'right') {
                <i [class]="action.iconClass" aria-hidden="true"></i>
              }
            </button>
          }
          @if (primaryAction(); as action) {
            <button
              type="button"
              class="orvel-button medium"
              data-test="banner-primary"
              (click)="primaryActionClick.emit()"
            >
              @if (action.iconClass && action.iconPlacement !== 'right') {
                <i [class]="action.iconClass" aria-hidden="true"></i>
              }
              <span class="label">{{ action.label }}</span>
              @if (action.iconClass && action.iconPlacement === 'right') {
                <i [class]="action.iconClass" aria-hidden="true"></i>
              }
            </button>
          }
        </div>
      }
    </div>
    @if (showClose()) {
      <button
        type="button"
        class="close orvel-button tertiary small"
        data-test="banner-close"
        [attr.aria-label]="'close' | translate"
        (click)="close.emit()"
      >
        <i class="iconoir-xmark"></i>
      </button>
    }
  `,
  styles: `
    :host {
      position: relative;
      display: flex;
      align-items: center;
      gap: 1.5rem;
      padding: 1.5rem;
      border: 1px solid var(--base-30);
      border-radius: 0.75rem;
      background: var(--base-00);
      color: var(--text-dark);
    }
    :host(.error) {
      background: var(--error-00);
      border-color: var(--error-50);
    }
    .picture {
      flex: none;
      width: 12rem;
      max-width: 30%;
      border-radius: 0.5rem;
    }
    .icon {
      flex: none;
      display: grid;
      place-items: center;
      width: 3rem;
      height: 3rem;
      border-radius: 50%;
      font-size: 1.5rem;
    }
    .icon.green {
      background: var(--success-00);
      color: var(--success-100);
    }
    .icon.grey {
      background: var(--base-20);
      color: var(--text-dark);
    }
    .icon.red {
      background: var(--error-50);
      color: var(--base-00);
    }
    .body {
      flex: 1;
      min-width: 0;
      display: flex;
      flex-direction: column;
      align-items: flex-start;
      gap: 0.5rem;
    }
    .title,
    .description {
      margin: 0;
      overflow-wrap: anywhere;
    }
    .title {
      color: var(--text-dark);
    }
    .description {
      color: var(--text-light);
    }
    :host(.error) .title,
    :host(.error) .description {
      color: var(--error-100);
    }
    .actions {
      display: flex;
      flex-wrap: wrap;
      gap: 0.5rem;
      margin-top: 0.5rem;
      max-width: 100%;
    }
    .actions button {
      max-width: 100%;
    }
    .label {
      overflow: hidden;
      text-overflow: ellipsis;
    }
    .close {
      position: absolute;
      top: 0.75rem;
      right: 0.75rem;
    }
  `,
})
export class ProjectBannerComponent {
  readonly title = input.required<string>();
  readonly description = input.required<string>();
  readonly primaryAction = input<BannerAction>();
  readonly secondaryAction = input<BannerAction>();
  readonly imageSrc = input<string>();
  readonly icon = input<{ iconClass: string; color: 'green' | 'grey' | 'red' }>();
  readonly badge = input<{ badgeClass: string; label: string }>();
  readonly showClose = input(true);
  readonly bannerType = input<'default' | 'error'>('default');
  readonly primaryActionClick = output<void>();
  readonly secondaryActionClick = output<void>();
  readonly close = output<void>();
}

