import { uuidV4 } from '../uuid';

const encoder = new TextEncoder();

/** Quotes, CR and LF in a field or file name are percent-escaped, as browsers do. */
function escapeName(name: string): string {
  return name.replace(/"/g, '%22').replace(/\r/g, '%0D').replace(/\n/g, '%0A');
}

export interface MultipartBody {
  contentType: string;
  bytes: Uint8Array;
}

/**
 * Encodes form fields as multipart/form-data. Blobs become file parts with
 * their own type (application/octet-stream when they have none).
 */
export async function encodeMultipart(
  entries: Iterable<[string, FormDataEntryValue | Blob]>,
  boundary = '----VandrelFormBoundary' + uuidV4().replace(/-/g, ''),
): Promise<MultipartBody> {
  const parts: Uint8Array[] = [];
  for (const [name, value] of entries) {
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${escapeName(name)}"`;
    let content: Uint8Array;
    if (typeof value === 'string') {
      head += '\r\n\r\n';
      content = encoder.encode(value);
    } else {
      const fileName = value instanceof File ? value.name : 'blob';
      head += `; filename="${escapeName(fileName)}"\r\nContent-Type: ${value.type || 'application/octet-stream'}\r\n\r\n`;
      content = new Uint8Array(await value.arrayBuffer());
    }
    parts.push(encoder.encode(head), content, encoder.encode('\r\n'));
  }
  parts.push(encoder.encode(`--${boundary}--\r\n`));

  const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let offset = 0;
  for (const part of parts) {
    bytes.set(part, offset);
    offset += part.length;
  }
  return { contentType: `multipart/form-data; boundary=${boundary}`, bytes };
}
