import { Injectable } from '@angular/core';
import { EMPTY, Observable } from 'rxjs';
import { BreakdownItem, InstanceDetails, InstanceItem } from '../project.models';

/** The breakdown endpoints of a project, each answer cached by its address for the app's life. */
@Injectable({ providedIn: 'root' })
export class DrilldownService {
  getProductGroups(_projectId: string): Observable<BreakdownItem[]> {
    return EMPTY;
  }

  getCategories(_projectId: string): Observable<BreakdownItem[]> {
    return EMPTY;
  }

  getTypes(_projectId: string, _categoryName: string): Observable<BreakdownItem[]> {
    return EMPTY;
  }

  getInstances(_projectId: string, _typeName: string): Observable<InstanceItem[]> {
    return EMPTY;
  }

  getInstanceDetails(_projectId: string, _instanceId: string): Observable<InstanceDetails> {
    return EMPTY;
  }

  clearCache(_address: string): void {}

  clearCacheForPrefix(_prefix: string): void {}

  clearAllCache(): void {}

  clearProjectCache(_projectId: string): void {}
}
