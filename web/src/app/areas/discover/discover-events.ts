import { TelemetryEvent } from '../../core/telemetry/telemetry-event';

export class DiscoverFiltersChangedEvent extends TelemetryEvent {
  constructor(
    readonly search_id: string,
    readonly full_text: string,
    readonly region: string | null,
    readonly filetypes: string[],
    readonly category_id: string | null,
    readonly subcategory_id: string | null,
    readonly manufactured_in: string[] = [],
    readonly sustainability_filters: string[] = [],
  ) {
    super('Discover_Filters_Changed');
  }
}

export class DiscoverSearchClearClickedEvent extends TelemetryEvent {
  constructor(readonly search_id: string) {
    super('Discover_Search_Clear_Clicked');
  }
}

export class DiscoverSearchCloseClickedEvent extends TelemetryEvent {
  constructor(readonly search_id: string) {
    super('Discover_Search_Close_Clicked');
  }
}

export class DiscoverSearchSuggestionsClickedEvent extends TelemetryEvent {
  constructor(
    readonly full_text: string,
    readonly category_id: string | null,
    readonly region: string | null,
    readonly product_id: string,
  ) {
    super('Discover_Search_Suggestions_Clicked');
  }
}

export class DiscoverProductTabSelectedEvent extends TelemetryEvent {
  constructor(
    readonly search_id: string,
    readonly product_id: string,
    readonly product_tab: string,
  ) {
    super('Discover_Product_Tab_Selected');
  }
}

export class DiscoverProductGalleryTabSelectedEvent extends TelemetryEvent {
  constructor(
    readonly search_id: string,
    readonly product_id: string,
    readonly gallery_tab: 'preview' | 'images',
  ) {
    super('Discover_Product_GalleryTab_Selected');
  }
}

export class DiscoverProductActiveImageChangedEvent extends TelemetryEvent {
  constructor(
    readonly search_id: string,
    readonly product_id: string,
    readonly image_index: number,
  ) {
    super('Discover_Product_ActiveImage_Changed');
  }
}

export class DiscoverFileDownloadClickedEvent extends TelemetryEvent {
  constructor(
    readonly product_id: string,
    readonly file_id: string,
    readonly search_id: string,
  ) {
    super('Discover_File_Download_Clicked');
  }
}

export class DiscoverFileOpenClickedEvent extends TelemetryEvent {
  constructor(
    readonly product_id: string,
    readonly file_id: string,
    readonly search_id: string,
  ) {
    super('Discover_File_Open_Clicked');
  }
}

export class DiscoverFilePlaceClickedEvent extends TelemetryEvent {
  constructor(
    readonly product_id: string,
    readonly file_id: string,
    readonly search_id: string,
    readonly has_type_catalog: boolean,
    readonly revit_instance_id: string,
  ) {
    super('Discover_File_Place_Clicked');
  }
}

export class DiscoverFamilyLoadClickedEvent extends TelemetryEvent {
  constructor(
    readonly product_id: string,
    readonly file_id: string,
    readonly search_id: string,
    readonly revit_instance_id: string,
    readonly selected_types: string[],
    readonly all_types_selected: boolean,
  ) {
    super('Discover_Family_Load_Clicked');
  }
}

export class DiscoverAddToLibraryClickedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly brand_id: string,
    readonly product_id: string,
    readonly publish_file_id: string,
    readonly file_type: string,
  ) {
    super('Discover_Add_To_Library_Clicked');
  }
}
