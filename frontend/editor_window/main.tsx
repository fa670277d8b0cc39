import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import { EditorPage } from "./editor_page";

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <EditorPage />
  </AccentProvider>,
);
