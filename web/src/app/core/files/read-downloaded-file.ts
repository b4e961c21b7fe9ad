import { HostApi } from '../../host/host';
import { base64ToBytes } from '../http/base64';

/**
 * Bytes per piece: small enough that one reply never holds the window's
 * main thread for long, large enough that a catalog of tens of megabytes
 * takes a handful of calls.
 */
export const READ_PIECE_BYTES = 1024 * 1024;

interface ReadPiece {
  base64: string;
  size: number;
}

/**
 * A file the program downloaded, read back piece by piece (one reply holds
 * at most a few megabytes). Rejects with the host's error text, or when the
 * file changed between two pieces.
 */
export async function readDownloadedFile(
  host: HostApi,
  path: string,
): Promise<Uint8Array<ArrayBuffer>> {
  const changed = 'failed to read file: it changed since it was downloaded';
  let bytes: Uint8Array<ArrayBuffer> | undefined;
  let offset = 0;
  do {
    const piece = await host.invoke<ReadPiece>('plugin:fs|read_file', {
      path,
      offset,
      length: READ_PIECE_BYTES,
    });
    bytes ??= new Uint8Array(piece.size);
    const part = base64ToBytes(piece.base64);
    const stalled = part.length === 0 && offset < bytes.length;
    if (piece.size !== bytes.length || stalled || offset + part.length > bytes.length) {
      throw new Error(changed);
    }
    bytes.set(part, offset);
    offset += part.length;
  } while (offset < bytes.length);
  return bytes;
}
