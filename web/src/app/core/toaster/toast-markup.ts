import { TranslateService } from '@ngx-translate/core';

/**
 * Toast text that is markup. Only `toastMarkup` makes one, so every value
 * that came from outside (an error text, a document or file name, a key
 * shown as itself) has been escaped before it reached the markup.
 */
export class ToastMarkup {
  private constructor(readonly html: string) {}

  /** @internal Used by `toastMarkup` only. */
  static fromTranslation(html: string): ToastMarkup {
    return new ToastMarkup(html);
  }
}

const ENTITIES: Record<string, string> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
};

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

/**
 * The translation of `key` as toast markup, with every interpolated value
 * escaped first. The translation table's own markup (bold, line breaks) is
 * kept; a key without an entry shows as the escaped key.
 */
export function toastMarkup(
  translate: TranslateService,
  key: string,
  params: Record<string, string | number | null | undefined> = {},
): ToastMarkup {
  const escaped: Record<string, string> = {};
  for (const [name, value] of Object.entries(params)) {
    escaped[name] = escapeHtml(value === null || value === undefined ? '' : String(value));
  }
  const text = translate.instant(key, escaped) as string;
  // A missing entry comes back as the key itself, which is outside text too.
  return ToastMarkup.fromTranslation(text === key ? escapeHtml(key) : text);
}
