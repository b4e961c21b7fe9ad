// Test page for the 3D preview: the real ViewerService, HttpClient and
// NativeHttpBackend (so the archive travels through the scripted host's
// HTTP channel), in a bare Angular environment. Bundled by
// e2e/lib/viewer-harness.mjs; never part of the application.
import "@angular/compiler";
import { HttpBackend, provideHttpClient, withNoXsrfProtection } from "@angular/common/http";
import { provideZonelessChangeDetection } from "@angular/core";
import { createApplication } from "@angular/platform-browser";
import { provideRouter } from "@angular/router";
import type { Mesh, MeshPhongMaterial, DirectionalLight } from "three";
import { NativeHttpBackend } from "../../web/src/app/core/http/native-http-backend";
import type { ThreeModelViewer } from "../../web/src/app/ui/viewer/three-model-viewer";
import { ViewerService } from "../../web/src/app/ui/viewer/viewer.service";

const app = await createApplication({
  providers: [
    provideZonelessChangeDetection(),
    provideRouter([]),
    provideHttpClient(withNoXsrfProtection()),
    { provide: HttpBackend, useExisting: NativeHttpBackend },
  ],
});
const service = app.injector.get(ViewerService);
const element = document.getElementById("viewer")!;
const signals: boolean[] = [];
service.modelLoaded$.subscribe((ok) => signals.push(ok));

/** The viewer the service holds now (or held last). */
let current: ThreeModelViewer | null = null;
const viewer = () => {
  const held = (service as unknown as { viewer: ThreeModelViewer | null }).viewer;
  current = held ?? current;
  return current;
};

const round = (n: number) => Math.round(n * 1000) / 1000;

function inspect() {
  const v = viewer();
  if (!v) {
    return null;
  }
  const meshes: Mesh[] = [];
  v.scene.traverse((o) => (o as Mesh).isMesh && meshes.push(o as Mesh));
  const lights = v.scene.children.filter((o) => o.name === "CustomLight#1") as DirectionalLight[];
  const gl = v.renderer.getContext();
  const info = gl.getExtension("WEBGL_debug_renderer_info");
  const rendererName = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
  let centre: number[] | null = null;
  if (!gl.isContextLost()) {
    v.renderer.render(v.scene, v.camera);
    const px = new Uint8Array(4);
    gl.readPixels(
      gl.drawingBufferWidth >> 1,
      gl.drawingBufferHeight >> 1,
      1,
      1,
      gl.RGBA,
      gl.UNSIGNED_BYTE,
      px,
    );
    centre = [...px];
  }
  return {
    canvasShown: element.contains(v.renderer.domElement),
    contextLost: gl.isContextLost(),
    rendererName,
    maxTextureSize: v.renderer.capabilities.maxTextureSize,
    memory: { ...v.renderer.info.memory },
    up: v.camera.up.toArray(),
    centre,
    meshes: meshes.map((m) => {
      const normals = m.geometry.getAttribute("normal");
      const materials = (
        Array.isArray(m.material) ? m.material : [m.material]
      ) as MeshPhongMaterial[];
      return {
        name: m.name,
        vertices: m.geometry.getAttribute("position").count,
        indexed: m.geometry.index !== null,
        castShadow: m.castShadow,
        normals: Array.from({ length: normals.count }, (_, i) => [
          round(normals.getX(i)),
          round(normals.getY(i)),
          round(normals.getZ(i)),
        ]),
        materials: materials.map((mat) => ({
          name: mat.name,
          color: mat.color.getHexString(),
          map: mat.map ? [mat.map.image.width, mat.map.image.height] : null,
        })),
      };
    }),
    lights: lights.map((l) => ({
      color: l.color.getHexString(),
      intensity: l.intensity,
      position: l.position.toArray(),
      castShadow: l.castShadow,
      camera: ["near", "far", "left", "right", "top", "bottom"].map(
        (k) => (l.shadow.camera as unknown as Record<string, number>)[k],
      ),
      mapSize: l.shadow.mapSize.toArray(),
    })),
  };
}

/** Kept from before the loss: a lost context hands out no extensions. */
let loseContext: WEBGL_lose_context | null = null;

/** Loses or restores the WebGL context as a GPU reset would. */
async function context(action: "lose" | "restore") {
  const v = viewer()!;
  const ext = (loseContext ??= v.renderer.getContext().getExtension("WEBGL_lose_context")!);
  const event = action === "lose" ? "webglcontextlost" : "webglcontextrestored";
  const happened = new Promise((r) =>
    v.renderer.domElement.addEventListener(event, r, { once: true }),
  );
  if (action === "lose") {
    ext.loseContext();
  } else {
    ext.restoreContext();
  }
  await happened;
}

Object.assign(window, {
  harness: {
    init: (url: string, up?: "X" | "Y" | "Z", skip?: boolean) =>
      service.init(element, url, up, skip),
    loadModel: (url: string, up?: "X" | "Y" | "Z", skip?: boolean) =>
      service.loadModel(url, up, skip).catch((e: { status?: number; message?: string }) => ({
        error: e.status ?? e.message,
      })),
    destroy: () => service.destroy(),
    signals,
    inspect,
    context,
  },
});
document.body.dataset["ready"] = "true";
