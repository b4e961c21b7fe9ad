import { LibraryInvitations } from './library.models';

/** A row of the settings' invitations: pending (with an id) or a free seat. */
export interface InvitationSlot {
  id?: string;
  email: string;
  loading: boolean;
}

/** The pending invitations first, then one free slot per seat still available. */
export function invitationSlots(invitations: LibraryInvitations | null): InvitationSlot[] {
  if (!invitations) return [];
  return [
    ...invitations.pendingInvitations.map((i) => ({ id: i.id, email: i.email, loading: false })),
    ...Array.from({ length: invitations.availableInvitations }, () => ({
      email: '',
      loading: false,
    })),
  ];
}

/** A sent invitation: the slot becomes pending under the id the service gave. */
export function slotSent(slot: InvitationSlot, id: string): InvitationSlot {
  return { id, email: slot.email, loading: false };
}

/** A cancelled invitation: the slot is a free seat again. */
export function slotCancelled(): InvitationSlot {
  return { email: '', loading: false };
}

/** A removed collaborator frees a seat: one more free slot at the end. */
export function withFreedSeat(slots: readonly InvitationSlot[]): InvitationSlot[] {
  return [...slots, { email: '', loading: false }];
}
