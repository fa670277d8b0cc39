// The build of the pages: the bridge's bound name, React with its compiler, the chunks, and the
// output folder the native build embeds.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import babel from "@rolldown/plugin-babel";
import react, { reactCompilerPreset } from "@vitejs/plugin-react";
import type { Rolldown, UserConfig } from "vite";
import { type Bundle, pagesPlugin } from "./pages.ts";
import { pdfjsAssetsPlugin } from "./pdfjs_assets.ts";

const frontendRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const outDir = path.join(frontendRoot, "build");

// The name the desktop shell binds the bridge under: the first line of the repository's
// bridge-name.txt, which the native build reads too.
export const bridgeNameFile = path.join(frontendRoot, "..", "bridge-name.txt");
export const bridgeName = readBridgeName(readFileSync(bridgeNameFile, "utf8"));

export function readBridgeName(text: string): string {
  const name = text.split("\n", 1)[0]?.trim() ?? "";
  if (name === "") throw new Error(`${bridgeNameFile}: no bridge name on its first line`);
  return name;
}

const sharedGroups: Rolldown.CodeSplittingGroup[] = [
  // What a page's early requests need: the transport alone, without the framework.
  { name: "transport", test: /\/shared\/client\/(transport|codec|channels)\.ts$/ },
  // A page's early requests, in a chunk of their own that loads before the framework.
  { name: (id) => /\/([a-z_]+_window)\/early\.ts$/.exec(id)?.[1]?.concat("-early") ?? null, debugName: "early" },
  { name: "client", test: /\/shared\/(client\/|ui\/style\.css)/ },
  { name: "components", test: /\/shared\/ui\/components\./ },
  { name: "icons", test: /\/shared\/ui\/icons\./ },
  // The folder colour picker, loaded by the folder-rename page only.
  { name: "color-picker", test: /\/node_modules\/(@uiw|@babel\/runtime)\// },
  { name: "list-button", test: /\/shared\/ui\/list_button\./ },
  { name: "file-kinds", test: /\/shared\/ui\/file_kinds\./ },
  // The quick actions' table, shown by the drop page, the picker and the settings.
  { name: "quick-actions", test: /\/shared\/ui\/quick_actions\./ },
  // The file menus' shared parts, so that one menu page never loads another's script.
  { name: "menus", test: /\/shared\/menus\// },
  // Each page's own code in a chunk of its own, so that a page's entry holds imports only and is
  // written into its index.html as one module script per chunk, in the order they run. The
  // editor page's two editors and the parts only they use are left out: they load on first use.
  {
    name: (id) => /\/([a-z_]+_window)\/(?!(?:image_editor|pdf_editor|signature)\/|color_control\.)[^?]*\.[jt]sx?$/.exec(id)?.[1] ?? null,
    debugName: "pages",
  },
];

export function pageBuild(bundle: Bundle): UserConfig {
  const editor = bundle === "editor";
  const groups: Rolldown.CodeSplittingGroup[] = [
    ...(editor
      ? [
          // pdf.js and its viewer load when the first PDF opens, the viewer only after the library
          // is published as the page global it reads when its module runs.
          { name: "pdfjs", test: /\/node_modules\/pdfjs-dist\/build\/.*\.mjs$/, priority: 1 },
          { name: "pdfjs-viewer", test: /\/node_modules\/pdfjs-dist\/web\/.*\.mjs$/, priority: 1 },
          // The image editor's drawing libraries load with it, never with a PDF.
          { name: "image-libraries", test: /\/node_modules\/(konva|react-konva|react-reconciler|its-fine|@jsquash)\//, priority: 1 },
          // What both editors use, loaded with whichever opens first: the colour control (its
          // picker is a chunk of its own), the image editor's colour presets and the editors'
          // state store; left to the PDF editor's chunk, they would load it and its style sheet
          // with an image.
          {
            name: "editor-parts",
            test: /\/editor_window\/(color_control\.tsx|image_editor\/constants\.ts)|\/shared\/ui\/reducer_store\.ts$/,
            priority: 1,
          },
          // The PDF editor with the viewer's style sheet and the signature dialog with its
          // handwriting faces, which only it opens; its pdf.js loader stays with the page, which
          // starts pdf.js beside the editor's own code.
          {
            name: "pdf-editor",
            test: /\/editor_window\/(pdf_editor\/(?!pdfjs\.ts)|signature\/)|\/node_modules\/(@fontsource\/|pdfjs-dist\/web\/pdf_viewer\.css)/,
            priority: 1,
          },
        ]
      : []),
    // A group takes its modules' dependencies with it: the page's own chunks choose first, so that
    // what the page itself needs never waits in an editor's chunk. The editor's page shell loads
    // a library bundle of its own; the other pages share the framework chunk.
    ...[
      editor
        ? { name: "libraries", test: /\/node_modules\/(react|react-dom|scheduler|react-spinners|classnames)\// }
        : { name: "framework", test: /\/node_modules\/(react|react-dom|scheduler)\// },
      ...sharedGroups,
    ].map((group) => ({ ...group, priority: 2 })),
    // Each editor's code loads when a file of its kind first opens.
    { name: "image-editor", test: /\/editor_window\/image_editor\// },
  ];
  return {
    root: frontendRoot,
    publicDir: false,
    define: { __TOVIK_BRIDGE_NAME__: JSON.stringify(bridgeName) },
    plugins: [
      react(),
      babel({ presets: [reactCompilerPreset()] }),
      pagesPlugin(frontendRoot, bundle),
      ...(editor ? [pdfjsAssetsPlugin(path.join(frontendRoot, "node_modules", "pdfjs-dist"))] : []),
    ],
    build: {
      outDir,
      // The common build runs first and starts from an empty folder; the editor adds to it.
      emptyOutDir: !editor,
      assetsDir: editor ? "editor_window/assets" : "assets",
      modulePreload: false,
      target: "es2022",
      // WebKitGTK reads today's CSS (light-dark() among it): style sheets ship without polyfills.
      cssTarget: "safari18",
      rolldownOptions: { output: { codeSplitting: { groups } } },
    },
    // Module workers, as the page loads its other code: the WebP encoder's worker loads its
    // WebAssembly beside it.
    worker: { format: "es" },
  };
}
