import { BlobWriteError, writeBlob } from './block-client';

// What the browser lets a page read of a refusal depends on the store's CORS
// rule: without x-ms-error-code exposed, only the XML body names the code.
const ADDRESS = 'https://store.test/c/blob?sv=1&sig=s3cret%2B';
const refusal = (status: number, code: string, exposed: boolean) =>
  new Response(
    `\uFEFF<?xml version="1.0" encoding="utf-8"?><Error><Code>${code}</Code><Message>m</Message></Error>`,
    { status, headers: exposed ? { 'x-ms-error-code': code } : {} },
  );

describe('writeBlob', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['from the header', true],
    ['from the XML body when the header is hidden', false],
  ])('reads the refusal code %s', async (_, exposed) => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => refusal(403, 'AuthenticationFailed', exposed)),
    );
    const error = await writeBlob(ADDRESS, new Blob(['x'])).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(BlobWriteError);
    expect(error).toMatchObject({
      operation: 'Put Blob',
      status: 403,
      code: 'AuthenticationFailed',
    });
    expect((error as Error).message).not.toContain('s3cret');
  });

  it.each<[string, () => Promise<Response>, number]>([
    ['a busy store is tried again', async () => refusal(503, 'ServerBusy', true), 3],
    ['a network failure is tried again', () => Promise.reject(new TypeError('Failed to fetch')), 3],
    ['a refusal is not', async () => refusal(400, 'InvalidBlobOrBlock', true), 1],
  ])('%s', async (_, answer, tries) => {
    const fetch = vi.fn(answer);
    vi.stubGlobal('fetch', fetch);
    await expect(
      writeBlob(ADDRESS, new Blob(['x']), { retryDelaysMs: [1, 1] }),
    ).rejects.toBeInstanceOf(BlobWriteError);
    expect(fetch).toHaveBeenCalledTimes(tries);
  });

  it('sends Put Blob with the blob type to the address exactly as given', async () => {
    const fetch = vi.fn(async (..._: unknown[]) => new Response(null, { status: 201 }));
    vi.stubGlobal('fetch', fetch);
    await writeBlob(ADDRESS, new Blob(['abc'], { type: 'application/pdf' }));
    const [url, init] = fetch.mock.calls[0] as [string, RequestInit];
    expect(url).toBe(ADDRESS);
    expect(init.method).toBe('PUT');
    expect(init.headers).toMatchObject({
      'x-ms-blob-type': 'BlockBlob',
      'x-ms-blob-content-type': 'application/pdf',
    });
  });
});
