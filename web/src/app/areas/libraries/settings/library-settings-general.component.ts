import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  linkedSignal,
  output,
  signal,
} from '@angular/core';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { LibrariesService } from '../libraries.service';
import { LibraryApiService } from '../library-api.service';
import { LibraryRefreshService } from '../library-category.service';
import { Library, hasPermission } from '../library.models';
import {
  DESCRIPTION_RULE,
  NAME_RULE,
  SETTINGS_TYPING_LIMIT,
  canSaveGeneral,
  visibleFieldError,
} from '../settings-form';

type Stored = Pick<Library, 'id' | 'name'> & { description: string };

const sameStored = (a: Stored, b: Stored) =>
  a.id === b.id && a.name === b.name && a.description === b.description;

/** Name and description of a library. */
@Component({
  selector: 'library-settings-general',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `
    <h2 class="orvel-heading-s">{{ 'library.settings.general.title' | translate }}</h2>
    <p class="orvel-body-m text-light intro">{{ 'library.settings.general.body' | translate }}</p>
    <form (submit)="$event.preventDefault(); save()" novalidate>
      <label class="field">
        <span class="orvel-body-s font-medium">{{ 'name' | translate }}</span>
        <input
          class="orvel-input"
          data-test="settings-name"
          [maxLength]="typingLimit"
          [value]="name()"
          [disabled]="!canEdit()"
          [class.error]="!!nameError()"
          (input)="typedName($any($event.target).value)"
          (blur)="nameTouched.set(true)"
        />
        @if (nameError(); as e) {
          <span class="orvel-error-message orvel-notation-s" data-test="name-error">{{
            e.key | translate: e.params
          }}</span>
        }
      </label>
      <label class="field">
        <span class="orvel-body-s font-medium">{{ 'description' | translate }}</span>
        <textarea
          class="orvel-input"
          data-test="settings-description"
          rows="3"
          [maxLength]="typingLimit"
          [value]="description()"
          [disabled]="!canEdit()"
          [class.error]="!!descriptionError()"
          (input)="typedDescription($any($event.target).value)"
          (blur)="descriptionTouched.set(true)"
        ></textarea>
        @if (descriptionError(); as e) {
          <span class="orvel-error-message orvel-notation-s" data-test="description-error">{{
            e.key | translate: e.params
          }}</span>
        }
      </label>
      <button
        type="submit"
        class="orvel-button small"
        data-test="settings-save"
        [class.loading]="saving()"
        [disabled]="!canSave() || saving()"
      >
        {{ 'library.settings.general.button' | translate }}
      </button>
    </form>
  `,
  styles: `
    :host {
      display: block;
    }
    .intro {
      margin: 0.25rem 0 1.25rem;
    }
    form {
      display: flex;
      flex-direction: column;
      align-items: flex-start;
      gap: 1rem;
      max-width: 32rem;
    }
    .field {
      display: flex;
      flex-direction: column;
      gap: 0.375rem;
      width: 100%;
    }
  `,
})
export class LibrarySettingsGeneralComponent {
  readonly library = input.required<Library>();
  /** The values the service took. */
  readonly saved = output<Pick<Library, 'name' | 'description'>>();

  private readonly api = inject(LibraryApiService);
  private readonly libraries = inject(LibrariesService);
  private readonly refresh = inject(LibraryRefreshService);
  private readonly toaster = inject(ToasterService);
  private readonly translate = inject(TranslateService);

  protected readonly typingLimit = SETTINGS_TYPING_LIMIT;

  /** What the service holds; a reload that brings the same values keeps what is typed. */
  private readonly stored = computed<Stored>(
    () => {
      const l = this.library();
      return { id: l.id, name: l.name ?? '', description: l.description ?? '' };
    },
    { equal: sameStored },
  );

  protected readonly name = linkedSignal(() => this.stored().name);
  protected readonly description = linkedSignal(() => this.stored().description);
  protected readonly nameTouched = linkedSignal({ source: this.stored, computation: () => false });
  protected readonly descriptionTouched = linkedSignal({
    source: this.stored,
    computation: () => false,
  });
  protected readonly saving = signal(false);

  protected readonly canEdit = computed(() => hasPermission(this.library(), 'library.edit'));

  protected readonly nameError = computed(() =>
    visibleFieldError(
      this.name(),
      NAME_RULE,
      this.nameTouched() || this.name() !== this.stored().name,
    ),
  );
  protected readonly descriptionError = computed(() =>
    visibleFieldError(
      this.description(),
      DESCRIPTION_RULE,
      this.descriptionTouched() || this.description() !== this.stored().description,
    ),
  );

  protected readonly canSave = computed(() =>
    canSaveGeneral(
      { name: this.name(), description: this.description() },
      this.stored(),
      this.canEdit(),
    ),
  );

  protected typedName(value: string): void {
    this.name.set(value);
  }

  protected typedDescription(value: string): void {
    this.description.set(value);
  }

  protected save(): void {
    if (!this.canSave() || this.saving()) return;
    const id = this.stored().id;
    const name = this.name();
    const description = this.description();
    this.saving.set(true);
    this.api.updateLibrary(id, name, description).subscribe({
      next: () => {
        this.saving.set(false);
        this.saved.emit({ name, description });
        this.libraries.getLibraries$().subscribe();
        this.refresh.refresh({ type: 'updateName', libraryId: id });
        this.toaster.showToast({
          type: 'success',
          title: this.translate.instant('library.settings.general.save.success') as string,
        });
      },
      // The form stays as typed; the request's toast was shown.
      error: () => this.saving.set(false),
    });
  }
}
