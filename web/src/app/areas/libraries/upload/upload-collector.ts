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

/**
 * Keeps the files whose extension one of the configured lists allows; a
 * type catalog (".txt") is kept only beside a family (".rfa") of the same
 * base name. Nothing else is judged: sizes, duplicate names and archives
 * pass or fail on their extension alone.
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
    return [
      await new Promise<File>((resolve, reject) =>
        (entry as FileSystemFileEntry).file(resolve, reject),
      ),
    ];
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
