import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import { GeneralActions } from "./general_actions";

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <GeneralActions />
  </AccentProvider>,
);
