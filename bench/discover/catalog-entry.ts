// The page's own type catalog reading (the functions the product flyout
// runs on a catalog read back from the downloads folder), bundled on its own
// so the benchmark can hand it to the real window's page and call it there:
// the shipped bundle keeps these functions behind minified names.
// jschardet's `detect` is exposed as well, to time the detection apart.
import { detect } from 'jschardet';
import { base64ToBytes, bytesToBase64 } from '../../web/src/app/core/http/base64';
import { readDownloadedFile } from '../../web/src/app/core/files/read-downloaded-file';
import {
  decodeCatalogBytes,
  parseCsvToTypeCatalog,
} from '../../web/src/app/areas/discover/type-catalog';

(globalThis as unknown as Record<string, unknown>)['__catalogBench'] = {
  base64ToBytes,
  bytesToBase64,
  readDownloadedFile,
  decodeCatalogBytes,
  parseCsvToTypeCatalog,
  detect,
};
