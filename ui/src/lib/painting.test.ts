import { describe, expect, it } from "vitest";
import { isSoftwareRenderer } from "./painting";

describe("software painting", () => {
  it.each([
    [null, true],
    ["", true],
    ["Google SwiftShader", true],
    ["ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true],
    ["llvmpipe (LLVM 15.0.6, 256 bits)", true],
    ["Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false],
    ["ANGLE (NVIDIA, NVIDIA GeForce RTX 3060 Direct3D11 vs_5_0 ps_5_0, D3D11)", false],
    ["AMD Radeon Pro 5500M OpenGL Engine", false],
  ])("%s paints in software: %s", (renderer, expected) => {
    expect(isSoftwareRenderer(renderer)).toBe(expected);
  });
});
