import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import { Toast } from "./toast";

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <Toast />
  </AccentProvider>,
);
