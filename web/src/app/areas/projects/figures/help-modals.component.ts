import { ChangeDetectionStrategy, Component, computed, inject, input, signal } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { map, merge, startWith } from 'rxjs';
import { escapeHtml } from '../../../core/toaster/toast-markup';
import { AccordionComponent } from '../../../ui/accordion/accordion.component';
import { DropdownComponent, DropdownItem } from '../../../ui/dropdown/dropdown.component';
import { ModalComponent } from '../../../ui/modal/modal.component';

export type HelpVariant =
  'typeCategoriesChange' | 'typeCategoryChange' | 'excludeTypes' | 'excludeElement';

const KEY_PREFIX: Record<HelpVariant, string> = {
  typeCategoriesChange: 'project.overview.category-help-modal.type-category',
  excludeTypes: 'project.overview.category-help-modal.exclude-types',
  typeCategoryChange: 'project.overview.type-help-modal.type-category',
  excludeElement: 'project.overview.type-help-modal.exclude-element',
};

export interface HelpStep {
  title: string;
  /** Markup: the table's own text with its line breaks, names escaped. */
  html: string;
}

export interface HelpContent {
  title: string;
  description: string;
  header: string;
  steps: HelpStep[];
}

/**
 * The texts of one help variant. Category and type names come from the
 * model and go into markup, so they are escaped before they are put in;
 * the table's own line breaks become <br />.
 */
export function helpContent(
  translate: TranslateService,
  variant: HelpVariant,
  names: { categoryName: string; typeName: string },
): HelpContent {
  const prefix = KEY_PREFIX[variant];
  const t = (key: string, params?: object) =>
    translate.instant(`${prefix}.${key}`, params) as string;
  const escaped = {
    categoryName: escapeHtml(names.categoryName ?? ''),
    typeName: escapeHtml(names.typeName ?? ''),
  };
  const withBreaks = (text: string) => text.replace(/\r?\n/g, '<br />');
  return {
    title: t('title'),
    // Shown as text, so the names go in as they are.
    description: t('description', { categoryName: names.categoryName ?? '' }),
    header: t('accordion-header'),
    steps: [1, 2, 3].map((n) => ({
      title: t(`accordion-step-${n}.title`),
      html: withBreaks(t(`accordion-step-${n}.body`, escaped)),
    })),
  };
}

/** The help menu of the drill-down tables, opening one of its explanations. */
@Component({
  selector: 'help-modals',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [AccordionComponent, DropdownComponent, ModalComponent, TranslatePipe],
  template: `
    <orvel-dropdown
      [items]="menu()"
      [placeholderHtml]="menuLabel()"
      forcePlaceholderText
      placement="right"
      baseClass="base orvel-button tertiary small"
      (selectedId)="opened.set($any($event))"
    />
    <orvel-modal
      [open]="opened() !== null"
      [title]="content()?.title"
      [description]="content()?.description"
      [primaryButton]="done"
      (onClose)="opened.set(null)"
    >
      @if (content(); as c) {
        <orvel-accordion class="steps" [header]="c.header" [includeInfoIcon]="false">
          <ol>
            @for (step of c.steps; track $index) {
              <li>
                <h4 class="orvel-body-m">{{ step.title }}</h4>
                <p class="orvel-body-s text-light" [innerHTML]="step.html"></p>
              </li>
            }
          </ol>
        </orvel-accordion>
      }
      <div class="actions">
        <button
          #done
          type="button"
          class="orvel-button secondary medium"
          (click)="opened.set(null)"
        >
          {{ 'close' | translate }}
        </button>
      </div>
    </orvel-modal>
  `,
  styles: `
    .steps {
      display: block;
      margin-top: 1rem;
      padding: 0.75rem 1rem;
      border-radius: 0.5rem;
      background: var(--beige-00);
    }
    ol {
      margin: 0.75rem 0 0;
      padding-left: 1.25rem;
    }
    li + li {
      margin-top: 0.75rem;
    }
    h4 {
      font-weight: 500;
    }
    .actions {
      display: flex;
      justify-content: flex-end;
      margin-top: 1.5rem;
    }
  `,
})
export class HelpModalsComponent {
  readonly categoryName = input<string>('');
  readonly typeName = input<string>('');
  readonly changeVariant = input.required<HelpVariant>();
  readonly excludeVariant = input.required<HelpVariant>();

  private readonly translate = inject(TranslateService);
  /** Counts translation loads, so the texts follow them. */
  private readonly translations = toSignal(
    merge(
      this.translate.onTranslationChange,
      this.translate.onLangChange,
      this.translate.onFallbackLangChange,
    ).pipe(
      startWith(null),
      map(() => ({})),
    ),
    { requireSync: true },
  );

  protected readonly opened = signal<'change' | 'exclude' | null>(null);

  protected readonly menu = computed<DropdownItem[]>(() => {
    this.translations();
    return [
      {
        id: 'change',
        text: this.translate.instant('project.overview.help-button.change-type-category'),
      },
      { id: 'exclude', text: this.translate.instant('project.overview.help-button.exclude-type') },
    ];
  });

  protected readonly menuLabel = computed(() => {
    this.translations();
    const label = escapeHtml(
      this.translate.instant('project.overview.help-button.base-placeholder') as string,
    );
    return `<i class="iconoir-help-circle" aria-hidden="true"></i> ${label}`;
  });

  protected readonly content = computed(() => {
    this.translations();
    const opened = this.opened();
    if (opened === null) return null;
    const variant = opened === 'change' ? this.changeVariant() : this.excludeVariant();
    return helpContent(this.translate, variant, {
      categoryName: this.categoryName(),
      typeName: this.typeName(),
    });
  });
}
