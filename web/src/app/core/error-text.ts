/** A rejection or thrown value as the text a log line or toast shows. */
export function errorText(err: unknown): string {
  if (typeof err === 'string') {
    return err;
  }
  if (err instanceof Error) {
    return err.message;
  }
  return JSON.stringify(err) ?? String(err);
}
