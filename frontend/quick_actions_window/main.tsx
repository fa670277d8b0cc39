import { renderPage } from "../shared/client/page_root";
import { QuickActions } from "./quick_actions";

renderPage(<QuickActions />);
