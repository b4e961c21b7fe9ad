// Records of the library service, as the Libraries area reads them.

export interface LibraryOwner {
  id: string;
  firstName?: string;
  lastName?: string;
}

/** What a member may do in a library; the library service decides, the pages only read. */
export type LibraryPermission =
  | 'upload'
  | 'invitation.read'
  | 'invitation.create'
  | 'invitation.delete'
  | 'libraryuser.read'
  | 'libraryuser.delete'
  | 'library.edit'
  | 'revitfamily.delete';

export interface Library {
  id: string;
  name: string;
  description?: string | null;
  owner: LibraryOwner;
  permissions?: string[];
  hasAvailableSpace?: boolean;
  /** Whole percent when a single library was fetched. */
  percentageUsedSpace?: number;
  /** Bytes. */
  usedSpace?: number;
  /** Bytes. */
  totalSpace?: number;
  numberOfFiles?: number;
  images?: string[];
}

export function hasPermission(
  library: Pick<Library, 'permissions'> | null | undefined,
  p: LibraryPermission,
): boolean {
  return library?.permissions?.includes(p) === true;
}

export interface LibraryCategory {
  name: string;
  numberOfFiles: number;
}

export interface LibraryUser {
  id: string;
  firstName: string;
  lastName: string;
  profileImageUri?: string | null;
  isOwner: boolean;
  /** Converted from the service's date-time text on receipt; null when it could not be read. */
  joined: Date | null;
}

/** The pending invitations of one library and the seats still free. */
export interface LibraryInvitations {
  pendingInvitations: { id: string; email: string }[];
  availableInvitations: number;
}

export interface LibraryBrand {
  logoUrl?: string | null;
  name?: string | null;
}

export interface LibraryFile {
  id: string;
  name: string;
  /** Bytes. */
  size: number;
  category: string | null;
  revitVersion: string | null;
  thumbnailUrl: string | null;
  brand: LibraryBrand | null;
  /** The name without its last "." part. */
  nameWithoutExtension: string;
  /** Lower-case text after the last "."; empty when none. */
  extension: string;
}

export interface LibraryFilePage {
  items: LibraryFile[];
  totalItems: number;
  nextCursor: string | null;
}

export interface RfaType {
  name: string;
  parameterUrl: string;
}

export interface LibraryFileDetails {
  created: string | null;
  imageUrl: string | null;
  data:
    { $type: 'rfa'; preview: { url: string } | null; types: RfaType[] } | { $type: 'rvt' } | null;
}

export interface FileParameter {
  name: string;
  value: string | null;
}

export interface ParameterGroup {
  name: string;
  parameters: FileParameter[];
}

export interface DownloadAnswer {
  file: { url: string; name: string };
  typeCatalog: { url: string; name: string } | null;
}

export type SortOrder = 'ASC' | 'DESC';
export type SortField = 'Name' | 'Created' | 'Size';

export interface LibrarySort {
  order: SortOrder;
  field: SortField;
}

export type LibraryRefreshEvent =
  | { type: 'upload'; libraryId: string }
  | { type: 'updateName'; libraryId: string }
  | { type: 'deleteFile'; libraryId: string; fileId: string };
