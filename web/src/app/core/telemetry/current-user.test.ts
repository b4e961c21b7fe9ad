import { TestBed } from '@angular/core/testing';
import { CurrentUserSource } from './current-user';

describe('the unbound user source', () => {
  it('says nobody is signed in and keeps its stream open, so readers wait', () => {
    const source = TestBed.inject(CurrentUserSource);
    const seen: unknown[] = [];
    let completed = false;
    const sub = source.user$.subscribe({
      next: (u) => seen.push(u),
      complete: () => (completed = true),
    });
    expect([seen, completed, source.getUser()]).toEqual([[null], false, null]);
    sub.unsubscribe();
  });
});
