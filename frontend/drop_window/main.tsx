import { MotionConfig } from "framer-motion";
import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import "../shared/ui/components.css";
import { DropPage } from "./drop_page";

// The list is asked for before the page's first render, which it would otherwise wait for.
const firstList = window.electronAPI.getStoredFiles();

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <MotionConfig reducedMotion="user">
      <DropPage firstList={firstList} />
    </MotionConfig>
  </AccentProvider>,
);
