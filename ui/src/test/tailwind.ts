import { compile } from "@tailwindcss/node";
import source from "../index.css?raw";

/** The page's stylesheet built for just these classes, as Tailwind builds it for the page. */
export async function built(classes: string[]): Promise<string> {
  // Where "tailwindcss" resolves from: the tests run in the page's folder.
  const base = `${(globalThis as unknown as { process: { cwd(): string } }).process.cwd()}/src`;
  const compiler = await compile(source, { base, onDependency: () => {} });
  return compiler.build(classes);
}
