import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable, map } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import { HttpErrorToastService } from '../../../core/http/http-error-toast.service';
import { quevantUrl } from '../project-api.service';
import { BreakdownItem, InstanceDetails, InstanceItem } from '../project.models';
import { CachedGet } from './cached-get';
import { finite, rankItems } from './figures';

const id = encodeURIComponent;

/** The objects of an answer that should be a list; anything else reads as empty. */
function records(answer: unknown): Record<string, unknown>[] {
  return Array.isArray(answer)
    ? answer.filter((r): r is Record<string, unknown> => typeof r === 'object' && r !== null)
    : [];
}

const text = (v: unknown): string => (v == null ? '' : String(v));
const list = (v: unknown): [] => (Array.isArray(v) ? (v as []) : []);

/** Categories and types are known by their name. */
function named(record: Record<string, unknown>): BreakdownItem {
  return {
    ...(record as unknown as BreakdownItem),
    id: text(record['name']),
    name: text(record['name']),
    quantities: list(record['quantities']),
    dataSources: list(record['dataSources']),
  };
}

/** A product group carries one amount and unit; the pages read a list of quantities. */
function group(record: Record<string, unknown>): BreakdownItem {
  const { amount, unit, ...rest } = record;
  return {
    ...(rest as unknown as BreakdownItem),
    id: text(record['id'] ?? record['name']),
    name: text(record['name']),
    quantities: [{ amount: finite(amount), unit: text(unit) }],
    dataSources: list(record['dataSources']),
  };
}

/** Elements arrive as "family:type:element"; the table shows the element's own name. */
function instance(record: Record<string, unknown>): InstanceItem {
  const name = text(record['name']);
  return {
    ...(record as unknown as InstanceItem),
    id: text(record['id']),
    name: name.slice(name.lastIndexOf(':') + 1),
  };
}

/**
 * The breakdown endpoints of a project. Every answer is cached by its full
 * address for the app's life (until cleared) and transformed afresh for each
 * caller, so callers may change what they get. Failures show the error
 * toast and reach the caller.
 */
@Injectable({ providedIn: 'root' })
export class DrilldownService {
  private readonly config = inject(AppConfigService);
  private readonly cache = new CachedGet(inject(HttpClient), inject(HttpErrorToastService));

  private url(path: string): string {
    return quevantUrl(this.config, path);
  }

  /** The raw answer for an address, from the cache when there is one. */
  getDataWithCache<T = unknown>(address: string): Observable<T> {
    return this.cache.get<T>(address);
  }

  /** Sorted and coloured by carbon per m², each with its amount as a quantity. */
  getProductGroups(projectId: string): Observable<BreakdownItem[]> {
    return this.getDataWithCache(this.url(`/project/${id(projectId)}/group`)).pipe(
      map((answer) => rankItems(records(answer).map(group), true)),
    );
  }

  /** Sorted and coloured by carbon per m². */
  getCategories(projectId: string): Observable<BreakdownItem[]> {
    return this.getDataWithCache(this.url(`/project/${id(projectId)}/categories`)).pipe(
      map((answer) => rankItems(records(answer).map(named), true)),
    );
  }

  /** Sorted by carbon per m²; uncoloured, as they take their category's colour. */
  getTypes(projectId: string, categoryName: string): Observable<BreakdownItem[]> {
    const query = `?categoryName=${id(categoryName)}`;
    return this.getDataWithCache(this.url(`/project/${id(projectId)}/types${query}`)).pipe(
      map((answer) => rankItems(records(answer).map(named), false)),
    );
  }

  /** Highest carbon per m² first. */
  getInstances(projectId: string, typeName: string): Observable<InstanceItem[]> {
    const query = `?typeName=${id(typeName)}`;
    return this.getDataWithCache(this.url(`/project/${id(projectId)}/instances${query}`)).pipe(
      map((answer) =>
        records(answer)
          .map(instance)
          .sort((a, b) => finite(b.carbonGFA) - finite(a.carbonGFA)),
      ),
    );
  }

  /** As sent: one matched product (type 0) or a system of them (type 1). */
  getInstanceDetails(projectId: string, instanceId: string): Observable<InstanceDetails> {
    return this.getDataWithCache<InstanceDetails>(
      this.url(`/project/${id(projectId)}/instances/${id(instanceId)}`),
    );
  }

  clearCache(address: string): void {
    this.cache.clear(address);
  }

  clearCacheForPrefix(prefix: string): void {
    this.cache.clearPrefix(prefix);
  }

  clearAllCache(): void {
    this.cache.clearAll();
  }

  /** Every address of one project; the trailing "/" keeps project "p-1" from clearing "p-10". */
  clearProjectCache(projectId: string): void {
    this.cache.clearPrefix(this.url(`/project/${id(projectId)}/`));
  }
}
