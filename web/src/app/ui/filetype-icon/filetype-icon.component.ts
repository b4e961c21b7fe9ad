import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';

export type FileKind = 'revit' | 'pdf' | 'archicad' | 'autocad' | 'sketchup' | '3d' | 'general';

const KINDS: Record<string, FileKind> = {};
const GROUPS: [FileKind, string[]][] = [
  ['revit', ['rvt', 'rfa', 'rte', 'rft']],
  ['pdf', ['pdf']],
  ['archicad', ['pln', 'pla', 'gsm', 'mod']],
  ['autocad', ['dgn', 'dwg', 'dwt', 'dws', 'dxf']],
  ['sketchup', ['skp', 'skb', 'skc', 'ska']],
  ['3d', ['3ds', 'max', 'obj', 'fbx']],
];
for (const [kind, extensions] of GROUPS) {
  extensions.forEach((ext) => (KINDS[ext] = kind));
}

const ICONS: Record<FileKind, string> = {
  revit: 'iconoir-building',
  pdf: 'iconoir-page',
  archicad: 'iconoir-city',
  autocad: 'iconoir-design-pencil',
  sketchup: 'iconoir-box-3d-point',
  '3d': 'iconoir-cube',
  general: 'iconoir-empty-page',
};

/** The kind of file an extension (with or without its dot, any case) names. */
export function fileKind(extension: string | null | undefined): FileKind {
  const ext = (extension ?? '').replace(/^\./, '').toLowerCase();
  return KINDS[ext] ?? 'general';
}

/** The label under the icon: the extension in upper case, when it has at most 3 characters. */
export function fileTypeLabel(extension: string | null | undefined): string {
  const ext = (extension ?? '').replace(/^\./, '');
  return ext.length > 0 && ext.length <= 3 ? ext.toUpperCase() : '';
}

/** The file-type icon for an extension. */
@Component({
  selector: 'app-filetype-icon',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { '[class]': '"filetype filetype-" + kind()' },
  template: `
    <i [class]="icon()" aria-hidden="true"></i>
    @if (label()) {
      <span class="label">{{ label() }}</span>
    }
  `,
  styles: `
    :host {
      display: inline-flex;
      flex-direction: column;
      align-items: center;
      justify-content: center;
      font-size: 1.5rem;
      line-height: 1;
    }
    .label {
      font-size: 0.5rem;
      font-weight: 600;
      letter-spacing: 0.02em;
    }
  `,
})
export class FiletypeIconComponent {
  readonly extension = input<string | null | undefined>('');

  protected readonly kind = computed(() => fileKind(this.extension()));
  protected readonly icon = computed(() => ICONS[this.kind()]);
  protected readonly label = computed(() => fileTypeLabel(this.extension()));
}
