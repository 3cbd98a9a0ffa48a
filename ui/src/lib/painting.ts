// How the browser paints the page. Without a GPU a blur behind the glass is redone over its
// whole area on every frame, and a running animation makes every frame a drawn one: the shell
// eases both for its own view, and a browser that paints in software gets the same.

// Software rasterisers, as WebGL names them; the same ones the shell looks for.
const software = ["swiftshader", "llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe"];

/** Whether a WebGL renderer's name (null: no WebGL at all) means painting on the CPU. */
export function isSoftwareRenderer(renderer: string | null): boolean {
  if (renderer === null) return true;
  const name = renderer.toLowerCase();
  return name === "" || software.some((s) => name.includes(s));
}

function webglRenderer(): string | null {
  try {
    const gl = document.createElement("canvas").getContext("webgl");
    if (!gl) return null;
    const info = gl.getExtension("WEBGL_debug_renderer_info");
    const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? "");
    gl.getExtension("WEBGL_lose_context")?.loseContext();
    return name;
  } catch {
    return null;
  }
}

/** Marks the page for painting in software, where the browser does. */
export function easeSoftwarePainting(): void {
  if (isSoftwareRenderer(webglRenderer())) document.documentElement.dataset.paint = "software";
}
