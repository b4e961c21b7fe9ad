/**
 * jsdom has no modal dialogs: enough of one to open and close, as a browser
 * does it (closing an open dialog fires "close"). Installed for each test file
 * in its `beforeAll`, whatever another file installed before it.
 */
export function stubModalDialogs(): void {
  const proto = HTMLDialogElement.prototype as HTMLDialogElement & Record<string, unknown>;
  proto.showModal = function (this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
  proto.close = function (this: HTMLDialogElement) {
    if (this.hasAttribute('open')) {
      this.removeAttribute('open');
      this.dispatchEvent(new Event('close'));
    }
  };
}
