/** One marketplace category of the Discover start page. */
export interface DiscoverCategory {
  code: string;
  name: string;
}

/** The marketplace's top-level categories, in code order. */
export const DiscoverCategories: readonly DiscoverCategory[] = [
  { code: 'building-materials', name: 'Building Materials' },
  { code: 'construction', name: 'Construction' },
  { code: 'doors', name: 'Doors' },
  { code: 'electrical', name: 'Electrical' },
  { code: 'electronics', name: 'Electronics' },
  { code: 'engineering', name: 'Engineering & Infrastructure' },
  { code: 'fabrics', name: 'Fabrics' },
  { code: 'fire-products', name: 'Fire Products' },
  { code: 'flooring', name: 'Flooring' },
  { code: 'furniture', name: 'Furniture' },
  { code: 'hvac', name: 'HVAC' },
  { code: 'kitchen', name: 'Kitchen' },
  { code: 'landscaping', name: 'Landscaping' },
  { code: 'lighting', name: 'Lighting' },
  { code: 'loading-equipment', name: 'Loading Equipment' },
  { code: 'medical', name: 'Medical' },
  { code: 'plumbing', name: 'Plumbing' },
  { code: 'sanitary', name: 'Sanitary' },
  { code: 'signage', name: 'Signage' },
  { code: 'software', name: 'Software' },
  { code: 'sports-recreation', name: 'Sports & Recreation' },
  { code: 'walls', name: 'Walls' },
  { code: 'windows', name: 'Windows' },
];

/** The same table by code. */
export const DiscoverCategoriesByCode: ReadonlyMap<string, DiscoverCategory> = new Map(
  DiscoverCategories.map((c) => [c.code, c]),
);

/** Marketplace file-type ids; compared in lower case. */
export const MarketplaceFileTypes = {
  revit: '85ea1736-77c4-4c22-88e9-fb83788fc64a',
  revitTypeCatalog: 'f9498335-b378-4f1d-95c6-fb0bf33f40db',
  revitInstaller: '7ec5d6f5-2de9-47a4-8b45-f02ad511582b',
  revitSharedParameters: '03552643-23b0-45f4-8dc3-79650f688916',
  revitLookupTable: 'aa7bfe4c-8cc3-489a-ac79-52745acbd1ff',
  materialsAndTextures: '8edcff92-69ff-4ed1-a73e-5d2ae39eecd1',
  archicad: 'cd59758a-6f6b-4634-9966-7c2c70b3520b',
  autocad: 'ab037b43-c468-41a9-8380-757e4d3ff607',
  sketchup: 'c6b9eebe-6263-4535-8d58-554b4e19a3a8',
} as const;

/** File groups shown on the product's Revit tab. */
export const REVIT_GROUP_IDS: ReadonlySet<string> = new Set([
  MarketplaceFileTypes.revit,
  MarketplaceFileTypes.materialsAndTextures,
  MarketplaceFileTypes.revitInstaller,
  MarketplaceFileTypes.revitLookupTable,
  MarketplaceFileTypes.revitSharedParameters,
]);
