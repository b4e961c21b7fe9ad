import * as Papa from 'papaparse';

/** A family's types as its type catalog lists them. */
export interface TypeCatalog {
  /** Column headers after the type name, in file order. */
  parameters: string[];
  types: { name: string; values: Record<string, string> }[];
}

/** Translation key of a catalog row without a type name. */
export const INVALID_CATALOG_KEY = 'typecatalog.invalid.missing-typename';

/** A catalog's first header cell is empty; this names the type-name column. */
export const TYPE_NAME_HEADER = 'tessaloomCatalogTypeName';

/** Fails a whole catalog; `message` is the translation key to show. */
export class TypeCatalogFormatError extends Error {
  constructor() {
    super(INVALID_CATALOG_KEY);
    this.name = 'TypeCatalogFormatError';
  }
}

type Row = Record<string, string | undefined>;

/** Characters parsed between two yields to the page, so large catalogs do not freeze it. */
const CHUNK_CHARS = 256 * 1024;

/** Bytes decoded between two yields to the page (an even number: UTF-16 units stay whole, and the decoder keeps any cut sequence anyway). */
const DECODE_SLICE_BYTES = 1024 * 1024;

/**
 * The TextDecoder label for a detector result. The detector names some
 * encodings in its own spelling ("UTF-8-SIG", "utf-16-le"); those are
 * mapped to the decoder's names, anything else is passed on as it is.
 */
function decoderLabel(detected: string, bytes: Uint8Array): string {
  const name = detected.toLowerCase();
  switch (name) {
    case 'utf-8-sig':
      return 'utf-8';
    case 'utf-16':
      return bytes[0] === 0xfe && bytes[1] === 0xff ? 'utf-16be' : 'utf-16le';
    case 'utf-16-le':
      return 'utf-16le';
    case 'utf-16-be':
      return 'utf-16be';
    case 'ascii':
      return 'windows-1252';
    default:
      return name;
  }
}

/**
 * The catalog's text: the encoding the detector finds, UTF-16 little endian
 * when it finds none. An encoding the decoder does not know fails with the
 * decoder's own error. The detector (over a megabyte of models) is loaded
 * the first time a catalog is read.
 */
export async function decodeCatalogBytes(bytes: Uint8Array): Promise<string> {
  const { detect } = await import('jschardet');
  const detected = detect(bytes).encoding;
  const label = detected ? decoderLabel(detected, bytes) : 'utf-16le';
  const decoder = new TextDecoder(label);
  // Decoded in slices with a yield between them: tens of megabytes in one
  // call would hold the page for a visible moment.
  let text = '';
  for (let start = 0; start < bytes.length; start += DECODE_SLICE_BYTES) {
    const end = start + DECODE_SLICE_BYTES;
    text += decoder.decode(bytes.subarray(start, end), { stream: end < bytes.length });
    if (end < bytes.length) await new Promise((resume) => setTimeout(resume, 0));
  }
  return text;
}

/**
 * Parses a type catalog. The first column holds the type names; every row
 * must have one, else the whole catalog fails. Parsing runs in slices with
 * a yield to the event loop between them.
 */
export function parseCsvToTypeCatalog(text: string): Promise<TypeCatalog> {
  return new Promise((resolve, reject) => {
    let fields: string[] | null = null;
    const types: TypeCatalog['types'] = [];
    let failed = false;
    Papa.parse<Row>(TYPE_NAME_HEADER + text, {
      header: true,
      skipEmptyLines: 'greedy',
      transformHeader: (header) => header.trim(),
      chunkSize: CHUNK_CHARS,
      chunk: (results: Papa.ParseResult<Row>, parser: Papa.Parser) => {
        fields ??= results.meta.fields ?? [];
        const parameters = fields.slice(1);
        for (const row of results.data) {
          const name = row[TYPE_NAME_HEADER]?.trim();
          if (!name) {
            failed = true;
            parser.abort();
            reject(new TypeCatalogFormatError());
            return;
          }
          const values: Record<string, string> = {};
          for (const field of parameters) values[field] = row[field] ?? '';
          types.push({ name, values });
        }
        parser.pause();
        setTimeout(() => parser.resume(), 0);
      },
      complete: () => {
        if (!failed) resolve({ parameters: (fields ?? []).slice(1), types });
      },
      error: (error: Error) => reject(error),
    });
  });
}

/** A catalog header's name: the text before its first "##". */
export function catalogParameterName(header: string): string {
  const at = header.indexOf('##');
  return at < 0 ? header : header.slice(0, at);
}
