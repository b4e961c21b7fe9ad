import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  computed,
  inject,
  input,
  signal,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { Subscription, skip, take } from 'rxjs';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { LoadingComponent } from '../../../ui/loading/loading.component';
import { Library } from '../library.models';
import { bannerState, bannerTexts, revitStatus } from '../revit-banner';
import { UploadButtonComponent } from '../upload/upload-button.component';

/**
 * Invites the first uploads. Uploading families needs a running Revit, so
 * without one the banner offers to start the newest installed Revit; it shows
 * the start as under way until the add-in next reports which instance is
 * current (normally the started Revit connecting).
 */
@Component({
  selector: 'library-categories-banner',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, LoadingComponent, UploadButtonComponent],
  template: `
    <section class="banner" [attr.data-state]="state()" data-test="start-banner">
      <div class="text">
        <h2 class="orvel-heading-s title">{{ texts().title | translate }}</h2>
        <p class="orvel-body-m text-light">
          {{ texts().body | translate }}
          @if (state() === 'no-revit') {
            <br />
            {{ 'library.categories.banner.no-revit.body2' | translate }}
          }
        </p>
        @if (state() !== 'connected') {
          <button
            type="button"
            class="orvel-button start"
            data-test="start-revit"
            [class.loading]="starting()"
            [disabled]="starting()"
            [attr.aria-busy]="starting()"
            (click)="start()"
          >
            @if (starting()) {
              <app-loading size="s" inline color="blue" />
            }
            {{ 'library.categories.banner.no-revit.button' | translate }}
          </button>
        }
        <p class="status orvel-body-s" data-test="revit-status">
          <span class="dots" aria-hidden="true">
            @for (dot of dots; track $index) {
              <span class="dot" [style.background]="status().color"></span>
            }
          </span>
          {{ status().label | translate }}
        </p>
      </div>
      @if (state() === 'connected') {
        <div class="dropzone">
          <img class="revit-icon" src="assets/icons/new/titlebar/icon-16-revit.svg" alt="" />
          <p class="orvel-body-m">
            {{ 'library.categories.banner.connected.dropzone.header' | translate }}
          </p>
          <p class="orvel-body-s text-light">{{ 'or' | translate }}</p>
          <app-upload-button [library]="library()" icon="chevron" [fileDropEnabled]="false" />
        </div>
      } @else if (state() === 'no-revit') {
        <img class="illustration" src="assets/libraries/upload-illustration.svg" alt="" />
      }
    </section>
  `,
  styles: `
    .banner {
      display: flex;
      align-items: center;
      justify-content: space-between;
      gap: 2rem;
      padding: 1.5rem 2rem;
      border: 1px solid var(--base-30);
      border-radius: 0.75rem;
      background: var(--base-00, #fff);
    }
    .text {
      display: flex;
      flex-direction: column;
      align-items: flex-start;
      gap: 0.75rem;
      max-width: 32rem;
    }
    .start {
      display: inline-flex;
      align-items: center;
      gap: 0.375rem;
    }
    .status {
      display: flex;
      align-items: center;
      gap: 0.5rem;
    }
    .dots {
      display: inline-flex;
      gap: 0.1875rem;
    }
    .dot {
      width: 0.375rem;
      height: 0.375rem;
      border-radius: 50%;
    }
    .dropzone {
      display: flex;
      flex-direction: column;
      align-items: center;
      gap: 0.5rem;
      min-width: 16rem;
      padding: 1.5rem;
      border: 1px dashed var(--base-40, #c8c8c2);
      border-radius: 0.5rem;
      text-align: center;
    }
    .revit-icon {
      width: 2rem;
      height: 2rem;
    }
    .illustration {
      width: 12rem;
      max-width: 40%;
    }
  `,
})
export class LibraryCategoriesBannerComponent {
  readonly library = input<Library | null>(null);

  private readonly revit = inject(RevitConnectionService);
  private readonly destroyRef = inject(DestroyRef);

  protected readonly dots = [0, 1, 2];
  /** Revit was asked to start and no instance has reported since. */
  protected readonly starting = signal(false);
  private connected = computed(() => this.revit.currentInstance() !== null);
  protected readonly state = computed(() => bannerState(this.connected(), this.starting()));
  protected readonly texts = computed(() => bannerTexts(this.state()));
  protected readonly status = computed(() => revitStatus(this.connected()));

  private waiting: Subscription | null = null;
  private pressed = false;

  constructor() {
    this.destroyRef.onDestroy(() => this.waiting?.unsubscribe());
  }

  protected async start(): Promise<void> {
    if (this.starting() || this.pressed) return;
    this.pressed = true;
    try {
      const installed = await this.revit.installedVersionsChecked;
      if (installed.length > 0) {
        this.starting.set(true);
        // The next report ends the wait; listen before asking, a quick one is not missed.
        this.waiting = this.revit.currentInstance$
          .pipe(skip(1), take(1))
          .subscribe(() => this.starting.set(false));
      }
      // Without an installed Revit this says so in a toast and starts nothing.
      const asked = await this.revit.launchNewestRevit();
      if (!asked) this.stopWaiting();
    } finally {
      this.pressed = false;
    }
  }

  private stopWaiting(): void {
    this.waiting?.unsubscribe();
    this.waiting = null;
    this.starting.set(false);
  }
}
