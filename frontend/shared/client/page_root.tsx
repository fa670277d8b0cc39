// Every page's root: the facade handed to the components, the accent colour and the font size.
import type { ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { AccentProvider } from "./accent";
import { ApiProvider } from "./api_context";

export function renderPage(page: ReactNode): void {
  createRoot(document.getElementById("root")!).render(
    <ApiProvider api={window.electronAPI}>
      <AccentProvider>{page}</AccentProvider>
    </ApiProvider>,
  );
}
