import {
  DESCRIPTION_RULE,
  NAME_RULE,
  canSaveGeneral,
  fieldError,
  visibleFieldError,
} from './settings-form';

describe('library settings form', () => {
  it.each<[string, string, typeof NAME_RULE, string | null, Record<string, unknown>?]>([
    ['empty name', '', NAME_RULE, 'validation-errors.required', { field: 'Name' }],
    ['name of spaces', '   ', NAME_RULE, 'validation-errors.required', { field: 'Name' }],
    ['name of 47', 'n'.repeat(47), NAME_RULE, null],
    [
      'name of 48',
      'n'.repeat(48),
      NAME_RULE,
      'validation-errors.maxlength',
      { maxlength: 47, characters: 48 },
    ],
    ['empty description', '', DESCRIPTION_RULE, null],
    ['description of 150', 'd'.repeat(150), DESCRIPTION_RULE, null],
    [
      'description of 151 reports its own limit',
      'd'.repeat(151),
      DESCRIPTION_RULE,
      'validation-errors.maxlength',
      { maxlength: 150, characters: 151 },
    ],
    [
      '420 still counted',
      'd'.repeat(420),
      DESCRIPTION_RULE,
      'validation-errors.maxlength',
      { maxlength: 150, characters: 420 },
    ],
    [
      '421 is the long-text error',
      'd'.repeat(421),
      DESCRIPTION_RULE,
      'validation-errors.maxlength.qa',
      {},
    ],
    ['500 typed into the name', 'n'.repeat(500), NAME_RULE, 'validation-errors.maxlength.qa', {}],
  ])('%s', (_, value, rule, key, params) => {
    const error = fieldError(value, rule);
    expect(error?.key ?? null).toBe(key);
    if (params) expect(error?.params).toEqual(params);
  });

  it('shows an error only once the field was touched or changed', () => {
    expect(visibleFieldError('', NAME_RULE, false)).toBeNull();
    expect(visibleFieldError('', NAME_RULE, true)?.key).toBe('validation-errors.required');
  });

  const stored = { name: 'Studio', description: null };
  it.each<[string, { name: string; description: string }, boolean, boolean]>([
    ['unchanged (null description = empty)', { name: 'Studio', description: '' }, true, false],
    ['name changed', { name: 'Studio 2', description: '' }, true, true],
    ['description changed', { name: 'Studio', description: 'Doors' }, true, true],
    ['changed but no permission', { name: 'Studio 2', description: '' }, false, false],
    ['changed but name empty', { name: '', description: '' }, true, false],
    ['changed but name too long', { name: 'n'.repeat(48), description: '' }, true, false],
    [
      'changed but description too long',
      { name: 'Studio', description: 'd'.repeat(151) },
      true,
      false,
    ],
  ])('save: %s', (_, form, canEdit, expected) => {
    expect(canSaveGeneral(form, stored, canEdit)).toBe(expected);
  });
});
