import { TestBed } from '@angular/core/testing';
import { HOST, HostApi } from '../../host/host';
import { AppConfig, AppConfigService } from './app-config.service';

const RAW_CONFIG = {
  api: {
    accounts: 'https://accounts.example.test',
    marketplace: 'https://market.example.test',
    telemetry: 'https://telemetry.example.test',
    gateway: 'https://gateway.example.test',
    library: 'https://library.example.test',
    quevant: 'https://quevant.example.test/api',
  },
  web: {
    accounts: 'https://my.example.test',
    marketplace: 'https://shop.example.test',
    business_app: 'https://business.example.test',
    publish_content_api: 'https://publish.example.test',
    marketing: 'https://www.example.test',
    quevant: 'https://quevant.example.test',
  },
  application_insights: { instrumentation_key: 'ikey-123' },
  config_cat_key: 'cc-key/abc',
  beta: true,
  allowed_upload_file_extensions: {
    materials: ['png', 'jpg'],
    revit_families: ['rfa'],
    revit_projects: ['rvt'],
    pdf: ['pdf'],
    revit_templates: ['rte'],
  },
  revit_install_root: '/opt/Autodesk',
  storage_signup_form_url: 'https://forms.example.test/storage',
  feedback_form_url: 'https://forms.example.test/feedback',
  config_cat_base_url: 'http://127.0.0.1:4510',
};

const MAPPED: AppConfig = {
  api: RAW_CONFIG.api,
  web: {
    accounts: 'https://my.example.test',
    marketplace: 'https://shop.example.test',
    businessApp: 'https://business.example.test',
    publishContentApi: 'https://publish.example.test',
    marketing: 'https://www.example.test',
    quevant: 'https://quevant.example.test',
  },
  applicationInsights: { instrumentationKey: 'ikey-123' },
  configCatKey: 'cc-key/abc',
  beta: true,
  allowedUploadFileExtensions: {
    materials: ['png', 'jpg'],
    revitFamilies: ['rfa'],
    revitProjects: ['rvt'],
    pdf: ['pdf'],
    revitTemplates: ['rte'],
  },
  revitInstallRoot: '/opt/Autodesk',
  storageSignupFormUrl: 'https://forms.example.test/storage',
  feedbackFormUrl: 'https://forms.example.test/feedback',
  configCatBaseUrl: 'http://127.0.0.1:4510',
};

const { revitInstallRoot: _root, ...MAPPED_WITHOUT_ROOT } = MAPPED;

function without(key: keyof typeof RAW_CONFIG): string {
  const copy: Record<string, unknown> = { ...RAW_CONFIG };
  delete copy[key];
  return JSON.stringify(copy);
}

function setUp(invoke: HostApi['invoke']): AppConfigService {
  TestBed.configureTestingModule({
    providers: [{ provide: HOST, useValue: { invoke } as Partial<HostApi> }],
  });
  return TestBed.inject(AppConfigService);
}

describe('AppConfigService.initialize', () => {
  let consoleError: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => consoleError.mockRestore());

  const cases: { name: string; text: unknown; expected: AppConfig | null }[] = [
    {
      name: 'maps snake_case keys to camelCase',
      text: JSON.stringify(RAW_CONFIG),
      expected: MAPPED,
    },
    {
      name: 'treats a missing beta flag as false',
      text: without('beta'),
      expected: { ...MAPPED, beta: false },
    },
    {
      name: 'leaves the Revit install root out when the host sends none',
      text: without('revit_install_root'),
      expected: MAPPED_WITHOUT_ROOT,
    },
    {
      name: 'leaves the Revit install root out when it is not text',
      text: JSON.stringify({ ...RAW_CONFIG, revit_install_root: 42 }),
      expected: MAPPED_WITHOUT_ROOT,
    },
    {
      name: 'leaves a form out when its address is empty or not text',
      text: JSON.stringify({ ...RAW_CONFIG, storage_signup_form_url: '', feedback_form_url: 7 }),
      expected: (({ storageSignupFormUrl: _s, feedbackFormUrl: _f, ...rest }) => rest)(MAPPED),
    },
    {
      name: "leaves the flag service's address out when it is empty (the service's own)",
      text: JSON.stringify({ ...RAW_CONFIG, config_cat_base_url: '' }),
      expected: (({ configCatBaseUrl: _c, ...rest }) => rest)(MAPPED),
    },
    { name: 'keeps null for text that is not JSON', text: '{"api": {', expected: null },
    { name: 'keeps null for the JSON literal null', text: 'null', expected: null },
    { name: 'keeps null when "web" is missing', text: without('web'), expected: null },
    {
      name: 'keeps null when the upload extensions are missing',
      text: without('allowed_upload_file_extensions'),
      expected: null,
    },
    { name: 'keeps null for an already parsed object', text: RAW_CONFIG, expected: null },
  ];

  for (const { name, text, expected } of cases) {
    it(name, async () => {
      const invoke = vi.fn().mockResolvedValue(text);
      const service = setUp(invoke);

      await service.initialize();

      expect(invoke).toHaveBeenCalledExactlyOnceWith('get_app_config');
      expect(service.appConfig).toEqual(expected);
      expect(consoleError).toHaveBeenCalledTimes(expected === null ? 1 : 0);
    });
  }

  it('rejects when the host command fails, so bootstrap stops', async () => {
    const service = setUp(vi.fn().mockRejectedValue(new Error('no config file')));

    await expect(service.initialize()).rejects.toThrow('no config file');
    expect(service.appConfig).toBeNull();
  });
});
