import { HttpErrorResponse } from '@angular/common/http';
import { TestBed } from '@angular/core/testing';
import { TranslateService } from '@ngx-translate/core';
import { firstValueFrom, throwError } from 'rxjs';
import { appProviders } from '../../app.config';
import { HOST } from '../../host/host';
import { FakeHost } from '../../testing/fake-host';
import { ToasterService } from '../toaster/toaster.service';
import { HttpErrorToastService } from './http-error-toast.service';

describe('HttpErrorToastService.toast', () => {
  let service: HttpErrorToastService;

  beforeEach(async () => {
    TestBed.configureTestingModule({
      providers: [...appProviders, { provide: HOST, useValue: new FakeHost().asHost() }],
    });
    // The real bundled English table, as the application loads it.
    await firstValueFrom(TestBed.inject(TranslateService).use('en'));
    service = TestBed.inject(HttpErrorToastService);
  });

  const titles = () =>
    TestBed.inject(ToasterService)
      .toasts()
      .map((t) => [t.type, t.title]);

  async function fail(err: unknown, ignored?: number[]): Promise<unknown> {
    return firstValueFrom(throwError(() => err).pipe(service.toast(ignored))).catch((e) => e);
  }

  const http = (status: number, error: unknown = '') => new HttpErrorResponse({ status, error });

  const table: [string, unknown, string][] = [
    ['400', http(400, 'bad'), 'Bad Request. Please check your input.'],
    ['401', http(401), 'Unauthorized. Please log in.'],
    ['403', http(403), 'Forbidden. Access denied.'],
    ['404', http(404), 'Not Found. Resource unavailable.'],
    ['500', http(500), 'Something went wrong'],
    ['no answer (status 0)', http(0), 'Something went wrong'],
    ['an error without a status', new Error('No token available'), 'Something went wrong'],
    [
      '400 with a structured body',
      http(400, '{"errors":[{"errorMessage":"Name taken"}]}'),
      'Name taken',
    ],
    [
      '400 with an empty errors list',
      http(400, '{"errors":[]}'),
      'Bad Request. Please check your input.',
    ],
  ];

  for (const [name, err, title] of table) {
    it(`toasts "${title}" for ${name} and passes the error on`, async () => {
      expect(await fail(err)).toBe(err);
      expect(titles()).toEqual([['alert', title]]);
    });
  }

  it('stays quiet for an ignored status but still passes the error on', async () => {
    const err = http(404);
    expect(await fail(err, [404, 409])).toBe(err);
    expect(titles()).toEqual([]);

    await fail(http(409), [404]);
    expect(titles()).toEqual([['alert', 'Something went wrong']]);
  });
});
