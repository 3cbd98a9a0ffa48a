import "@fontsource-variable/inter";
import "./index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppShell } from "./frame/AppShell";
import { isDesktop } from "./lib/bridge";
import { easeSoftwarePainting } from "./lib/painting";

// The desktop shell knows how its view paints and eases it itself.
if (!isDesktop) easeSoftwarePainting();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppShell />
  </StrictMode>,
);
