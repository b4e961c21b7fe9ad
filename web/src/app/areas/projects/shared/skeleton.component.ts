import { ChangeDetectionStrategy, Component, input } from '@angular/core';
/** A pulsing placeholder while something loads. */
@Component({
  selector: 'app-skeleton',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class SkeletonComponent {
  readonly shape = input<'text' | 'circle' | 'rect'>('text');
  readonly height = input<string>();
  readonly width = input<string>();
}
