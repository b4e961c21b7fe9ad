import { LibraryUser } from './library.models';

/** Avatars shown before the "+N" badge in the stacked form. */
export const STACKED_AVATARS = 3;

export const fullName = (u: { firstName?: string | null; lastName?: string | null }) =>
  `${u.firstName ?? ''} ${u.lastName ?? ''}`.trim();

const joinedTime = (u: LibraryUser) => u.joined?.getTime() ?? Number.POSITIVE_INFINITY;

/** Owner first, then by joining date (earliest first; an unknown date last). Stable. */
export function avatarOrder(users: readonly LibraryUser[]): LibraryUser[] {
  return [...users].sort(
    (a, b) => Number(b.isOwner) - Number(a.isOwner) || joinedTime(a) - joinedTime(b),
  );
}

export interface AvatarStack {
  shown: LibraryUser[];
  /** The count after "+", 0 when there is no badge. */
  more: number;
  /** The badge's tooltip: the rest, one full name per line. */
  moreNames: string;
}

/** The stacked form: the first three in avatar order, then a badge for the rest. */
export function avatarStack(users: readonly LibraryUser[]): AvatarStack {
  const ordered = avatarOrder(users);
  const rest = ordered.slice(STACKED_AVATARS);
  return {
    shown: ordered.slice(0, STACKED_AVATARS),
    more: rest.length,
    moreNames: rest.map(fullName).join('\n'),
  };
}

/** The settings' collaborator table: owner first, then by full name. */
export function collaboratorOrder(users: readonly LibraryUser[]): LibraryUser[] {
  return [...users].sort(
    (a, b) => Number(b.isOwner) - Number(a.isOwner) || fullName(a).localeCompare(fullName(b)),
  );
}

/** What a collaborator row offers to the signed-in member. */
export type CollaboratorAction = 'none' | 'leave' | 'remove' | 'remove-disabled';

export function collaboratorAction(
  user: LibraryUser,
  signedInUserId: string | null,
  canRemove: boolean,
): CollaboratorAction {
  if (user.isOwner) return 'none';
  if (user.id === signedInUserId) return 'leave';
  return canRemove ? 'remove' : 'remove-disabled';
}
