import { TestBed } from '@angular/core/testing';
import {
  SESSION_RECORDING_CONFIG,
  SessionRecordingConfig,
  SessionRecordingService,
  recordingScriptUrl,
} from './session-recording.service';

const PROJECT = '0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0';
const SURVEY = 'AbCdEfGhIjKlMnOpQr_-12';
const CONFIG: SessionRecordingConfig = {
  scriptOrigin: 'https://recorder.example.test',
  projectId: PROJECT,
  surveys: { familyLoad: SURVEY, revitModelProject: 'too-short' },
};

function setUp(config: SessionRecordingConfig | null) {
  TestBed.configureTestingModule({
    providers: [{ provide: SESSION_RECORDING_CONFIG, useValue: config }],
  });
  return TestBed.inject(SessionRecordingService);
}

const recorderScripts = () =>
  Array.from(document.head.querySelectorAll('script')).filter((s) => s.src.includes('buster'));

describe('SessionRecordingService', () => {
  afterEach(() => {
    recorderScripts().forEach((s) => s.remove());
    delete window._mfq;
  });

  it('is off by default: no script, no queue, survey requests do nothing', () => {
    const service = setUp(null);
    service.start();
    service.activateFeedback('familyLoad');
    expect(recorderScripts()).toEqual([]);
    expect(window._mfq).toBeUndefined();
  });

  it('when configured, adds one deferred https script with a fresh cache buster', () => {
    const service = setUp(CONFIG);
    window._mfq = [['earlier']];
    service.start();
    service.start();
    const scripts = recorderScripts();
    expect(scripts).toHaveLength(1);
    expect(scripts[0].defer).toBe(true);
    expect(scripts[0].src).toMatch(
      new RegExp(
        `^https://recorder\\.example\\.test/projects/${PROJECT}\\.js\\?buster=[0-9a-f-]{36}$`,
      ),
    );
    expect(window._mfq).toEqual([['earlier']]); // an existing queue is kept
  });

  it('passes only well-formed survey ids to a running recorder', () => {
    const service = setUp(CONFIG);
    service.start();
    service.activateFeedback('familyLoad');
    service.activateFeedback('revitModelProject');
    expect(window._mfq).toEqual([['activateFeedback', SURVEY]]);
  });

  it.each([
    ['plain http', { scriptOrigin: 'http://recorder.example.test' }],
    ['a path', { scriptOrigin: 'https://recorder.example.test/evil' }],
    ['credentials', { scriptOrigin: 'https://u:p@recorder.example.test' }],
    ['a query', { scriptOrigin: 'https://recorder.example.test/?x=1' }],
    ['a script URL', { scriptOrigin: 'javascript:alert(1)' }],
    ['no origin', { scriptOrigin: '' }],
    ['a project id that is no GUID', { projectId: '../../x' }],
  ])('refuses settings with %s', (_label, change) => {
    expect(recordingScriptUrl({ ...CONFIG, ...change }, 'b')).toBeNull();
  });
});
