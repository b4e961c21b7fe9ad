import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { TelemetryEvent, SidebarItemClickedEvent, SidebarItemName } from './telemetry-event';
import { TelemetryDirective } from './telemetry.directive';
import { TelemetryService } from './telemetry.service';

@Component({
  imports: [TelemetryDirective],
  template: `<button [telemetry]="event">go</button>`,
})
class Host {
  readonly item = signal<SidebarItemName | null>('discover');
  readonly event = () => {
    const item = this.item();
    return item ? new SidebarItemClickedEvent(item) : null;
  };
}

describe('TelemetryDirective', () => {
  it('makes and sends the event at each click, skipping null', () => {
    const sent: TelemetryEvent[] = [];
    TestBed.configureTestingModule({
      providers: [
        { provide: TelemetryService, useValue: { send: (e: TelemetryEvent) => sent.push(e) } },
      ],
    });
    const fixture = TestBed.createComponent(Host);
    fixture.detectChanges();
    const button: HTMLButtonElement = fixture.nativeElement.querySelector('button');

    button.click();
    fixture.componentInstance.item.set('library');
    button.click();
    fixture.componentInstance.item.set(null);
    button.click();

    expect(sent.map((e) => (e as SidebarItemClickedEvent).sidebar_item_name)).toEqual([
      'discover',
      'library',
    ]);
  });
});
