import { MotionConfig } from "framer-motion";
import { renderPage } from "../shared/client/page_root";
import "../shared/ui/components.css";
import { DropPage } from "./drop_page";
import { firstLoad } from "./early";
import { type FirstLoad, firstAnswers } from "./shelf_folders";

// How long the first render waits for the early answers: a slower list (a large shelf on a cold
// disk) shows the window's parts first, which take drops meanwhile.
const FIRST_ANSWERS_WAIT_MS = 100;

let rendered = false;
const render = (first: FirstLoad) => {
  if (rendered) return;
  rendered = true;
  renderPage(
    <MotionConfig reducedMotion="user">
      <DropPage firstLoad={first} />
    </MotionConfig>,
  );
};

// The first render waits for the early answers, so that it lays out the first tiles with the
// window's parts instead of an empty window first; a failed answer is the page's to report.
firstAnswers(firstLoad).then(
  (answered) => render({ ...firstLoad, answered }),
  () => render(firstLoad),
);
setTimeout(() => render(firstLoad), FIRST_ANSWERS_WAIT_MS);
