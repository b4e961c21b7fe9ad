import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideTranslateService } from '@ngx-translate/core';
import { Product } from '../discover.models';
import { ProductTelemetryService } from '../product-telemetry.service';
import { ProductImage } from '../product-view';
import { IMAGE_LOAD_FAILED, ProductGalleryComponent } from './product-gallery.component';

const image = (url: string): ProductImage => ({ url, url_template: url, order: 0 });

@Component({
  imports: [ProductGalleryComponent],
  template: `<app-product-gallery [product]="product()" [images]="images" />`,
})
class Host {
  readonly product = signal<Product>({
    id: 'p1',
    name: 'Door',
    permalink: 'door',
    brand: { id: 'b', name: 'Nord', permalink: 'nord' },
    hasPreview: false,
  });
  readonly images = [image('https://img/a.png'), image('https://img/b.png')];
}

describe('app-product-gallery', () => {
  it('shows the failed-picture image in place of a picture that does not load, and only there', () => {
    const changed: number[] = [];
    TestBed.configureTestingModule({
      providers: [
        provideTranslateService(),
        {
          provide: ProductTelemetryService,
          useValue: { activeImageChanged: (_: string, i: number) => changed.push(i) },
        },
      ],
    });
    const fixture = TestBed.createComponent(Host);
    fixture.detectChanges();
    const el = fixture.nativeElement as HTMLElement;
    const shown = () => el.querySelector<HTMLImageElement>('.pictures img')!.getAttribute('src');

    el.querySelector('.pictures img')!.dispatchEvent(new Event('error'));
    fixture.detectChanges();
    expect(shown()).toBe(IMAGE_LOAD_FAILED);
    expect(IMAGE_LOAD_FAILED).toBe('assets/visual/image-load-failed.svg');

    el.querySelector<HTMLButtonElement>('[data-test="next-image"]')!.click();
    fixture.detectChanges();
    expect(shown()).toBe('https://img/b.png');
    el.querySelector<HTMLButtonElement>('[data-test="next-image"]')!.click();
    fixture.detectChanges();
    expect(shown()).toBe(IMAGE_LOAD_FAILED);
    expect(changed).toEqual([1, 0]);
  });
});
