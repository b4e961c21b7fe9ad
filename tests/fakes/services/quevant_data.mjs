// What the fake second product (quevant.mjs) shows without being told: the
// breakdown a synced model gets, the products its elements are matched to,
// the pictures it serves itself, and the demo data set of the local run.
//
// Everything is built from small tables and the project's own figures, so
// the same project always gets the same breakdown, scaled to its import's
// total.

// ---- pictures ------------------------------------------------------------

const svg = (body, w = 160, h = 120) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">${body}</svg>\n`;

function building(sky, walls, accent) {
  const windows = [];
  for (let row = 0; row < 4; row++) {
    for (let col = 0; col < 3; col++) windows.push(`<rect x="${34 + col * 16}" y="${34 + row * 16}" width="9" height="10" fill="${accent}"/>`);
    for (let col = 0; col < 2; col++) windows.push(`<rect x="${98 + col * 16}" y="${66 + row * 11}" width="9" height="6" fill="${accent}"/>`);
  }
  return svg(
    `<rect width="160" height="120" fill="${sky}"/><circle cx="132" cy="22" r="10" fill="#FFF4C2"/>` +
      `<rect x="26" y="24" width="56" height="86" fill="${walls}"/><rect x="90" y="58" width="44" height="52" fill="${walls}" opacity="0.8"/>` +
      `${windows.join('')}<rect y="108" width="160" height="12" fill="#7FA36B"/>`,
  );
}

function material(background, shapes) {
  return svg(`<rect width="160" height="120" rx="10" fill="${background}"/>${shapes}`);
}

function logo(color, letters) {
  return svg(
    `<rect width="96" height="96" rx="18" fill="${color}"/>` +
      `<text x="48" y="60" font-family="sans-serif" font-size="34" font-weight="700" fill="#FFFFFF" text-anchor="middle">${letters}</text>`,
    96,
    96,
  );
}

const bricks = () => {
  const out = [];
  for (let row = 0; row < 6; row++) {
    for (let col = -1; col < 5; col++) out.push(`<rect x="${col * 36 + (row % 2) * 18 + 8}" y="${row * 18 + 6}" width="32" height="14" fill="#B5563A"/>`);
  }
  return out.join('');
};

/** Every picture the fake serves under /quevant-assets/, by file name. */
export const PICTURES = {
  'building-harbour.svg': building('#CFE8F7', '#5B7A99', '#DDEBF5'),
  'building-school.svg': building('#F7E7CF', '#B07A4F', '#FFF1DC'),
  'building-library.svg': building('#E3DDF3', '#6F6690', '#ECE8F8'),
  'product-concrete.svg': material('#D9D9D6', '<circle cx="40" cy="40" r="5" fill="#A7A7A2"/><circle cx="96" cy="30" r="7" fill="#B9B9B4"/><circle cx="120" cy="84" r="6" fill="#A7A7A2"/><circle cx="58" cy="88" r="8" fill="#BDBDB8"/>'),
  'product-steel.svg': material('#E6EBEF', '<path d="M40 28h80v12H88v40h32v12H40V80h32V40H40z" fill="#6C7A86"/>'),
  'product-brick.svg': material('#E9D2C6', bricks()),
  'product-timber.svg': material('#F2E3C8', '<rect x="20" y="26" width="120" height="18" rx="4" fill="#C58B4E"/><rect x="20" y="51" width="120" height="18" rx="4" fill="#B37A40"/><rect x="20" y="76" width="120" height="18" rx="4" fill="#C58B4E"/>'),
  'product-glass.svg': material('#DDF1F7', '<rect x="36" y="20" width="88" height="80" fill="#9FD3E6" stroke="#5E9DB3" stroke-width="4"/><path d="M52 84l40-52M72 88l36-46" stroke="#FFFFFF" stroke-width="5"/>'),
  'product-insulation.svg': material('#FBF1C9', '<path d="M16 40q18-16 32 0t32 0 32 0 32 0M16 64q18-16 32 0t32 0 32 0 32 0M16 88q18-16 32 0t32 0 32 0 32 0" stroke="#E0A730" stroke-width="8" fill="none"/>'),
  'product-gypsum.svg': material('#EEEEF2', '<rect x="28" y="24" width="104" height="72" fill="#FFFFFF" stroke="#B7B7C4" stroke-width="4"/><path d="M80 24v72" stroke="#B7B7C4" stroke-width="3"/>'),
  'brand-nordbeton.svg': logo('#4A5A6A', 'NB'),
  'brand-ferrum.svg': logo('#2F6F8F', 'FM'),
  'brand-tegelhus.svg': logo('#A3472C', 'TH'),
  'brand-skogwerk.svg': logo('#7A5A2E', 'SW'),
  'brand-klarglas.svg': logo('#3F8FA8', 'KG'),
  'source-quevant-generic.svg': logo('#3DC69D', 'QG'),
  'source-epd-north.svg': logo('#1985C7', 'EN'),
  'source-baudaten.svg': logo('#B33DC6', 'BD'),
};

// A one-page PDF: what the product documents point at.
export function documentPdf(title) {
  const text = String(title).replace(/[()\\]/g, '');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  const stream = `BT /F1 18 Tf 72 760 Td (${text}) Tj ET`;
  objects[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

// ---- carbon data sources ---------------------------------------------------

const SOURCES = {
  generic: { name: 'Quevant generic data', logo: 'source-quevant-generic.svg', generic: true, url: 'sources/quevant-generic' },
  north: { name: 'EPD North', logo: 'source-epd-north.svg', generic: false, url: 'sources/epd-north' },
  baudaten: { name: 'Baudaten EPD', logo: 'source-baudaten.svg', generic: false, url: 'sources/baudaten' },
};

// ---- materials and their products -------------------------------------------

// kg CO2e per unit of the element's quantity drives the split of a model's
// total; the product figures are per the product's declared unit.
const MATERIALS = {
  concrete: {
    group: 'Concrete', product: 'qp-concrete', picture: 'product-concrete.svg', brand: 'nordbeton', source: 'north',
    unit: 'm3', density: 2400, biogenic: 0, recycled: [0.04, 0.11],
    variants: [['Ready-mix concrete C30/37', 296], ['Ready-mix concrete C35/45', 331], ['Ready-mix concrete C40/50', 368]],
    breakdown: [['Cement', 0.14], ['Aggregates', 0.78], ['Water', 0.07], ['Admixtures', 0.01]],
  },
  steel: {
    group: 'Steel', product: 'qp-steel', picture: 'product-steel.svg', brand: 'ferrum', source: 'baudaten',
    unit: 'kg', density: 7850, biogenic: 0, recycled: [0.21, 0.63],
    variants: [['Hot-rolled structural steel S355', 1.13]],
    breakdown: [['Iron', 0.97], ['Manganese', 0.015], ['Other alloys', 0.015]],
  },
  brick: {
    group: 'Masonry', product: 'qp-brick', picture: 'product-brick.svg', brand: 'tegelhus', source: 'north',
    unit: 'm2', density: 1800, biogenic: 0, recycled: [0.02, 0],
    variants: [['Facing brick, red, 228 x 108 x 54 mm', 42.5]],
    breakdown: [['Clay', 0.92], ['Sand', 0.08]],
  },
  timber: {
    group: 'Timber', product: 'qp-timber', picture: 'product-timber.svg', brand: 'skogwerk', source: 'generic',
    unit: 'm3', density: 470, biogenic: -745, recycled: [0, 0],
    variants: [['Glued laminated timber GL28h', 152]],
    breakdown: [['Spruce', 0.96], ['Adhesive', 0.04]],
  },
  glass: {
    group: 'Glass', product: 'qp-glass', picture: 'product-glass.svg', brand: 'klarglas', source: 'baudaten',
    unit: 'm2', density: 2500, biogenic: 0, recycled: [0.12, 0.08],
    variants: [['Triple-glazed insulating unit 4-16-4-16-4', 78.4]],
    breakdown: [['Float glass', 0.9], ['Spacer and seal', 0.07], ['Argon', 0.03]],
  },
  insulation: {
    group: 'Insulation', product: 'qp-insulation', picture: 'product-insulation.svg', brand: 'nordbeton', source: 'generic',
    unit: 'm2', density: 30, biogenic: 0, recycled: [0.3, 0.05],
    variants: [['Mineral wool board 200 mm', 6.2]],
    breakdown: [['Stone wool', 0.96], ['Binder', 0.04]],
  },
  gypsum: {
    group: 'Gypsum', product: 'qp-gypsum', picture: 'product-gypsum.svg', brand: 'tegelhus', source: 'generic',
    unit: 'm2', density: 700, biogenic: 0, recycled: [0.1, 0.15],
    variants: [['Gypsum plasterboard 12.5 mm', 2.9]],
    breakdown: [['Gypsum', 0.94], ['Paper liner', 0.06]],
  },
};

// ---- the categories of a synced model --------------------------------------

// Category -> types: [family, type, unit of the element quantity, kg CO2e
// per unit, main material, second material of its build-up].
const CATEGORIES = [
  ['Walls', [
    ['Basic Wall', 'Exterior - Brick on CMU', 'm²', 118, 'brick', 'insulation'],
    ['Basic Wall', 'Interior - 138mm Partition', 'm²', 21, 'gypsum', 'steel'],
    ['Basic Wall', 'Foundation - 300mm Concrete', 'm²', 96, 'concrete', 'steel'],
  ]],
  ['Floors', [
    ['Floor', 'Concrete Slab 250mm', 'm²', 84, 'concrete', 'steel'],
    ['Floor', 'Timber Joist 220mm', 'm²', 26, 'timber', 'insulation'],
  ]],
  ['Structural Framing', [
    ['W Shapes', 'W310X39', 'm', 47, 'steel', 'gypsum'],
    ['Glulam Beam', 'GL28h 190x450', 'm', 13, 'timber', 'steel'],
  ]],
  ['Structural Columns', [
    ['Concrete-Rectangular-Column', '400 x 400mm', 'm³', 355, 'concrete', 'steel'],
    ['HSS-Hollow Structural Section', 'HSS152X152X9.5', 'm', 39, 'steel', 'gypsum'],
  ]],
  ['Roofs', [
    ['Basic Roof', 'Warm Roof - Concrete', 'm²', 71, 'concrete', 'insulation'],
    ['Basic Roof', 'Green Roof - Timber', 'm²', 34, 'timber', 'insulation'],
  ]],
  ['Windows', [
    ['Fixed', '1200 x 1500mm', 'pcs', 142, 'glass', 'timber'],
    ['Casement Dbl', '1400 x 1200mm', 'pcs', 128, 'glass', 'timber'],
  ]],
  ['Doors', [
    ['Single-Flush', '900 x 2100mm', 'pcs', 58, 'timber', 'steel'],
  ]],
  ['Curtain Panels', [
    ['System Panel', 'Glazed', 'm²', 92, 'glass', 'steel'],
  ]],
];

const FLOORS = ['Level 1', 'Level 2', 'Level 3', 'Roof'];
const round = (x, digits) => Math.round(x * 10 ** digits) / 10 ** digits;

const productName = (key, variant = 0) => MATERIALS[key].variants[variant][0];

// A matched product as an instance's details show it.
function matched(key, variant, carbon, quantity, asset) {
  const m = MATERIALS[key];
  return {
    id: m.product,
    name: productName(key, variant),
    imageUrl: asset(m.picture),
    dataSource: { name: SOURCES[m.source].name },
    carbon: round(carbon, 2),
    quantity,
  };
}

function sourcesOf(shares, total, asset) {
  return Object.entries(shares)
    .sort((a, b) => b[1] - a[1])
    .map(([key, carbon]) => ({
      name: SOURCES[key].name,
      logo: asset(SOURCES[key].logo),
      percentage: total > 0 ? round(carbon / total, 4) : 0,
      generic: SOURCES[key].generic,
    }));
}

/**
 * The breakdown of a synced model whose total is `carbon` kg CO2e on `gfa`
 * m²: eight categories with their types, instances named
 * "family:type:element", details for every instance (a product for every
 * second one, a system of two products for the others), product groups and
 * the data sources. `asset(name)` gives a picture's address.
 */
export function defaultBreakdown({ carbon, gfa, asset }) {
  const area = gfa > 0 ? gfa : 1;
  // Element quantities first, then every figure scaled to the total.
  let elementId = 310_000;
  const raw = [];
  CATEGORIES.forEach(([category, types], c) => {
    types.forEach(([family, type, unit, rate, main, second], t) => {
      const count = 3 + ((c * 3 + t * 2) % 4);
      for (let j = 0; j < count; j++) {
        elementId += 37 + c * 11 + j * 3;
        const amount = unit === 'pcs' ? 2 + ((j * 5 + c) % 6) : round(8 + ((j * 13 + t * 7 + c * 5) % 41) * 1.75, 2);
        raw.push({ category, family, type, unit, main, second, j, elementId, amount, carbon: amount * rate });
      }
    });
  });
  const scale = carbon / raw.reduce((sum, r) => sum + r.carbon, 0);

  const types = {};
  const instances = {};
  const details = {};
  const groupTotals = {};
  const categoryAgg = new Map();
  const typeAgg = new Map();
  const projectSources = {};

  for (const r of raw) {
    const value = round(r.carbon * scale, 2);
    const variant = MATERIALS[r.main].variants.length > 1 ? r.j % MATERIALS[r.main].variants.length : 0;
    const label = r.category === 'Walls' ? 'Wall' : r.category.replace(/s$/, '');
    const instance = {
      id: String(r.elementId),
      name: `${r.family}:${r.type}:${label} ${r.elementId}`,
      floor: FLOORS[(r.j + r.elementId) % FLOORS.length],
      carbon: value,
      carbonGFA: round(value / area, 4),
      amount: r.amount,
      unit: r.unit,
      variantIndex: variant,
    };
    (instances[r.type] ??= []).push(instance);

    const quantity = { amount: r.amount, unit: r.unit };
    // The main material carries 80 % of a system's carbon.
    const shares = r.j % 2 === 0 ? [[r.main, value]] : [[r.main, value * 0.8], [r.second, value * 0.2]];
    details[instance.id] =
      r.j % 2 === 0
        ? { type: 0, ...matched(r.main, variant, value, quantity, asset) }
        : {
            type: 1,
            name: `${r.type} build-up`,
            carbon: value,
            products: [
              matched(r.main, variant, value * 0.8, quantity, asset),
              matched(r.second, 0, value * 0.2, { amount: r.amount, unit: r.unit }, asset),
            ],
          };

    const keyOfType = `${r.category}\u0000${r.type}`;
    const t = typeAgg.get(keyOfType) ?? { category: r.category, name: r.type, carbon: 0, quantities: {}, sources: {} };
    const cat = categoryAgg.get(r.category) ?? { carbon: 0, quantities: {}, sources: {} };
    for (const agg of [t, cat]) {
      agg.carbon += value;
      agg.quantities[r.unit] = (agg.quantities[r.unit] ?? 0) + r.amount;
    }
    for (const [key, part] of shares) {
      const source = MATERIALS[key].source;
      for (const agg of [t.sources, cat.sources, projectSources]) agg[source] = (agg[source] ?? 0) + part;
      groupTotals[key] = (groupTotals[key] ?? 0) + part;
    }
    typeAgg.set(keyOfType, t);
    categoryAgg.set(r.category, cat);
  }

  const item = (name, agg) => ({
    name,
    carbon: round(agg.carbon, 2),
    carbonGFA: round(agg.carbon / area, 4),
    quantities: Object.entries(agg.quantities).map(([unit, amount]) => ({ amount: round(amount, 2), unit })),
    dataSources: sourcesOf(agg.sources, agg.carbon, asset),
  });

  for (const t of typeAgg.values()) (types[t.category] ??= []).push(item(t.name, t));
  const categories = [...categoryAgg].map(([name, agg]) => item(name, agg));
  // Product groups carry one amount: the material's mass.
  const groups = Object.entries(groupTotals).map(([key, part]) => {
    const m = MATERIALS[key];
    const perKg = m.variants[0][1] / (m.unit === 'kg' ? 1 : m.unit === 'm3' ? m.density : m.density * 0.1);
    return {
      name: m.group,
      carbon: round(part, 2),
      carbonGFA: round(part / area, 4),
      amount: round(part / perKg, 0),
      unit: 'kg',
      dataSources: sourcesOf({ [m.source]: part }, part, asset),
    };
  });
  return {
    breakdown: { groups, categories, types, instances, details },
    dataSources: sourcesOf(projectSources, carbon, asset),
  };
}

// A product record with every section the product panel shows.
function productRecord(key, variant, asset, page) {
  const m = MATERIALS[key];
  const [name, fossil] = m.variants[variant];
  const source = SOURCES[m.source];
  const brand = m.brand[0].toUpperCase() + m.brand.slice(1);
  return {
    name,
    image: asset(m.picture),
    brandLogo: asset(`brand-${m.brand}.svg`),
    unit: m.unit,
    climateImpact: { fossil, landUse: round(fossil * 0.012, 3), biogenic: m.biogenic },
    datasource: { name: source.name, url: page(source.url), image: asset(source.logo) },
    material: {
      breakdown: m.breakdown.map(([part, percentage]) => ({ name: part, percentage })),
      recycled: { preConsumer: m.recycled[0], postConsumer: m.recycled[1] },
    },
    description: `${name} by ${brand}. Figures from the product's environmental declaration, modules A1-A3.`,
    technical: [
      { name: 'Density', value: m.density, unit: 'kg/m³', type: 'number' },
      { name: 'Reaction to fire', value: key === 'timber' ? 'D-s2,d0' : 'A1', unit: null, type: 'string' },
      { name: 'Reference service life', value: 60, unit: 'years', type: 'number' },
      { name: 'Certifications', value: ['CE marked', 'EPD verified'], unit: null, type: 'array' },
    ],
    dimensions: [
      { name: 'Declared unit', value: 1, unit: m.unit, type: 'number' },
      { name: 'Thickness', value: key === 'gypsum' ? 12.5 : 0, unit: 'mm', type: 'number' },
    ],
    documents: [
      { name: `${name} - EPD.pdf`, url: asset(`documents/${m.product}-${variant}.pdf`) },
      { name: `${name} - data sheet.pdf`, url: asset(`documents/${m.product}-${variant}-sheet.pdf`) },
    ],
    identifiers: [
      { name: 'EPD number', value: `EPD-${m.product.toUpperCase()}-${2024 + variant}` },
      { name: 'GTIN', value: `0${7350000000000 + variant * 1000 + Object.keys(MATERIALS).indexOf(key)}` },
    ],
  };
}

/** Every product the default breakdown refers to, variants where the material has them. */
export function defaultProducts(asset, page) {
  const out = {};
  for (const [key, m] of Object.entries(MATERIALS)) {
    out[m.product] =
      m.variants.length > 1
        ? { variants: m.variants.map((_, v) => productRecord(key, v, asset, page)) }
        : productRecord(key, 0, asset, page);
  }
  return out;
}

// ---- the demo data set of the local run -----------------------------------

const ago = (ms) => new Date(Date.now() - ms).toISOString();
const HOUR = 3_600_000;
const DAY = 24 * HOUR;

/**
 * Four projects: a private one synced with a full breakdown and a history
 * of syncs, a team project whose first import is running, a team project
 * whose last import failed, and a team project never synced. `imports`
 * are newest first; `synced` names the import whose figures the breakdown
 * follows.
 */
export function demoProjects(asset) {
  const harbourImports = [
    { id: 'demo-harbour-4', status: 'DONE', originalFilename: 'Harbour Offices.rvt', viewName: '{3D} Full model', createdAt: ago(2 * HOUR + 300_000), updatedAt: ago(2 * HOUR), carbon: 1_987_500, carbonGFA: 397.5, mappedObjects: 1184, unmappedObjects: 63 },
    { id: 'demo-harbour-3', status: 'ERROR', originalFilename: 'Harbour Offices.rvt', viewName: '{3D} Full model', createdAt: ago(3 * DAY), updatedAt: ago(3 * DAY - 600_000), carbon: null, carbonGFA: null, mappedObjects: null, unmappedObjects: null },
    { id: 'demo-harbour-2', status: 'DONE', originalFilename: 'Harbour Offices.rvt', viewName: '{3D} Structure', createdAt: ago(9 * DAY), updatedAt: ago(9 * DAY - 900_000), carbon: 2_240_000, carbonGFA: 448, mappedObjects: 1032, unmappedObjects: 171 },
    { id: 'demo-harbour-1', status: 'DONE', originalFilename: 'Harbour Offices v1.rvt', viewName: '{3D}', createdAt: ago(21 * DAY), updatedAt: ago(21 * DAY - 900_000), carbon: 2_615_000, carbonGFA: 523, mappedObjects: 866, unmappedObjects: 240 },
  ];
  const schoolImport = { id: 'demo-school-1', status: 'PROJECT_IMPORT', originalFilename: 'Birchwood School.rvt', viewName: '{3D} Coordination', createdAt: ago(4 * 60_000), updatedAt: ago(60_000), carbon: null, carbonGFA: null, mappedObjects: null, unmappedObjects: null };
  const libraryImport = { id: 'demo-library-1', status: 'ERROR', originalFilename: 'Library Extension.rvt', viewName: '{3D} Export', createdAt: ago(DAY + 2 * HOUR), updatedAt: ago(DAY + HOUR), carbon: null, carbonGFA: null, mappedObjects: null, unmappedObjects: null };
  const [latest] = harbourImports;
  const base = {
    activeImports: [], lastImportedStatus: null, lastImportedFileName: null, lastImportedViewName: null, budget: null,
    totalCarbon: 0, totalCarbonGFA: 0, hasRevitData: false, includeBiogenic: false, conservativeValue: false,
    dataSources: [], mappedObjects: 0, unmappedObjects: 0, location: null, imageUrl: null, team: null,
  };
  return [
    {
      record: {
        ...base,
        id: 'p-demo-harbour', name: 'Harbour Offices', edited: latest.updatedAt,
        location: { streetAddress: 'Kajgatan 12', city: 'Göteborg', country: 'Sweden' },
        imageUrl: asset('building-harbour.svg'),
        lastImportedStatus: 'DONE', lastImportedFileName: latest.originalFilename, lastImportedViewName: latest.viewName,
        gfa: 5000, budget: 2_250_000, totalCarbon: latest.carbon, totalCarbonGFA: latest.carbonGFA,
        hasRevitData: true, includeBiogenic: false, conservativeValue: true,
        mappedObjects: latest.mappedObjects, unmappedObjects: latest.unmappedObjects,
      },
      imports: harbourImports,
      synced: latest,
    },
    {
      record: {
        ...base,
        id: 'p-demo-school', name: 'Birchwood School', edited: ago(5 * HOUR), team: 'Studio North',
        location: { streetAddress: null, city: 'Trondheim', country: 'Norway' },
        imageUrl: asset('building-school.svg'), gfa: 3200, activeImports: [schoolImport],
      },
      imports: [schoolImport],
    },
    {
      record: {
        ...base,
        id: 'p-demo-library', name: 'City Library Extension', edited: libraryImport.updatedAt, team: 'Atelier Sud',
        location: { streetAddress: '4 Rue des Archives', city: 'Lyon', country: 'France' },
        imageUrl: asset('building-library.svg'), gfa: 1850, budget: 740_000,
        lastImportedStatus: 'ERROR', lastImportedFileName: libraryImport.originalFilename, lastImportedViewName: libraryImport.viewName,
      },
      imports: [libraryImport],
    },
    {
      record: {
        ...base,
        id: 'p-demo-riverside', name: 'Riverside Housing', edited: ago(12 * DAY), team: 'Atelier Sud',
        location: { streetAddress: null, city: 'Lyon', country: 'France' }, gfa: 7400,
      },
      imports: [],
    },
  ];
}
