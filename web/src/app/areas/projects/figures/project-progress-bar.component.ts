import { ChangeDetectionStrategy, Component, input } from '@angular/core';
/** A bar that slides to its value. */
@Component({
  selector: 'project-progress-bar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class ProjectProgressBarComponent {
  readonly value = input(0);
  readonly showValueNumber = input(false);
  readonly progressColor = input('var(--CTA-100)');
  readonly description = input('');
  readonly animationDelay = input('0ms');
}
