const NON_TEXT_INPUTS = new Set([
  'button',
  'checkbox',
  'color',
  'file',
  'hidden',
  'image',
  'radio',
  'range',
  'reset',
  'submit',
]);

/** Whether the element is a field the user types text into. */
export function isTextField(element: Element | null): boolean {
  if (element instanceof HTMLTextAreaElement) {
    return true;
  }
  return element instanceof HTMLInputElement && !NON_TEXT_INPUTS.has(element.type);
}

/**
 * Whether Enter, pressed with `focused` having the focus, should act on a
 * container's primary button: only from a text field inside it or from the
 * container itself. A focused button, link or other control keeps Enter for
 * itself, so Enter on Cancel cancels.
 */
export function enterActsOnPrimary(focused: Element | null, container: Element): boolean {
  if (focused === container) {
    return true;
  }
  return focused !== null && container.contains(focused) && isTextField(focused);
}
