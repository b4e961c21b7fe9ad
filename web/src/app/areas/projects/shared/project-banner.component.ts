import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';

export interface BannerAction {
  label: string;
  iconClass?: string;
  iconPlacement?: 'left' | 'right';
}

/** A banner above a page: picture or icon disc, title and text (both HTML from translations), actions. */
@Component({
  selector: 'project-banner',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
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
