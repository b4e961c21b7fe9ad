import { bytesToBase64 } from '../http/base64';
import { FakeHost } from '../../testing/fake-host';
import { READ_PIECE_BYTES, readDownloadedFile } from './read-downloaded-file';

/** A host that serves `file()` in ranges, as the native side does. */
function hostServing(file: () => Uint8Array): FakeHost {
  const host = new FakeHost();
  host.handlers['plugin:fs|read_file'] = (args) => {
    const bytes = file();
    const offset = args['offset'] as number;
    const piece = bytes.subarray(offset, offset + (args['length'] as number));
    return { base64: bytesToBase64(piece), size: bytes.length };
  };
  return host;
}

describe('readDownloadedFile', () => {
  it('puts a file of several pieces back together, and reads an empty one', async () => {
    const big = new Uint8Array(READ_PIECE_BYTES * 2 + 3);
    for (let i = 0; i < big.length; i += 4099) big[i] = (i >> 12) & 0xff;
    const host = hostServing(() => big);
    const read = await readDownloadedFile(host, '/d/Door.txt');
    expect(read.length).toBe(big.length);
    expect(Buffer.compare(read, big)).toBe(0);
    expect(host.calls.map((c) => c.args?.['offset'])).toEqual([
      0,
      READ_PIECE_BYTES,
      READ_PIECE_BYTES * 2,
    ]);

    expect(
      (
        await readDownloadedFile(
          hostServing(() => new Uint8Array()),
          '/d/e',
        )
      ).length,
    ).toBe(0);
  });

  it('rejects when the file changes between pieces, or with the host error', async () => {
    let size = READ_PIECE_BYTES + 10;
    const growing = hostServing(() => new Uint8Array(size++));
    await expect(readDownloadedFile(growing, '/d/x')).rejects.toThrow(
      'failed to read file: it changed since it was downloaded',
    );

    const refusing = new FakeHost();
    refusing.handlers['plugin:fs|read_file'] = () => {
      throw 'path is not a file this program downloaded';
    };
    await expect(readDownloadedFile(refusing, '/etc/passwd')).rejects.toBe(
      'path is not a file this program downloaded',
    );
  });
});
