import { ResolveFn } from '@angular/router';

// The category page's data, resolved before it opens.
export const categoryResolver: ResolveFn<string> = (route) => route.paramMap.get('category') ?? 'All';
export const recentUploadsResolver: ResolveFn<unknown> = () => null;
export const filesResolver: ResolveFn<unknown> = () => null;
