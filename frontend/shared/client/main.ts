// The shared client every page loads before its own script, with the shared style sheet.
import "../ui/style.css";
import { bootstrap } from "./bootstrap";

bootstrap(window);
