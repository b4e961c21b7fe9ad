import { ChangeDetectionStrategy, Component, computed, input, output, signal } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { FlyoutComponent } from '../../../ui/flyout/flyout.component';

interface LearnMoreBox {
  key: string;
  icon?: string;
  /** Carbon data boxes add when the data is used. */
  usedWhen?: boolean;
}

interface LearnMoreTab {
  name: string;
  icon: string;
  picture: string;
  boxes: readonly LearnMoreBox[];
}

const steps = (icons: readonly string[]): LearnMoreBox[] =>
  icons.map((icon, i) => ({ key: `step-${i + 1}`, icon }));

/** The explanation's tabs, in the order the control shows them. */
export const LEARN_MORE_TABS: readonly LearnMoreTab[] = [
  {
    name: 'the-process',
    icon: 'iconoir-cpu',
    picture: 'illu-1.png',
    boxes: steps([
      'iconoir-number-1-square',
      'iconoir-number-2-square',
      'iconoir-number-3-square',
      'iconoir-number-4-square',
    ]),
  },
  {
    name: 'element-matching',
    icon: 'iconoir-puzzle',
    picture: 'illu-2.png',
    boxes: steps([
      'iconoir-type',
      'iconoir-cube-scan',
      'iconoir-ruler',
      'iconoir-cube-hole',
      'iconoir-label',
    ]),
  },
  {
    name: 'carbon-data',
    icon: 'iconoir-database',
    picture: 'illu-3.png',
    boxes: [
      { key: 'generic', usedWhen: true },
      { key: 'specific', usedWhen: true },
    ],
  },
  {
    name: 'results',
    icon: 'iconoir-graph-up',
    picture: 'illu-4.png',
    boxes: steps(['iconoir-graph-up', 'iconoir-scale-frame-enlarge', 'iconoir-layout-right']),
  },
];

const KEY = 'project.home.learn-more-flyout';

/** The panel that explains how a project's climate impact is worked out. */
@Component({
  selector: 'project-learn-more-flyout',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, FlyoutComponent],
  template: `
    <orvel-flyout
      [open]="open()"
      [title]="key + '.title' | translate"
      [description]="key + '.description' | translate"
      [secondaryButtonText]="'close' | translate"
      [primaryButtonText]="key + '.cta.primary' | translate"
      (onClose)="onClose.emit()"
      (onSecondaryButtonClick)="onClose.emit()"
      (onPrimaryButtonClick)="primary()"
    >
      <div navigation class="tabs">
        <div class="orvel-segmented-control" role="tablist">
          @for (t of tabs; track t.name) {
            <button
              type="button"
              role="tab"
              [attr.data-test]="'learn-more-tab-' + t.name"
              [attr.aria-selected]="t.name === tab().name"
              (click)="selected.set(t.name)"
            >
              <i [class]="t.icon" aria-hidden="true"></i>
              {{ key + '.tabs.' + t.name | translate }}
            </button>
          }
        </div>
      </div>
      @let t = tab();
      <section class="tab" role="tabpanel" [attr.data-tab]="t.name">
        <img
          class="picture"
          [src]="'assets/illustrations/project-learn-more-flyout/' + t.picture"
          alt=""
        />
        <h3 class="orvel-heading-s">{{ key + '.' + t.name + '.title' | translate }}</h3>
        <p class="orvel-body-m text-light">{{ key + '.' + t.name + '.description' | translate }}</p>
        <div class="boxes">
          @for (box of t.boxes; track box.key) {
            @let prefix = key + '.' + t.name + '.' + box.key;
            <div class="box" data-test="learn-more-box">
              @if (box.icon) {
                <i class="box-icon" [class]="box.icon" aria-hidden="true"></i>
              }
              <div>
                <h4 class="orvel-body-m font-semibold">{{ prefix + '.title' | translate }}</h4>
                <p class="orvel-body-s text-light keep-lines">
                  {{ prefix + '.description' | translate }}
                </p>
                @if (box.usedWhen) {
                  <p class="orvel-body-s used-when">{{ prefix + '.used-when' | translate }}</p>
                }
              </div>
            </div>
          }
        </div>
      </section>
    </orvel-flyout>
  `,
  styles: `
    .tabs {
      padding: 0 1.5rem 1rem;
    }
    .tabs .orvel-segmented-control {
      display: flex;
      width: 100%;
    }
    .tab {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
    }
    .picture {
      width: 100%;
      border-radius: 0.75rem;
      margin-bottom: 0.75rem;
      background: var(--beige-40);
    }
    h3,
    h4,
    p {
      margin: 0;
    }
    .boxes {
      display: grid;
      grid-template-columns: repeat(auto-fill, minmax(14rem, 1fr));
      gap: 0.75rem;
      margin-top: 0.75rem;
    }
    .box {
      display: flex;
      gap: 0.75rem;
      padding: 1rem;
      border: 1px solid var(--base-30);
      border-radius: 0.75rem;
    }
    .box-icon {
      flex: none;
      font-size: 1.5rem;
      color: var(--CTA-100);
    }
    .keep-lines {
      white-space: pre-line;
    }
    .used-when {
      margin-top: 0.5rem;
      color: var(--CTA-140);
    }
  `,
})
export class ProjectLearnMoreFlyoutComponent {
  readonly open = input(false);
  readonly onClose = output<void>();
  readonly onPrimaryButtonClick = output<void>();

  protected readonly key = KEY;
  protected readonly tabs = LEARN_MORE_TABS;
  protected readonly selected = signal(LEARN_MORE_TABS[0].name);
  protected readonly tab = computed(
    () => LEARN_MORE_TABS.find((t) => t.name === this.selected()) ?? LEARN_MORE_TABS[0],
  );

  protected primary(): void {
    this.onClose.emit();
    this.onPrimaryButtonClick.emit();
  }
}
