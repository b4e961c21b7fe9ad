import { invitationSlots, slotCancelled, slotSent, withFreedSeat } from './invitation-slots';

describe('invitation slots', () => {
  it.each<[string, Parameters<typeof invitationSlots>[0], (string | undefined)[]]>([
    ['none without the permission', null, []],
    [
      'pending first, then the free seats',
      { pendingInvitations: [{ id: 'i1', email: 'a@x.test' }], availableInvitations: 2 },
      ['i1', undefined, undefined],
    ],
    [
      'no seats left',
      { pendingInvitations: [{ id: 'i1', email: 'a@x.test' }], availableInvitations: 0 },
      ['i1'],
    ],
  ])('%s', (_, invitations, ids) => {
    expect(invitationSlots(invitations).map((s) => s.id)).toEqual(ids);
  });

  it('send makes a slot pending, cancel frees it, a removed member adds a seat', () => {
    const [free] = invitationSlots({ pendingInvitations: [], availableInvitations: 1 });
    const pending = slotSent({ ...free, email: 'b@x.test', loading: true }, 'i9');
    expect(pending).toEqual({ id: 'i9', email: 'b@x.test', loading: false });
    expect(slotCancelled()).toEqual({ email: '', loading: false });
    expect(withFreedSeat([pending]).map((s) => s.id)).toEqual(['i9', undefined]);
  });
});
