// Turning the library service's answers into the area's records. Every
// reader tolerates missing or null fields, so a sparse answer shows as
// empty rather than breaking a page.
import {
  DownloadAnswer,
  Library,
  LibraryFile,
  LibraryFileDetails,
  LibraryFilePage,
  LibraryInvitations,
  LibraryUser,
  ParameterGroup,
} from './library.models';

type Raw = Record<string, unknown> | null | undefined;

const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** Splits "a.b.rfa" into "a.b" and "rfa"; a name without a dot has no extension. */
export function splitFileName(name: string): { nameWithoutExtension: string; extension: string } {
  const dot = name.lastIndexOf('.');
  if (dot < 0) return { nameWithoutExtension: name, extension: '' };
  return { nameWithoutExtension: name.slice(0, dot), extension: name.slice(dot + 1).toLowerCase() };
}

export function toLibraryFile(raw: unknown): LibraryFile {
  const r = (raw ?? {}) as Record<string, unknown>;
  const name = text(r['name']) ?? '';
  const brand = r['brand'] as Raw;
  return {
    id: String(r['id'] ?? ''),
    name,
    size: num(r['size']),
    category: text(r['category']),
    revitVersion: r['revitVersion'] == null ? null : String(r['revitVersion']),
    thumbnailUrl: text(r['thumbnailUrl']),
    brand: brand ? { logoUrl: text(brand['logoUrl']), name: text(brand['name']) } : null,
    ...splitFileName(name),
  };
}

export function toFilePage(raw: unknown): LibraryFilePage {
  const r = (raw ?? {}) as Record<string, unknown>;
  const cursor = text(r['nextCursor']);
  return {
    items: list(r['items']).map(toLibraryFile),
    totalItems: num(r['totalItems']),
    nextCursor: cursor === '' ? null : cursor,
  };
}

/** The service answered something that is not the record asked for. */
export class UnexpectedAnswerError extends Error {
  constructor(what: string) {
    super(`The library service answered no ${what}`);
    this.name = 'UnexpectedAnswerError';
  }
}

/** A single library: the used share floored to a whole percent. */
export function toSingleLibrary(raw: Library | null): Library {
  if (typeof raw !== 'object' || raw === null || typeof raw.id !== 'string') {
    throw new UnexpectedAnswerError('library');
  }
  return { ...raw, percentageUsedSpace: Math.floor(num(raw.percentageUsedSpace)) };
}

export function toLibraryUser(raw: unknown): LibraryUser {
  const r = (raw ?? {}) as Record<string, unknown>;
  const joinedText = text(r['joined']);
  const joined = joinedText === null ? null : new Date(joinedText);
  return {
    id: String(r['id'] ?? ''),
    firstName: text(r['firstName']) ?? '',
    lastName: text(r['lastName']) ?? '',
    profileImageUri: text(r['profileImageUri']),
    isOwner: r['isOwner'] === true,
    joined: joined && !Number.isNaN(joined.getTime()) ? joined : null,
  };
}

export function toLibraryInvitations(raw: unknown): LibraryInvitations {
  const r = (raw ?? {}) as Record<string, unknown>;
  return {
    pendingInvitations: list(r['pendingInvitations']).map((i) => {
      const p = (i ?? {}) as Record<string, unknown>;
      return { id: String(p['id'] ?? ''), email: text(p['email']) ?? '' };
    }),
    availableInvitations: Math.max(0, Math.floor(num(r['availableInvitations']))),
  };
}

export function toFileDetails(raw: unknown): LibraryFileDetails {
  const r = (raw ?? {}) as Record<string, unknown>;
  const data = r['data'] as Raw;
  let parsed: LibraryFileDetails['data'] = null;
  if (data?.['$type'] === 'rfa') {
    const preview = data['preview'] as Raw;
    const url = text(preview?.['url']);
    parsed = {
      $type: 'rfa',
      preview: url ? { url } : null,
      types: list(data['types']).flatMap((t) => {
        const type = (t ?? {}) as Record<string, unknown>;
        const name = text(type['name']);
        const parameterUrl = text(type['parameterUrl']);
        return name !== null && parameterUrl !== null ? [{ name, parameterUrl }] : [];
      }),
    };
  } else if (data?.['$type'] === 'rvt') {
    parsed = { $type: 'rvt' };
  }
  return { created: text(r['created']), imageUrl: text(r['imageUrl']), data: parsed };
}

export function toParameterGroups(raw: unknown): ParameterGroup[] {
  return list(raw).map((g) => {
    const group = (g ?? {}) as Record<string, unknown>;
    return {
      name: text(group['name']) ?? '',
      parameters: list(group['parameters']).map((p) => {
        const param = (p ?? {}) as Record<string, unknown>;
        const value = param['value'];
        return {
          name: text(param['name']) ?? '',
          value: value == null ? null : String(value),
        };
      }),
    };
  });
}

/** A download answer without a file address cannot be acted on. */
export class MissingDownloadError extends Error {
  constructor() {
    super('command_progress.revit.failed.download_file');
    this.name = 'MissingDownloadError';
  }
}

export function toDownloadAnswer(raw: unknown): DownloadAnswer {
  const r = (raw ?? {}) as Record<string, unknown>;
  const pair = (v: unknown) => {
    const p = v as Raw;
    const url = text(p?.['url']);
    const name = text(p?.['name']);
    return url && name ? { url, name } : null;
  };
  const file = pair(r['file']);
  if (!file) throw new MissingDownloadError();
  return { file, typeCatalog: pair(r['typeCatalog']) };
}
