import { renderPage } from "../shared/client/page_root";
import { CloudActionsApp } from "./app";

renderPage(<CloudActionsApp />);
