// A page that shows the UI kit's overlays for browser tests: a modal with a
// text field, Cancel and Save, and a drop-down at the window's bottom edge;
// and, on demand, a column of names cut in the middle.
// The framework's own packages ship partly compiled; this links them at load.
import "@angular/compiler";
import { Component, provideZonelessChangeDetection, signal } from "@angular/core";
import { bootstrapApplication } from "@angular/platform-browser";
import { provideTranslateService } from "@ngx-translate/core";
import {
  DropdownComponent,
  DropdownItem,
} from "../../../web/src/app/ui/dropdown/dropdown.component";
import { MiddleTruncateComponent } from "../../../web/src/app/ui/middle-truncate/middle-truncate.component";
import { splitMiddle } from "../../../web/src/app/ui/middle-truncate/split-middle";
import { ModalComponent } from "../../../web/src/app/ui/modal/modal.component";
import { TooltipDirective } from "../../../web/src/app/ui/tooltip/tooltip.directive";

@Component({
  selector: "kit-harness",
  imports: [ModalComponent, DropdownComponent, MiddleTruncateComponent, TooltipDirective],
  template: `
    <button id="open" (click)="open.set(true)">Open</button>
    <span
      id="tip-host"
      tooltip="Tip text"
      t-placement="right"
      style="position: fixed; top: 40px; right: 0; width: 20px"
      >?</span
    >
    <orvel-modal
      [open]="open()"
      title="Rename"
      [primaryButton]="save"
      (onClose)="log('close'); open.set(false)"
    >
      <input id="name" />
      <button id="cancel" (click)="log('cancel')">Cancel</button>
      <button id="save" #save (click)="log('save')">Save</button>
    </orvel-modal>
    <orvel-dropdown
      id="low"
      style="position: fixed; bottom: 10px; left: 10px"
      placeholder="Pick"
      [items]="items"
      (selectedId)="log('picked ' + $event)"
    />
    <div id="names" style="font: 600 15px sans-serif; letter-spacing: 0.5px">
      @for (name of names(); track $index) {
        <app-middle-truncate
          [text]="name.text"
          [style.width.px]="name.width"
          style="display: block"
        />
      }
    </div>
  `,
})
class KitHarness {
  readonly open = signal(false);
  readonly names = signal<{ text: string; width: number }[]>([]);
  readonly items: DropdownItem[] = Array.from({ length: 8 }, (_, i) => ({
    id: `i${i}`,
    text: `Item ${i}`,
  }));

  log(entry: string): void {
    (window as unknown as { __LOG__: string[] }).__LOG__.push(entry);
  }
}

const w = window as unknown as Record<string, unknown>;
w["__LOG__"] = [];
w["__splitMiddle"] = splitMiddle;
bootstrapApplication(KitHarness, {
  providers: [provideZonelessChangeDetection(), provideTranslateService()],
})
  .then((app) => {
    const harness = app.components[0].instance as KitHarness;
    w["__showNames"] = (names: { text: string; width: number }[]) => harness.names.set(names);
  })
  .catch((err) => console.error(err));
