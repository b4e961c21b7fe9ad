import { DOCUMENT, Injectable, OnDestroy, inject } from '@angular/core';
import { Observable, Subscriber } from 'rxjs';

type ExclusiveKind = 'arrows' | 'enter' | 'escape';

function kindOf(event: KeyboardEvent): ExclusiveKind | null {
  if (event.metaKey || event.altKey || event.ctrlKey || event.shiftKey) {
    return null;
  }
  switch (event.key) {
    case 'ArrowLeft':
    case 'ArrowRight':
      return 'arrows';
    case 'Enter':
      return 'enter';
    case 'Escape':
      return 'escape';
    default:
      return null;
  }
}

function isCtrlF(event: KeyboardEvent): boolean {
  return (
    event.ctrlKey &&
    !event.metaKey &&
    !event.altKey &&
    !event.shiftKey &&
    event.key.toLowerCase() === 'f'
  );
}

/**
 * Keyboard shortcuts from one shared key-down listener on the window.
 *
 * Arrows, Enter and Escape go only to the most recent subscriber of their
 * kind, so an open dialog takes them from the page below it and hands them
 * back when its subscription ends. The receiver is chosen once per key press:
 * a dialog that closes on Escape does not pass that same Escape on.
 *
 *   this.keys.escape$().pipe(takeUntilDestroyed()).subscribe(() => this.close());
 */
@Injectable({ providedIn: 'root' })
export class KeyboardShortcutService implements OnDestroy {
  private readonly window = inject(DOCUMENT).defaultView;
  private readonly stacks: Record<ExclusiveKind, Subscriber<KeyboardEvent>[]> = {
    arrows: [],
    enter: [],
    escape: [],
  };
  private readonly ctrlFSubscribers: Subscriber<KeyboardEvent>[] = [];
  private listening = false;

  private readonly onKeyDown = (event: KeyboardEvent) => {
    const kind = kindOf(event);
    if (kind !== null) {
      this.stacks[kind][0]?.next(event);
    }
    if (isCtrlF(event) && this.ctrlFSubscribers.length > 0) {
      event.preventDefault();
      [...this.ctrlFSubscribers].forEach((s) => s.next(event));
    }
  };

  /** Arrow Left and Arrow Right. */
  stepperArrows$(): Observable<KeyboardEvent> {
    return this.exclusive('arrows');
  }

  enter$(): Observable<KeyboardEvent> {
    return this.exclusive('enter');
  }

  escape$(): Observable<KeyboardEvent> {
    return this.exclusive('escape');
  }

  /** Ctrl+F, to every subscriber; the browser's own find is suppressed meanwhile. */
  ctrlF$(): Observable<KeyboardEvent> {
    return this.subscribed(this.ctrlFSubscribers, (list, s) => list.push(s));
  }

  ngOnDestroy(): void {
    this.window?.removeEventListener('keydown', this.onKeyDown);
  }

  private exclusive(kind: ExclusiveKind): Observable<KeyboardEvent> {
    return this.subscribed(this.stacks[kind], (list, s) => list.unshift(s));
  }

  private subscribed(
    list: Subscriber<KeyboardEvent>[],
    register: (list: Subscriber<KeyboardEvent>[], s: Subscriber<KeyboardEvent>) => void,
  ): Observable<KeyboardEvent> {
    return new Observable<KeyboardEvent>((subscriber) => {
      this.listen();
      register(list, subscriber);
      return () => {
        const at = list.indexOf(subscriber);
        if (at >= 0) {
          list.splice(at, 1);
        }
      };
    });
  }

  private listen(): void {
    const window = this.window;
    if (!this.listening && window) {
      window.addEventListener('keydown', this.onKeyDown);
      this.listening = true;
    }
  }
}
