// The layers of the page, from the bottom: the document (app/state), the kit (app/kit), the
// features (one folder each), the home dashboard over them, the cloud and family data, the frame
// (app/frame) and the entry (main.tsx). Each rule names an import that would break that order.
const FEATURES = "members|schedule|reminders|calendar|finances|goals|education|chores|shopping";
const features = `^app/(${FEATURES})/`;
const aboveTheKit = `^app/(frame|home|cloud|data|${FEATURES})/`;

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: "document-is-the-floor",
      comment: "The document's types and rules import nothing of the page above them.",
      severity: "error",
      from: { path: "^app/state/" },
      to: { path: `^app/(kit|${aboveTheKit.slice(6)}` },
    },
    {
      name: "kit-imports-nothing-above",
      comment: "The kit is shared by every feature, so it may use the document and itself only.",
      severity: "error",
      from: { path: "^app/kit/" },
      to: { path: aboveTheKit },
    },
    {
      name: "features-stand-alone",
      comment: "A feature never imports another; what two features share moves down to the document or the kit.",
      severity: "error",
      from: { path: features },
      to: { path: features, pathNot: "^app/$1/" },
    },
    {
      name: "features-know-nothing-above-them",
      comment: "Features are shown by the frame and summarised by the home dashboard; they never reach up.",
      severity: "error",
      from: { path: features },
      to: { path: "^app/(frame|home|cloud|data)/" },
    },
    {
      name: "home-reads-features-not-their-screens",
      comment: "The dashboard sums up what the features compute; their screens and dialogs stay theirs.",
      severity: "error",
      from: { path: "^app/home/" },
      to: { path: `${features}.*\\.tsx$` },
    },
    {
      name: "frame-reaches-features-through-the-registry",
      comment: "Only the features table names the features' modules; the rest of the frame stays apart from them.",
      severity: "error",
      from: { path: "^app/frame/", pathNot: "^app/frame/features\\.ts$" },
      to: { path: `^app/(home|${FEATURES})/` },
    },
    {
      name: "cloud-through-its-face",
      comment: "The page outside the cloud sees one module of it, so the cloud can change inside without the frame noticing.",
      severity: "error",
      from: { path: "^app/", pathNot: "^app/cloud/" },
      to: { path: "^app/cloud/", pathNot: "^app/cloud/index\\.ts$" },
    },
    {
      name: "only-the-frame-and-entry-reach-the-cloud",
      comment: "Signing in and syncing sit beside the features, handed to them by the frame.",
      severity: "error",
      from: { path: `^app/(state|kit|home|data|${FEATURES})/` },
      to: { path: "^app/cloud/" },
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
