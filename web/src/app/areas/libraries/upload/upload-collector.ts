import { Injectable, inject } from '@angular/core';
import { AppConfig, AppConfigService } from '../../../core/config/app-config.service';
import { UploadCollection, UploadFileIssue } from './upload.models';

export const SKIPPED_UNSUPPORTED = 'upload.report.skipped.unsupported-filetype';
export const SKIPPED_ORPHANED_CATALOG = 'upload.report.skipped.orphaned-typecatalog';

/** Lower case, after the last "."; '' for a name without one. */
function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

/** Up to the first "." and case-sensitive, so "Door.EU.txt" belongs to "Door.rfa". */
function baseNameOf(name: string): string {
  const dot = name.indexOf('.');
  return dot < 0 ? name : name.slice(0, dot);
}

/** Where each dropped file lay below the drop: files read from a drop's entries carry no path of their own. */
const droppedPaths = new WeakMap<File, string>();

/**
 * The file's path below the folder it was picked or dropped with
 * ("Doors/Left/Door.rfa"); its name when it came on its own.
 */
export function relativePathOf(file: File): string {
  return file.webkitRelativePath || droppedPaths.get(file) || file.name;
}

/** The names that more than one of `files` has. */
export function repeatedNames(files: readonly File[]): Set<string> {
  const seen = new Set<string>();
  const repeated = new Set<string>();
  for (const { name } of files) (seen.has(name) ? repeated : seen).add(name);
  return repeated;
}

/**
 * Keeps the files whose extension one of the configured lists allows; a
 * type catalog (".txt") is kept only beside a family (".rfa") of the same
 * base name. Nothing else is judged: sizes, duplicate names and archives
 * pass or fail on their extension alone (a skipped file whose name another
 * file has is told by its path).
 */
export function filterAllowedFiles(
  files: readonly File[],
  lists: AppConfig['allowedUploadFileExtensions'] | null | undefined,
): UploadCollection {
  const allowed = new Set(
    Object.values(lists ?? {})
      .flat()
      .map((e) => String(e).toLowerCase()),
  );
  // Only a family that is itself uploaded takes its catalog along.
  const families = new Set(
    files
      .filter((f) => allowed.has('rfa') && f.name.toLowerCase().endsWith('.rfa'))
      .map((f) => baseNameOf(f.name)),
  );
  const repeated = repeatedNames(files);
  const collection: UploadCollection = { files: [], skipped: [] };
  for (const file of files) {
    const extension = extensionOf(file.name);
    if (allowed.has(extension)) {
      collection.files.push(file);
      continue;
    }
    if (extension === 'txt' && families.has(baseNameOf(file.name))) {
      collection.files.push(file);
      continue;
    }
    const issue: UploadFileIssue = {
      name: file.name,
      message: extension === 'txt' ? SKIPPED_ORPHANED_CATALOG : SKIPPED_UNSUPPORTED,
    };
    if (file.name.includes('.')) issue.extension = extension;
    if (repeated.has(file.name)) issue.path = relativePathOf(file);
    collection.skipped.push(issue);
  }
  return collection;
}

/** The entry of one dropped item, or its plain file when it has no entry. */
type Dropped = { entry: FileSystemEntry } | { file: File };

/**
 * Every file below `entry`, in the order the folders list them. A folder is
 * read batch by batch until a batch comes back empty: one read gives at
 * most a hundred entries.
 */
async function filesOf(entry: FileSystemEntry): Promise<File[]> {
  if (entry.isFile) {
    const file = await new Promise<File>((resolve, reject) =>
      (entry as FileSystemFileEntry).file(resolve, reject),
    );
    if (entry.fullPath) droppedPaths.set(file, entry.fullPath.replace(/^\/+/, ''));
    return [file];
  }
  if (!entry.isDirectory) return [];
  const reader = (entry as FileSystemDirectoryEntry).createReader();
  const files: File[] = [];
  for (;;) {
    const batch = await new Promise<FileSystemEntry[]>((resolve, reject) =>
      reader.readEntries(resolve, reject),
    );
    if (batch.length === 0) return files;
    for (const child of batch) files.push(...(await filesOf(child)));
  }
}

/**
 * The files of a drop. The items are read at once, while the drop event
 * lasts (the browser empties them afterwards); folders are walked after.
 */
export async function collectDropped(items: ArrayLike<DataTransferItem>): Promise<File[]> {
  const dropped: Dropped[] = [];
  for (const item of Array.from(items)) {
    if (item.kind !== 'file') continue;
    const entry = item.webkitGetAsEntry();
    const file = entry ? null : item.getAsFile();
    if (entry) dropped.push({ entry });
    else if (file) dropped.push({ file });
  }
  const perItem = await Promise.all(
    dropped.map((d) => ('entry' in d ? filesOf(d.entry) : Promise.resolve([d.file]))),
  );
  return perItem.flat();
}

/** Turns picked or dropped files into an upload collection. */
@Injectable({ providedIn: 'root' })
export class UploadFileCollector {
  private readonly config = inject(AppConfigService);

  async filterAllowedFiles(files: readonly File[]): Promise<UploadCollection> {
    return filterAllowedFiles(files, this.config.appConfig?.allowedUploadFileExtensions);
  }

  /** Call from the drop handler itself, before anything is awaited. */
  createFileList(items: ArrayLike<DataTransferItem>): Promise<UploadCollection> {
    return collectDropped(items).then((files) => this.filterAllowedFiles(files));
  }
}
