import { Directive, inject, input } from '@angular/core';
import { TelemetryEvent } from './telemetry-event';
import { TelemetryService } from './telemetry.service';

/**
 * `<button [telemetry]="clicked">`: on every click the function is called
 * and its event sent. The function runs at click time, so the event carries
 * the state of that moment; returning null sends nothing.
 */
@Directive({
  selector: '[telemetry]',
  host: { '(click)': 'onClick()' },
})
export class TelemetryDirective {
  private readonly service = inject(TelemetryService);
  readonly telemetry = input.required<() => TelemetryEvent | null>();

  protected onClick(): void {
    const event = this.telemetry()();
    if (event) {
      this.service.send(event);
    }
  }
}
