import {
  AmbientLight,
  Box3,
  Color,
  DirectionalLight,
  Group,
  Mesh,
  PCFShadowMap,
  PerspectiveCamera,
  Scene,
  Sphere,
  Vector3,
  WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { mergeVertices, toCreasedNormals } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import {
  ModelViewer,
  ModelViewerFactory,
  ModelViewerOptions,
  UpAxis,
  shadowMapSize,
} from './model-viewer-api';
import { disposeObject, readZipModel } from './zip-model';

/** The light that casts the model's shadow; placing it again replaces it. */
export const SHADOW_LIGHT_NAME = 'CustomLight#1';

const CREASE_ANGLE = Math.PI / 4;
const MERGE_TOLERANCE = 0.0001;

const UP: Record<UpAxis, Vector3> = {
  X: new Vector3(1, 0, 0),
  Y: new Vector3(0, 1, 0),
  Z: new Vector3(0, 0, 1),
};
/** Where the camera looks from: in front, to the right and above, per up axis. */
const VIEW_FROM: Record<UpAxis, Vector3> = {
  X: new Vector3(0.8, 1, 1.2).normalize(),
  Y: new Vector3(1, 0.8, 1.2).normalize(),
  Z: new Vector3(1, -1.2, 0.8).normalize(),
};

/**
 * A small model viewer: one scene, a perspective camera the user turns with
 * the mouse (orbit controls), soft base lighting and a shadow light. It draws
 * on demand (after a change or a camera move), never in a loop.
 */
export class ThreeModelViewer implements ModelViewer {
  readonly scene = new Scene();
  readonly camera = new PerspectiveCamera(45, 1, 0.1, 1000);
  readonly renderer: WebGLRenderer;
  controls: OrbitControls;
  private model: Group | null = null;
  private disposed = false;
  /** Bumped by every load and clear: a slower, older load drops its model. */
  private generation = 0;
  private readonly lostCallbacks: (() => void)[] = [];
  private readonly onLost = () => this.lostCallbacks.forEach((cb) => cb());
  private readonly onRestored = () => this.render();

  constructor(
    private readonly element: HTMLElement,
    options: ModelViewerOptions,
  ) {
    // Throws when the page can get no WebGL context at all.
    this.renderer = new WebGLRenderer({ antialias: true, alpha: true });
    const { r, g, b, a } = options.background;
    this.renderer.setClearColor(new Color(r / 255, g / 255, b / 255), a);
    this.renderer.setPixelRatio(window.devicePixelRatio);
    this.renderer.shadowMap.enabled = true;
    this.renderer.shadowMap.type = PCFShadowMap;
    const canvas = this.renderer.domElement;
    canvas.style.display = 'block';
    canvas.addEventListener('webglcontextlost', this.onLost);
    canvas.addEventListener('webglcontextrestored', this.onRestored);
    element.appendChild(canvas);

    this.scene.add(new AmbientLight(0xffffff, 1.2));
    // A light that moves with the camera, so the side in view is always lit.
    const headlight = new DirectionalLight(0xffffff, 1.6);
    headlight.position.set(0, 0, 1);
    headlight.target.position.set(0, 0, -1);
    this.camera.add(headlight, headlight.target);
    this.scene.add(this.camera);
    this.camera.position.set(0, 0, 10);
    this.controls = this.makeControls();
    this.resize();
  }

  get contextLost(): boolean {
    return this.renderer.getContext().isContextLost();
  }

  onContextLost(callback: () => void): void {
    this.lostCallbacks.push(callback);
  }

  async loadZip(file: File): Promise<void> {
    const generation = ++this.generation;
    const model = await readZipModel(file);
    if (this.disposed || generation !== this.generation) {
      disposeObject(model);
      throw new Error('The model was replaced or the viewer closed while it loaded');
    }
    this.clear();
    model.traverse((child) => {
      if ((child as Mesh).isMesh) {
        child.castShadow = true;
        child.receiveShadow = true;
      }
    });
    this.model = model;
    this.scene.add(model);
  }

  clear(): void {
    this.generation++;
    if (this.model) {
      this.model.removeFromParent();
      disposeObject(this.model);
      this.model = null;
      this.render();
    }
  }

  resize(): void {
    const width = this.element.clientWidth;
    const height = this.element.clientHeight;
    if (width === 0 || height === 0) {
      return; // hidden: keep the last size rather than a zero-sized drawing
    }
    this.renderer.setSize(width, height);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.render();
  }

  smoothMeshes(): void {
    for (const group of this.scene.children.filter((c) => (c as Group).isGroup)) {
      group.traverse((child) => {
        const mesh = child as Mesh;
        if (!mesh.isMesh || !mesh.geometry.getAttribute('position')) {
          return;
        }
        const original = mesh.geometry;
        const creased = toCreasedNormals(original, CREASE_ANGLE);
        const merged = mergeVertices(creased, MERGE_TOLERANCE);
        merged.computeVertexNormals();
        mesh.geometry = merged;
        original.dispose();
        creased.dispose();
      });
    }
  }

  setUpVector(axis: UpAxis): void {
    this.camera.up.copy(UP[axis]);
    // The controls take the up direction when they are made.
    this.controls.dispose();
    this.controls = this.makeControls();

    const sphere = new Sphere(new Vector3(), 1);
    if (this.model) {
      const box = new Box3().setFromObject(this.model);
      if (!box.isEmpty()) {
        box.getBoundingSphere(sphere);
        sphere.radius = Math.max(sphere.radius, 1e-3);
      }
    }
    const vertical = (this.camera.fov * Math.PI) / 180;
    const horizontal = 2 * Math.atan(Math.tan(vertical / 2) * this.camera.aspect);
    const distance = (sphere.radius / Math.sin(Math.min(vertical, horizontal) / 2)) * 1.05;
    this.camera.near = distance / 100;
    this.camera.far = distance * 100;
    this.camera.position.copy(sphere.center).addScaledVector(VIEW_FROM[axis], distance);
    this.camera.updateProjectionMatrix();
    this.controls.target.copy(sphere.center);
    this.controls.update();
  }

  placeShadowLight(): void {
    const previous = this.scene.getObjectByName(SHADOW_LIGHT_NAME) as DirectionalLight | undefined;
    if (previous) {
      previous.removeFromParent();
      previous.dispose();
    }
    const light = new DirectionalLight(0xffffe6, 0.5);
    light.name = SHADOW_LIGHT_NAME;
    light.position.set(500, 500, 500);
    light.castShadow = true;
    const camera = light.shadow.camera;
    camera.near = 1;
    camera.far = 2000;
    camera.left = -300;
    camera.right = 300;
    camera.top = 300;
    camera.bottom = -152;
    camera.updateProjectionMatrix();
    const size = shadowMapSize(this.renderer.capabilities.maxTextureSize, this.rendererName());
    light.shadow.mapSize.set(size, size);
    this.scene.add(light);
  }

  render(): void {
    if (!this.disposed && !this.contextLost) {
      this.renderer.render(this.scene, this.camera);
    }
  }

  dispose(): void {
    if (this.disposed) {
      return;
    }
    this.clear();
    this.disposed = true;
    const canvas = this.renderer.domElement;
    canvas.removeEventListener('webglcontextlost', this.onLost);
    canvas.removeEventListener('webglcontextrestored', this.onRestored);
    this.controls.dispose();
    this.scene.traverse((child) => (child as DirectionalLight).shadow?.dispose());
    this.renderer.dispose();
    // Hand the context back now: pages get only a few at a time.
    this.renderer.forceContextLoss();
    canvas.remove();
  }

  private makeControls(): OrbitControls {
    const controls = new OrbitControls(this.camera, this.renderer.domElement);
    controls.addEventListener('change', () => this.render());
    return controls;
  }

  private rendererName(): string {
    const gl = this.renderer.getContext();
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? '');
  }
}

export const createThreeModelViewer: ModelViewerFactory = async (element, options) =>
  new ThreeModelViewer(element, options);
