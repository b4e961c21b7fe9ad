import { REVIT_GROUP_IDS, MarketplaceFileTypes } from './discover-categories';
import { ProductDetailsDto, ProductFileDto, ProductPreview } from './product-gateway-api.service';

export interface ProductFile {
  fileType: { name: string; id: string };
  id: string;
  name: string;
  description: string | null;
  languageCode: string | null;
  /** Lower-case text after the last ".", "" when there is none. */
  extension: string;
  /** For families: the catalog file named like the family with ".txt". */
  typeCatalog?: { id: string; name: string };
  languageName?: string;
  existsInLibrary: boolean;
}

export interface ProductFileGroup {
  id: string;
  name: string;
  files: ProductFile[];
}

export interface ProductImage {
  url: string;
  url_template: string;
  order: number;
}

export interface NamedValue {
  name: string;
  value: string | number | null;
}

export interface Dimension extends NamedValue {
  unit: string;
}

/** What the product flyout shows. */
export interface ProductView {
  description: { value: string | null; expanded: boolean };
  previews: ProductPreview[];
  images: ProductImage[];
  materials: NamedValue[];
  dimensions: Dimension[];
  fileGroups: ProductFileGroup[];
}

const languageNames = new Intl.DisplayNames(['en'], { type: 'language', fallback: 'none' });

/**
 * The English name of a language code; the code itself when no name is
 * known or the code is not a well-formed language tag.
 */
export function languageName(code: string): string {
  try {
    return languageNames.of(code.toUpperCase()) ?? code;
  } catch {
    return code;
  }
}

export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

function imageUrls(template: string, publishContentApi: string) {
  const based = template.split('{+publishcontentapibaseurl}').join(publishContentApi);
  return {
    url: based.split('{height}').join('400').split('{width}').join('400') + '&compress=true',
    url_template: based + '&compress=true',
  };
}

function productFile(
  file: ProductFileDto,
  all: ProductFileDto[],
  inLibrary: ReadonlySet<string>,
): ProductFile {
  const extension = fileExtension(file.name);
  const out: ProductFile = {
    fileType: { name: file.fileType.name, id: file.fileType.id },
    id: file.id,
    name: file.name,
    description: file.description ?? null,
    languageCode: file.languageCode ?? null,
    extension,
    existsInLibrary: inLibrary.has(file.id),
  };
  if (extension === 'rfa') {
    const catalogName = file.name.slice(0, file.name.lastIndexOf('.')) + '.txt';
    const catalog = all.find((f) => f.name === catalogName);
    if (catalog) out.typeCatalog = { id: catalog.id, name: catalog.name };
  }
  if (file.languageCode) out.languageName = languageName(file.languageCode);
  return out;
}

const byName = (a: { name: string }, b: { name: string }) =>
  a.name < b.name ? -1 : a.name > b.name ? 1 : 0;

/** The flyout's model from the gateway's answers and the own library's file ids. */
export function buildProductView(
  details: ProductDetailsDto,
  previews: ProductPreview[],
  libraryFileIds: string[],
  publishContentApi: string,
): ProductView {
  const files = details.files ?? [];
  const inLibrary = new Set(libraryFileIds);
  const groups = new Map<string, ProductFileGroup>();
  for (const file of files) {
    const id = file.fileType.id.toLowerCase();
    let group = groups.get(id);
    if (!group) {
      group = { id, name: file.fileType.name, files: [] };
      groups.set(id, group);
    }
    group.files.push(productFile(file, files, inLibrary));
  }
  for (const group of groups.values()) group.files.sort(byName);

  return {
    description: { value: details.description ?? null, expanded: false },
    previews,
    images: (details.images ?? []).map((image) => ({
      ...imageUrls(image.urlTemplate, publishContentApi),
      order: image.order,
    })),
    materials: [
      { name: 'material.main', value: details.materialMain?.name ?? null },
      { name: 'material.secondary', value: details.materialSecondary?.name ?? null },
    ],
    dimensions: [
      { name: 'dimensions.width', value: details.width ?? null, unit: 'unit.millimeter' },
      { name: 'dimensions.height', value: details.height ?? null, unit: 'unit.millimeter' },
      { name: 'dimensions.depth', value: details.depth ?? null, unit: 'unit.millimeter' },
      { name: 'dimensions.length', value: details.length ?? null, unit: 'unit.millimeter' },
      { name: 'dimensions.weight', value: details.weight ?? null, unit: 'unit.kilogram' },
    ],
    fileGroups: [...groups.values()],
  };
}

/** Whether a 3D preview archive exists, which families need to be added to a library. */
export function hasObjZipPreview(view: ProductView): boolean {
  return view.previews.some((p) => p.type?.toLowerCase() === 'objzip');
}

const TRAILING_OTHER_GROUPS = [
  MarketplaceFileTypes.autocad,
  MarketplaceFileTypes.archicad,
  MarketplaceFileTypes.sketchup,
] as string[];

/**
 * The Revit tab's groups (the Revit group first, the others by name) and the
 * other tab's groups (by name, AutoCAD, Archicad and SketchUp last in that
 * order). Type catalogs are never a group of their own.
 */
export function splitFileGroups(groups: ProductFileGroup[]): {
  revit: ProductFileGroup[];
  other: ProductFileGroup[];
} {
  const revit = groups
    .filter((g) => REVIT_GROUP_IDS.has(g.id))
    .sort((a, b) =>
      a.id === MarketplaceFileTypes.revit
        ? -1
        : b.id === MarketplaceFileTypes.revit
          ? 1
          : byName(a, b),
    );
  const rest = groups.filter(
    (g) => !REVIT_GROUP_IDS.has(g.id) && g.id !== MarketplaceFileTypes.revitTypeCatalog,
  );
  const other = [
    ...rest.filter((g) => !TRAILING_OTHER_GROUPS.includes(g.id)).sort(byName),
    ...TRAILING_OTHER_GROUPS.flatMap((id) => rest.filter((g) => g.id === id)),
  ];
  return { revit, other };
}
