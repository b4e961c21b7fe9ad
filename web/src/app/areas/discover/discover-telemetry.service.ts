import { Injectable, inject, signal } from '@angular/core';
import { LocalStoreService } from '../../core/storage/local-store.service';
import { TelemetryService } from '../../core/telemetry/telemetry.service';
import { uuidV4 } from '../../core/uuid';
import {
  DiscoverFiltersChangedEvent,
  DiscoverSearchClearClickedEvent,
  DiscoverSearchCloseClickedEvent,
  DiscoverSearchSuggestionsClickedEvent,
} from './discover-events';
import { DiscoverSearchState } from './discover.models';

/**
 * The search id of the current Discover visit and the search bar's events.
 * One per visit of the area: a new visit starts with a new id.
 */
@Injectable()
export class DiscoverTelemetryService {
  private readonly telemetry = inject(TelemetryService);
  private readonly store = inject(LocalStoreService);

  private readonly _searchId = signal(uuidV4());
  readonly searchId = this._searchId.asReadonly();

  updateSearchId(): void {
    this._searchId.set(uuidV4());
  }

  filtersChanged(state: DiscoverSearchState): void {
    this.telemetry.send(
      new DiscoverFiltersChangedEvent(
        this.searchId(),
        state.searchTerm,
        this.store.projectLocation(),
        [...state.fileTypes],
        state.category?.code ?? null,
        state.subCategory,
      ),
    );
  }

  searchClearClicked(): void {
    this.telemetry.send(new DiscoverSearchClearClickedEvent(this.searchId()));
  }

  searchCloseClicked(): void {
    this.telemetry.send(new DiscoverSearchCloseClickedEvent(this.searchId()));
  }

  suggestionClicked(state: DiscoverSearchState, productId: string): void {
    this.telemetry.send(
      new DiscoverSearchSuggestionsClickedEvent(
        state.searchTerm,
        state.category?.code ?? null,
        this.store.projectLocation(),
        productId,
      ),
    );
  }
}
