// The layers of the page, from the bottom: the document (app/state), the kit (app/kit), the
// features (planner, money, chores, cloud, data), the frame (app/frame) and the entry (main.tsx).
// Each rule names an import that would break that order.
const features = "^app/(planner|money|chores|cloud|data)/";
const sections = "^app/(planner|money|chores)/";

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: "document-is-the-floor",
      comment: "The document's types and rules import nothing of the page above them.",
      severity: "error",
      from: { path: "^app/state/" },
      to: { path: "^app/(kit|frame|planner|money|chores|cloud|data)/" },
    },
    {
      name: "kit-imports-nothing-above",
      comment: "The kit is shared by every feature, so it may use the document and itself only.",
      severity: "error",
      from: { path: "^app/kit/" },
      to: { path: "^app/(frame|planner|money|chores|cloud|data)/" },
    },
    {
      name: "features-do-not-import-the-frame",
      comment: "A feature receives what it needs from the frame as props (ScreenProps); it never reaches up.",
      severity: "error",
      from: { path: features },
      to: { path: "^app/frame/" },
    },
    {
      name: "frame-reaches-sections-through-the-screens-table",
      comment: "Only the screens table names the sections' modules; the rest of the frame stays apart from them.",
      severity: "error",
      from: { path: "^app/frame/", pathNot: "^app/frame/screens\\.tsx$" },
      to: { path: sections },
    },
    {
      name: "cloud-reaches-the-document-through-the-holder",
      comment: "Synchronisers read and change the document through its holder, never its storage.",
      severity: "error",
      from: { path: "^app/cloud/" },
      to: { path: "^app/state/(storage|store|jsonParts|repair)\\.ts$" },
    },
    {
      name: "test-harness-stays-in-tests",
      comment: "The fake clouds and their runs serve tests and benchmarks; the page never ships them.",
      severity: "error",
      from: { path: "^app/", pathNot: "/testing/" },
      to: { path: "^app/.*/testing/" },
    },
    {
      name: "benchmarks-sit-above-the-tests",
      comment: "Benchmarks borrow the browser tests' fixtures and launchers; tests never import a benchmark.",
      severity: "error",
      from: { path: "^e2e/" },
      to: { path: "^bench/" },
    },
    {
      name: "no-cycles",
      comment: "A cycle between modules hides which one is the lower.",
      severity: "error",
      from: { path: "^(app|e2e|bench)/" },
      to: { circular: true },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: { path: "\\.test\\.tsx?$" },
    tsConfig: { fileName: "tsconfig.json" },
    tsPreCompilationDeps: true,
  },
};
