// Records of the second product's project service, as the projects area
// reads them. Every field can be missing in an answer; the pages show what
// they can.

/** Where an import of an exported model stands on the service. */
export type ImportStatus = 'CLIENT_UPLOAD' | 'QUEUED' | 'PROJECT_IMPORT' | 'DONE' | 'ERROR';

/** An import is running while the service has it queued or is reading it. */
export function isActiveImportStatus(status: string | null | undefined): boolean {
  return status === 'QUEUED' || status === 'PROJECT_IMPORT';
}

export interface ProjectLocation {
  streetAddress?: string | null;
  city?: string | null;
  country?: string | null;
}

export interface DataSource {
  name: string;
  logo?: string | null;
  /** Share of the model's carbon, 0 to 1. */
  percentage: number;
  generic: boolean;
}

/** One sync of a project: an exported model imported into the service. */
export interface ImportRecord {
  id: string;
  status: ImportStatus | string;
  originalFilename?: string | null;
  viewName?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
  carbon?: number | null;
  carbonGFA?: number | null;
  mappedObjects?: number | null;
  unmappedObjects?: number | null;
}

export interface ImportsPage {
  data: ImportRecord[];
  meta: { page: number; totalPages: number };
}

export interface Project {
  id: string;
  name: string;
  /** The list converts the service's date-time text into a date. */
  edited?: Date | null;
  team?: string | null;
  location?: ProjectLocation | null;
  imageUrl?: string | null;
  activeImports?: ImportRecord[] | null;
  lastImportedStatus?: ImportStatus | string | null;
  lastImportedFileName?: string | null;
  lastImportedViewName?: string | null;
  gfa?: number | null;
  /** Budget of the whole project in kg CO2e; the pages show it per m². */
  budget?: number | null;
  totalCarbon?: number | null;
  totalCarbonGFA?: number | null;
  hasRevitData?: boolean | null;
  includeBiogenic?: boolean | null;
  conservativeValue?: boolean | null;
  dataSources?: DataSource[] | null;
  mappedObjects?: number | null;
  unmappedObjects?: number | null;
  /** Local path of the project's Revit file, joined in by the project page. */
  filePath?: string | null;
}

/** The fields a project update may change; `budget: null` removes the budget. */
export interface ProjectUpdate {
  name?: string;
  gfa?: number;
  budget?: number | null;
}

export interface Quantity {
  amount: number;
  unit: string;
}

/** A product group, Revit category or Revit type of a project's breakdown. */
export interface BreakdownItem {
  id: string;
  name: string;
  carbon: number;
  carbonGFA: number;
  quantities: Quantity[];
  dataSources: DataSource[];
  /** Share of the list's summed carbonGFA, 0 to 100. */
  percent: number;
  color?: string;
}

/** One model element of a Revit type. */
export interface InstanceItem {
  id: string;
  /** The element's own name: the part after the last ":" of what is sent. */
  name: string;
  floor?: string | null;
  carbon: number;
  carbonGFA: number;
  amount: number;
  unit: string;
  variantIndex?: number | null;
}

/** A product an element was matched to. */
export interface MatchedProduct {
  id: string;
  name: string;
  imageUrl?: string | null;
  dataSource?: { name: string } | null;
  carbon: number;
  quantity?: Quantity | null;
}

/** What an element was matched to: one product (type 0) or a system of them (type 1). */
export type InstanceDetails =
  | ({ type: 0 } & MatchedProduct)
  | { type: 1; name: string; carbon: number; products: MatchedProduct[] };

export interface ProductValue {
  name: string;
  value: unknown;
  unit?: string | null;
  type: 'number' | 'string' | 'array';
}

export interface Product {
  name: string;
  image?: string | null;
  brandLogo?: string | null;
  unit?: string | null;
  climateImpact?: { fossil?: number; landUse?: number; biogenic?: number } | null;
  datasource?: { name: string; url?: string | null; image?: string | null } | null;
  material?: {
    breakdown?: { name: string; percentage: number }[];
    recycled?: { preConsumer: number; postConsumer: number } | null;
  } | null;
  description?: string | null;
  technical?: ProductValue[] | null;
  dimensions?: ProductValue[] | null;
  documents?: { name: string; url: string }[] | null;
  identifiers?: { name: string; value: string }[] | null;
}

/** Where the sync dialog stands: computed from Revit, or an export's progress. */
export type ProjectSyncStatus =
  'RevitNotRunning' | 'ActiveProjectMissing' | 'NotStarted' | 'InProgress' | 'Success' | 'Error';

/** Longest project name, in the create dialog and the settings alike. */
export const PROJECT_NAME_MAX = 100;

/** Document events the area's pages use to talk to each other. */
export const OPEN_SYNC_MODAL = 'openSyncModal';
export const SHOW_UPDATE_BANNER = 'showUpdateBanner';
export const FETCH_PROJECTS = 'fetchProjects';
export type SyncModalSource = 'connect' | 'sync';
