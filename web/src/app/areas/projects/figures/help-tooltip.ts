import { Pipe, PipeTransform } from '@angular/core';
import { escapeHtml } from '../../../core/toaster/toast-markup';

/** A help icon's tooltip: its header in bold over its text, both escaped. */
export function helpTooltipHtml(header: string, content: string): string {
  return `<strong>${escapeHtml(header ?? '')}</strong><br />${escapeHtml(content ?? '')}`;
}

/**
 * `[t-html]="('x.header' | translate) | helpTooltip: ('x.content' | translate)"`:
 * fed by the translate pipe, so it follows the translations as they load.
 */
@Pipe({ name: 'helpTooltip' })
export class HelpTooltipPipe implements PipeTransform {
  transform(header: string, content: string): string {
    return helpTooltipHtml(header, content);
  }
}
