import { MotionConfig } from "framer-motion";
import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import "../shared/ui/components.css";
import { DropPage } from "./drop_page";

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <MotionConfig reducedMotion="user">
      <DropPage />
    </MotionConfig>
  </AccentProvider>,
);
