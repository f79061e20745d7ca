import { createContext } from "preact";
import type { DocumentStorage } from "../state/storage";

/** The program's storage, for the few controls that deal with it directly (family data, save problems). */
export const StorageContext = createContext<DocumentStorage | null>(null);
