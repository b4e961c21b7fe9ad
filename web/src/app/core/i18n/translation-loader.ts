import { TranslateLoader, TranslationObject } from '@ngx-translate/core';
import { Observable, from, map } from 'rxjs';

/**
 * The translation tables are compiled into the application as lazily loaded
 * modules (one chunk per language), so loading them needs no request.
 */
const TABLES: Record<string, () => Promise<{ default: TranslationObject }>> = {
  en: () => import('../../../../public/assets/i18n/en.json'),
};

export class BundledTranslationLoader implements TranslateLoader {
  getTranslation(lang: string): Observable<TranslationObject> {
    const load = TABLES[lang] ?? TABLES['en'];
    return from(load()).pipe(map((module) => module.default));
  }
}
