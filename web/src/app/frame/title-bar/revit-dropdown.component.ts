import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  computed,
  inject,
  signal,
  viewChildren,
} from '@angular/core';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { RevitConnectionService } from '../../core/revit/revit-connection.service';
import { RevitInstance, groupByVersion } from '../../core/revit/revit-instance';
import { uuidV4 } from '../../core/uuid';
import { fadeInOutQuick } from '../../ui/animations';
import { TooltipDirective } from '../../ui/tooltip/tooltip.directive';

/** One entry of the selector's list: a version header or an instance. */
export type RevitDropdownItem =
  | { kind: 'header'; id: string; version: string }
  | { kind: 'instance'; id: string; text: string | null; selected: boolean };

/**
 * The selector's entries: per version, newest first, a header and then that
 * version's instances in list order. A document-less instance has text null
 * (shown as "No File").
 */
export function revitDropdownItems(
  list: readonly RevitInstance[],
  newId: () => string = uuidV4,
): RevitDropdownItem[] {
  return groupByVersion(list).flatMap(({ version, instances }) => [
    { kind: 'header' as const, id: newId(), version },
    ...instances.map((i) => ({
      kind: 'instance' as const,
      id: i.instanceId,
      text: i.activeDocument,
      selected: i.selected,
    })),
  ]);
}

/** The title bar's choice of the Revit instance the program works with. */
@Component({
  selector: 'app-revit-dropdown',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, TooltipDirective],
  animations: [fadeInOutQuick],
  templateUrl: './revit-dropdown.component.html',
  styleUrl: './revit-dropdown.component.css',
  host: {
    '(document:click)': 'onDocumentClick($event)',
    '(keydown.escape)': 'close(true)',
  },
})
export class RevitDropdownComponent {
  private readonly revit = inject(RevitConnectionService);
  private readonly translate = inject(TranslateService);
  private readonly host = inject<ElementRef<HTMLElement>>(ElementRef);
  private readonly options = viewChildren<ElementRef<HTMLElement>>('option');

  protected readonly current = this.revit.currentInstance;
  protected readonly open = signal(false);
  protected readonly items = computed(() => revitDropdownItems(this.revit.instances()));
  /** A list of one entry would only repeat the label. */
  protected readonly canOpen = computed(() => this.items().length > 1);

  protected readonly label = computed(() => {
    const current = this.current();
    if (!current) {
      return this.translate.instant('revit-not-connected') as string;
    }
    const document = current.activeDocument ?? (this.translate.instant('no-document') as string);
    return `${document} (Revit ${current.revitVersion})`;
  });

  protected toggle(): void {
    if (this.open()) {
      this.close(false);
    } else if (this.canOpen()) {
      this.open.set(true);
      // Scrolled so that the chosen instance is in view, centred.
      queueMicrotask(() =>
        this.host.nativeElement
          .querySelector('[aria-selected="true"]')
          ?.scrollIntoView?.({ block: 'center' }),
      );
    }
  }

  protected choose(instanceId: string): void {
    this.revit.setCurrentRevitInstance(instanceId);
    this.close(true);
  }

  protected onButtonKey(event: KeyboardEvent): void {
    if (event.key === 'ArrowDown' && this.canOpen()) {
      event.preventDefault();
      this.open.set(true);
      queueMicrotask(() => this.options()[0]?.nativeElement.focus());
    }
  }

  protected onOptionKey(event: KeyboardEvent): void {
    const options = this.options();
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      // The list also holds version headers: the position is among the options.
      const index = options.findIndex((o) => o.nativeElement === event.currentTarget);
      const step = event.key === 'ArrowDown' ? 1 : -1;
      const next = Math.min(Math.max(index + step, 0), options.length - 1);
      options[next]?.nativeElement.focus();
    }
  }

  close(returnFocus: boolean): void {
    if (!this.open()) {
      return;
    }
    this.open.set(false);
    if (returnFocus) {
      this.host.nativeElement.querySelector<HTMLElement>('.selector')?.focus();
    }
  }

  protected onDocumentClick(event: MouseEvent): void {
    if (!this.host.nativeElement.contains(event.target as Node)) {
      this.close(false);
    }
  }
}
