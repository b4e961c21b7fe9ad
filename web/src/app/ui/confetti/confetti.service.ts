import { DOCUMENT, Injectable, inject } from '@angular/core';

/** Particles per burst. */
const PARTICLE_COUNT = 100;
const GRAVITY = 10;
const PARTICLE_SIZE = 1;
/** Largest starting speed, in canvas units per frame. */
const EXPLOSION_POWER = 25;
/** The canvas has twice the window's pixels, for crisp edges on dense screens. */
const SCALE = 2;

interface Particle {
  x: number;
  y: number;
  width: number;
  height: number;
  hue: number;
  vx: number;
  vy: number;
  /** Degrees. */
  rotation: number;
  /** Degrees per frame. */
  spin: number;
}

const between = (min: number, max: number) => min + Math.random() * (max - min);

/**
 * Bursts of confetti over the page. Speeds and spin are in canvas units (or
 * degrees) per frame; only the pull of gravity and the sideways flutter are
 * scaled by the frame's time step, as a rain of paper rather than a fall in
 * vacuum. The canvas exists only while particles are in flight.
 */
@Injectable({ providedIn: 'root' })
export class ConfettiService {
  private readonly document = inject(DOCUMENT);

  private canvas: HTMLCanvasElement | null = null;
  private particles: Particle[] = [];
  private frame: number | null = null;
  private lastTime = 0;
  private readonly onResize = () => this.fitCanvas();

  /** Fires from the centre of `element`. */
  fireFromElement(element: Element): void {
    const rect = element.getBoundingClientRect();
    this.fire(rect.left + rect.width / 2, rect.top + rect.height / 2);
  }

  /** Fires from the point (`x`, `y`) of the window, in CSS pixels. */
  fire(x: number, y: number): void {
    this.ensureCanvas();
    for (let i = 0; i < PARTICLE_COUNT; i++) {
      this.particles.push(this.particle(x * SCALE, y * SCALE));
    }
    if (this.frame === null) {
      this.lastTime = performance.now();
      this.frame = requestAnimationFrame((t) => this.tick(t));
    }
  }

  private particle(x: number, y: number): Particle {
    const width = between(4, 20) * PARTICLE_SIZE;
    const height = between(4, 8) * PARTICLE_SIZE;
    const direction = Math.random() * 2 * Math.PI;
    const speed = Math.random() * EXPLOSION_POWER;
    return {
      x: x - width / 2,
      y: y - height / 2,
      width,
      height,
      hue: Math.random() * 360,
      vx: Math.cos(direction) * speed,
      vy: Math.sin(direction) * speed,
      rotation: Math.random() * 360,
      spin: between(-5, 5),
    };
  }

  private ensureCanvas(): void {
    if (this.canvas) {
      return;
    }
    const canvas = this.document.createElement('canvas');
    Object.assign(canvas.style, {
      position: 'fixed',
      top: '0',
      left: '0',
      width: '100%',
      height: '100%',
      pointerEvents: 'none',
      zIndex: '100',
    });
    this.canvas = canvas;
    this.fitCanvas();
    this.document.body.appendChild(canvas);
    window.addEventListener('resize', this.onResize);
  }

  private fitCanvas(): void {
    if (this.canvas) {
      this.canvas.width = window.innerWidth * SCALE;
      this.canvas.height = window.innerHeight * SCALE;
    }
  }

  private tick(now: number): void {
    const step = Math.max(0, now - this.lastTime) / 1000;
    this.lastTime = now;
    const canvas = this.canvas!;
    const bottom = canvas.height;

    for (const p of this.particles) {
      p.vy += GRAVITY * (p.height / 10) * step;
      p.vx += 25 * (Math.random() - 0.5) * step;
      p.vy *= 0.98;
      p.vx *= 0.98;
      p.x += p.vx;
      p.y += p.vy;
      p.rotation += p.spin;
    }
    // A particle is gone once it has fallen well clear of the window's bottom.
    this.particles = this.particles.filter((p) => p.y <= bottom + 2 * p.width);

    if (this.particles.length === 0) {
      this.stop();
      return;
    }
    this.draw(canvas);
    this.frame = requestAnimationFrame((t) => this.tick(t));
  }

  private draw(canvas: HTMLCanvasElement): void {
    const ctx = canvas.getContext('2d');
    if (!ctx) {
      return;
    }
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    for (const p of this.particles) {
      ctx.save();
      ctx.translate(p.x + p.width / 2, p.y + p.height / 2);
      ctx.rotate((p.rotation * Math.PI) / 180);
      ctx.fillStyle = `hsla(${p.hue}, 90%, 65%, 1)`;
      ctx.fillRect(-p.width / 2, -p.height / 2, p.width, p.height);
      ctx.restore();
    }
  }

  private stop(): void {
    this.frame = null;
    window.removeEventListener('resize', this.onResize);
    this.canvas?.remove();
    this.canvas = null;
  }
}
