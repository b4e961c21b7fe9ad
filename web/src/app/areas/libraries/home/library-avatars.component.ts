import {
  ChangeDetectionStrategy,
  Component,
  booleanAttribute,
  computed,
  input,
  signal,
} from '@angular/core';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { avatarOrder, avatarStack, fullName } from '../library-people';
import { LibraryUser } from '../library.models';

/** Up to two letters: the first of the first and of the last name. */
export function initials(user: Pick<LibraryUser, 'firstName' | 'lastName'>): string {
  const first = (s: string | null | undefined) => Array.from((s ?? '').trim())[0] ?? '';
  return (first(user.firstName) + first(user.lastName)).toUpperCase();
}

/**
 * The members of a library as avatars, owner first, then by joining date.
 * Stacked: the first three overlap (the earlier on top) and a "+N" badge
 * names the rest in its tooltip, one per line. Names are always text.
 */
@Component({
  selector: 'library-avatars',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TooltipDirective],
  host: { '[class.stacked]': 'stackImages()' },
  template: `
    <ul class="list">
      @for (user of shown(); track user.id; let i = $index) {
        <li
          class="orvel-avatar small"
          data-test="avatar"
          [style.z-index]="shown().length - i"
          [tooltip]="name(user)"
          t-placement="bottom"
        >
          @if (user.profileImageUri && !broken().has(user.id)) {
            <img [src]="user.profileImageUri" alt="" (error)="pictureFailed(user.id)" />
          } @else {
            <span aria-hidden="true">{{ initials(user) }}</span>
          }
          <span class="visually-hidden">{{ name(user) }}</span>
        </li>
      }
      @if (more() > 0) {
        <li
          class="orvel-avatar small more"
          data-test="avatars-more"
          [tooltip]="stack().moreNames"
          t-placement="bottom"
        >
          +{{ more() }}
        </li>
      }
    </ul>
  `,
  styles: `
    :host {
      display: inline-flex;
      min-width: 0;
    }
    .list {
      display: flex;
      flex-wrap: wrap;
      gap: 0.25rem;
      margin: 0;
      padding: 0;
      list-style: none;
    }
    :host(.stacked) .list {
      flex-wrap: nowrap;
      gap: 0;
    }
    :host(.stacked) .orvel-avatar + .orvel-avatar {
      margin-left: -0.375rem;
    }
    .orvel-avatar {
      position: relative;
      box-shadow: 0 0 0 2px var(--base-00);
      cursor: default;
    }
    .more {
      background: var(--base-20);
      z-index: 0;
    }
    .visually-hidden {
      position: absolute;
      width: 1px;
      height: 1px;
      overflow: hidden;
      clip-path: inset(50%);
      white-space: nowrap;
    }
  `,
})
export class LibraryAvatarsComponent {
  readonly users = input<readonly LibraryUser[] | null | undefined>([]);
  readonly stackImages = input(false, { transform: booleanAttribute });

  protected readonly stack = computed(() => avatarStack(this.users() ?? []));
  protected readonly shown = computed(() =>
    this.stackImages() ? this.stack().shown : avatarOrder(this.users() ?? []),
  );
  protected readonly more = computed(() => (this.stackImages() ? this.stack().more : 0));
  /** Users whose picture did not load: their initials stand in. */
  protected readonly broken = signal<ReadonlySet<string>>(new Set());

  protected readonly name = fullName;
  protected readonly initials = initials;

  protected pictureFailed(userId: string): void {
    this.broken.update((ids) => new Set(ids).add(userId));
  }
}
