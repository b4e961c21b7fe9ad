import { Injectable, inject } from '@angular/core';
import { HOST } from '../../host/host';

export interface AppConfig {
  api: {
    accounts: string;
    marketplace: string;
    telemetry: string;
    gateway: string;
    library: string;
    quevant: string;
  };
  web: {
    accounts: string;
    marketplace: string;
    businessApp: string;
    publishContentApi: string;
    marketing: string;
    quevant: string;
  };
  applicationInsights: { instrumentationKey: string };
  configCatKey: string;
  beta: boolean;
  /** Extensions without the leading dot. */
  allowedUploadFileExtensions: {
    materials: string[];
    revitFamilies: string[];
    revitProjects: string[];
    pdf: string[];
    revitTemplates: string[];
  };
  /**
   * The folder Revit versions are installed under (each in "Revit <year>"),
   * the one `launch_revit` starts them from. Absent when the host sends none.
   */
  revitInstallRoot?: string;
  /** The outside sign-up form for more library storage; absent when none is set. */
  storageSignupFormUrl?: string;
  /** The outside feedback form; absent when none is set. */
  feedbackFormUrl?: string;
  /**
   * Where the flag client fetches its configuration; absent: the flag
   * service's own address.
   */
  configCatBaseUrl?: string;
}

type JsonObject = Record<string, unknown>;

const REQUIRED_SECTIONS = ['api', 'web', 'application_insights', 'allowed_upload_file_extensions'];

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Turns the configuration text the host hands out (snake_case JSON) into an
 * `AppConfig`. Returns null, after logging why, when the text is not JSON or
 * one of the configuration's sections is missing.
 */
export function parseAppConfig(text: unknown): AppConfig | null {
  let raw: unknown;
  try {
    if (typeof text !== 'string') {
      throw new TypeError(`expected the configuration as JSON text, got ${typeof text}`);
    }
    raw = JSON.parse(text);
  } catch (err) {
    console.error('Could not read the application configuration:', err);
    return null;
  }

  if (!isObject(raw)) {
    console.error('The application configuration is not a JSON object');
    return null;
  }
  const config = raw;
  const missing = REQUIRED_SECTIONS.filter((key) => !isObject(config[key]));
  if (missing.length > 0) {
    console.error(`The application configuration lacks: ${missing.join(', ')}`);
    return null;
  }
  const api = raw['api'] as JsonObject;
  const web = raw['web'] as JsonObject;
  const insights = raw['application_insights'] as JsonObject;
  const uploads = raw['allowed_upload_file_extensions'] as JsonObject;
  const revitInstallRoot = raw['revit_install_root'];
  const storageSignupFormUrl = raw['storage_signup_form_url'];
  const feedbackFormUrl = raw['feedback_form_url'];
  const configCatBaseUrl = raw['config_cat_base_url'];

  return {
    api: {
      accounts: api['accounts'] as string,
      marketplace: api['marketplace'] as string,
      telemetry: api['telemetry'] as string,
      gateway: api['gateway'] as string,
      library: api['library'] as string,
      quevant: api['quevant'] as string,
    },
    web: {
      accounts: web['accounts'] as string,
      marketplace: web['marketplace'] as string,
      businessApp: web['business_app'] as string,
      publishContentApi: web['publish_content_api'] as string,
      marketing: web['marketing'] as string,
      quevant: web['quevant'] as string,
    },
    applicationInsights: { instrumentationKey: insights['instrumentation_key'] as string },
    configCatKey: raw['config_cat_key'] as string,
    beta: raw['beta'] === true,
    allowedUploadFileExtensions: {
      materials: uploads['materials'] as string[],
      revitFamilies: uploads['revit_families'] as string[],
      revitProjects: uploads['revit_projects'] as string[],
      pdf: uploads['pdf'] as string[],
      revitTemplates: uploads['revit_templates'] as string[],
    },
    ...(typeof revitInstallRoot === 'string' ? { revitInstallRoot } : {}),
    ...(typeof storageSignupFormUrl === 'string' && storageSignupFormUrl
      ? { storageSignupFormUrl }
      : {}),
    ...(typeof feedbackFormUrl === 'string' && feedbackFormUrl ? { feedbackFormUrl } : {}),
    ...(typeof configCatBaseUrl === 'string' && configCatBaseUrl ? { configCatBaseUrl } : {}),
  };
}

@Injectable({ providedIn: 'root' })
export class AppConfigService {
  private readonly host = inject(HOST);

  /** Null until `initialize()` has read a usable configuration. */
  appConfig: AppConfig | null = null;

  /**
   * Runs before the first component is created. A rejected `get_app_config`
   * is passed on so that bootstrap stops; unreadable text only leaves the
   * configuration null.
   */
  async initialize(): Promise<void> {
    const text = await this.host.invoke<string>('get_app_config');
    this.appConfig = parseAppConfig(text);
  }
}
