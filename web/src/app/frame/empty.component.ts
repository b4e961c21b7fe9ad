import { Component } from '@angular/core';

/** Stands on the area's empty path while the start-page guard redirects. */
@Component({ selector: 'app-empty', template: '' })
export class EmptyComponent {}
