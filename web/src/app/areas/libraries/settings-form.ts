import { Library } from './library.models';

export const NAME_MAX_LENGTH = 47;
export const DESCRIPTION_MAX_LENGTH = 150;
/** Both fields take this much typing, so too long a text shows as an error instead of being cut. */
export const SETTINGS_TYPING_LIMIT = 500;
/** Past this length the error no longer repeats the count. */
export const LONG_TEXT_LENGTH = 420;

export interface FieldRule {
  /** Named in the "required" error. */
  field: string;
  required: boolean;
  maxLength: number;
}

export const NAME_RULE: FieldRule = { field: 'Name', required: true, maxLength: NAME_MAX_LENGTH };
export const DESCRIPTION_RULE: FieldRule = {
  field: 'Description',
  required: false,
  maxLength: DESCRIPTION_MAX_LENGTH,
};

/** An error to show: a translation key and its parameters. */
export interface FieldError {
  key: string;
  params: Record<string, string | number>;
}

/** The error of a field's text, or null; a name of spaces only counts as empty. */
export function fieldError(value: string | null | undefined, rule: FieldRule): FieldError | null {
  const text = value ?? '';
  if (rule.required && text.trim() === '') {
    return { key: 'validation-errors.required', params: { field: rule.field } };
  }
  if (text.length > LONG_TEXT_LENGTH) {
    return { key: 'validation-errors.maxlength.qa', params: {} };
  }
  if (text.length > rule.maxLength) {
    return {
      key: 'validation-errors.maxlength',
      params: { maxlength: rule.maxLength, characters: text.length },
    };
  }
  return null;
}

/** What the form shows under a field: only once it was touched or changed. */
export function visibleFieldError(
  value: string | null | undefined,
  rule: FieldRule,
  touchedOrChanged: boolean,
): FieldError | null {
  return touchedOrChanged ? fieldError(value, rule) : null;
}

export interface GeneralForm {
  name: string;
  description: string;
}

/**
 * Save is offered to a member who may edit, for a changed and valid form
 * (an absent stored description counts as empty).
 */
export function canSaveGeneral(
  form: GeneralForm,
  stored: Pick<Library, 'name' | 'description'>,
  canEdit: boolean,
): boolean {
  const changed = form.name !== stored.name || form.description !== (stored.description ?? '');
  const valid =
    fieldError(form.name, NAME_RULE) === null &&
    fieldError(form.description, DESCRIPTION_RULE) === null;
  return canEdit && changed && valid;
}
