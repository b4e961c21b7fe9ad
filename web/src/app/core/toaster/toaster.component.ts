import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { ToasterService } from './toaster.service';

/** The toast stack: newest on top, each with its title, body and a close button. */
@Component({
  selector: 'app-toaster',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    @for (toast of newestFirst(); track toast.id) {
      <div class="toast" [class]="'toast toast-' + toast.type" role="alert">
        <div class="text">
          <div class="title">{{ toast.title }}</div>
          @if (toast.body) {
            <div class="body">{{ toast.body }}</div>
          }
        </div>
        <button type="button" class="close" aria-label="Close" (click)="toaster.dismiss(toast.id)">
          ×
        </button>
      </div>
    }
  `,
  styles: `
    :host {
      position: fixed;
      right: 1rem;
      bottom: 1rem;
      z-index: 1000;
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
      max-width: 24rem;
    }
    .toast {
      display: flex;
      gap: 0.75rem;
      align-items: flex-start;
      padding: 0.75rem 1rem;
      border-radius: 0.5rem;
      background: #222;
      color: #fff;
      border-left: 4px solid #888;
      box-shadow: 0 4px 16px rgb(0 0 0 / 40%);
    }
    .toast-alert {
      border-left-color: #e5484d;
    }
    .toast-success {
      border-left-color: #30a46c;
    }
    .toast-warning {
      border-left-color: #f5a623;
    }
    .text {
      flex: 1;
      overflow-wrap: anywhere;
    }
    .title {
      font-weight: 700;
    }
    .body {
      margin-top: 0.25rem;
      opacity: 0.85;
    }
    .close {
      background: none;
      border: 0;
      color: inherit;
      font-size: 1.25rem;
      cursor: pointer;
    }
  `,
})
export class ToasterComponent {
  protected readonly toaster = inject(ToasterService);
  protected readonly newestFirst = computed(() => [...this.toaster.toasts()].reverse());
}
