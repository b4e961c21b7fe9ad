import { NgTemplateOutlet } from '@angular/common';
import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { DataSource } from '../project.models';
import { DynamicDecimalPipe } from './figures';

/** Rows of data sources with their share; pressing the list asks for its details. */
@Component({
  selector: 'sources-list',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DynamicDecimalPipe, NgTemplateOutlet],
  template: `
    @if (pressable()) {
      <button type="button" class="list pressable" (click)="pressed.emit()">
        <ng-container *ngTemplateOutlet="rows" />
        <i class="iconoir-nav-arrow-right chevron" aria-hidden="true"></i>
      </button>
    } @else {
      <div class="list">
        <ng-container *ngTemplateOutlet="rows" />
      </div>
    }
    <ng-template #rows>
      <ul>
        @for (source of sources(); track $index) {
          <li>
            @if (source.logo) {
              <img class="logo" [src]="source.logo" alt="" width="24" height="24" />
            } @else {
              <span class="logo placeholder" aria-hidden="true"
                ><i class="iconoir-database"></i
              ></span>
            }
            <span class="name">{{ source.name }}</span>
            <span class="share">{{ share(source) | dynamicDecimal }}%</span>
          </li>
        }
      </ul>
    </ng-template>
  `,
  styles: `
    :host {
      display: block;
    }
    .list {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      width: 100%;
      padding: 0.5rem 0.75rem;
      border: 1px solid var(--base-30);
      border-radius: 0.5rem;
      background: var(--base-00);
      font: inherit;
      color: inherit;
      text-align: left;
    }
    .pressable {
      cursor: pointer;
    }
    .pressable:hover {
      background: var(--base-10);
    }
    ul {
      flex: 1;
      min-width: 0;
      margin: 0;
      padding: 0;
      list-style: none;
    }
    li {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      padding: 0.25rem 0;
      font-size: 0.875rem;
    }
    .logo {
      flex: none;
      width: 1.5rem;
      height: 1.5rem;
      border-radius: 0.25rem;
      object-fit: contain;
    }
    .placeholder {
      display: grid;
      place-items: center;
      background: var(--beige-40);
      color: var(--base-80);
    }
    .name {
      flex: 1;
      min-width: 0;
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .share {
      flex: none;
      font-weight: 500;
    }
    .chevron {
      color: var(--base-60);
    }
  `,
})
export class SourcesListComponent {
  readonly sources = input.required<DataSource[]>();
  readonly pressable = input(true);
  readonly pressed = output<void>();

  /** Shares arrive as 0 to 1. */
  protected share(source: DataSource): number {
    return (Number.isFinite(source.percentage) ? source.percentage : 0) * 100;
  }
}
