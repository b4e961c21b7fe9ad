// What the upload panel shows of a job, worked out apart from the views.

import { UploadedFileEntry } from './upload-job.models';
import { UploadFileIssue } from './upload.models';

export type PanelBody = 'preview' | 'progress' | 'report';

export interface PanelView {
  body: PanelBody;
  /** Translation key of the header and its parameters. */
  title: string;
  params?: Record<string, number>;
  /** A close button (which forgets the job) rather than the collapse arrow. */
  closable: boolean;
}

/** The parts of a job the panel's form depends on. */
export interface PanelJobState {
  fileCount: number;
  started: boolean;
  completed: boolean;
  completedCount: number;
}

/**
 * The panel's form for a job. A job of skipped files only has nothing to
 * run: it stays the closable preview whatever happens to it. A job stopped
 * before it started has completed and shows its report.
 */
export function panelView(job: PanelJobState): PanelView {
  if (job.fileCount === 0) return { body: 'preview', title: 'upload', closable: true };
  if (job.completed) {
    return {
      body: 'report',
      title: 'library.upload-modal.report.title',
      params: { count: job.completedCount },
      closable: true,
    };
  }
  if (job.started) {
    return { body: 'progress', title: 'library.upload-modal.uploading.title', closable: false };
  }
  return {
    body: 'preview',
    title: 'library.upload-modal.preview.title',
    params: { count: job.fileCount },
    closable: false,
  };
}

/** The group key of files without an extension. */
export const OTHER_GROUP = 'Other';

export interface FileGroup<T> {
  key: string;
  /** What heads the group before its count; null for the "Other" group, whose label is translated. */
  label: string | null;
  files: T[];
}

function grouped<T>(
  files: readonly T[],
  keyOf: (f: T) => string | null,
  labelOf: (key: string) => string | null,
): FileGroup<T>[] {
  const groups = new Map<string, T[]>();
  for (const file of files) {
    const key = keyOf(file);
    if (key === null) continue;
    groups.set(key, [...(groups.get(key) ?? []), file]);
  }
  return [...groups.entries()]
    .sort(([a], [b]) => a.localeCompare(b, 'en'))
    .map(([key, list]) => ({ key, label: labelOf(key), files: list }));
}

/** The skipped files by lower-case extension, "Other" for names without one, in key order. */
export function skippedGroups(skipped: readonly UploadFileIssue[]): FileGroup<UploadFileIssue>[] {
  return grouped(
    skipped,
    (s) => (s.extension ? s.extension.toLowerCase() : OTHER_GROUP),
    (key) => (key === OTHER_GROUP ? null : key.toUpperCase()),
  );
}

/** The completed files by category, in category order; files without one are not listed. */
export function categoryGroups(
  completed: readonly UploadedFileEntry[],
): FileGroup<UploadedFileEntry>[] {
  return grouped(
    completed,
    (f) => f.category || null,
    (key) => key,
  );
}

/** The number of stages a job runs. */
export const STAGE_COUNT = 3;
