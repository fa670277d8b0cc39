import { MotionConfig } from "framer-motion";
import { renderPage } from "../shared/client/page_root";
import "../shared/ui/components.css";
import { DropPage } from "./drop_page";

// The list is asked for before the page's first render, which it would otherwise wait for.
const firstList = window.electronAPI.getStoredFiles();

renderPage(
  <MotionConfig reducedMotion="user">
    <DropPage firstList={firstList} />
  </MotionConfig>,
);
