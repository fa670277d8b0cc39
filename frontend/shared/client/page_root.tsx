// Every page's root: the facade handed to the components, the accent colour, the font size and
// the page's own tooltips.
import type { ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { startPageTips } from "../ui/page_tips";
import { AccentProvider } from "./accent";
import { ApiProvider } from "./api_context";

export function renderPage(page: ReactNode): void {
  startPageTips();
  createRoot(document.getElementById("root")!).render(
    <ApiProvider api={window.electronAPI}>
      <AccentProvider>{page}</AccentProvider>
    </ApiProvider>,
  );
}
