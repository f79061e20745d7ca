import { FEATURES, type SectionId } from "./features";

/**
 * The section the window was opened for, when a reminder notification's "Open" started it: the
 * program takes no arguments, so the reminder service leaves the request in the data folder and
 * the host hands it over once. Null in a browser and when nothing was asked.
 */
export async function sectionAsked(): Promise<SectionId | null> {
  if (location.protocol !== "kinloom:") return null;
  try {
    const response = await fetch("/store/open-section", { headers: { "Kinloom-Store": "1" } });
    if (!response.ok) return null;
    const asked = await response.text();
    return FEATURES.find((s) => s.id === asked)?.id ?? null;
  } catch {
    return null;
  }
}

/** Lets the host ask the open window for a section (`kinloomOpenSection`); returns the undoing. */
export function listenForSectionAsked(navigate: (id: SectionId) => void): () => void {
  const open = (asked: unknown) => {
    const section = FEATURES.find((s) => s.id === asked);
    if (section) navigate(section.id);
  };
  Object.assign(globalThis, { kinloomOpenSection: open });
  return () => {
    if ((globalThis as { kinloomOpenSection?: unknown }).kinloomOpenSection === open) {
      Object.assign(globalThis, { kinloomOpenSection: undefined });
    }
  };
}
