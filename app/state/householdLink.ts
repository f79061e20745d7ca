import type * as v from "valibot";
import type * as schema from "./linkSchema";

// The shapes of this device's link to a household's copy, which the document keeps in its own
// `sharing` record (see ./linkSchema for their fields, and app/cloud/changes for what is done with them).

export type Json = unknown;
export type Path = v.InferOutput<typeof schema.path>;
export type Effect = v.InferOutput<typeof schema.effect>;
export type Change = v.InferOutput<typeof schema.change>;
export type ClockReading = v.InferOutput<typeof schema.clockReading>;
export type Refusal = v.InferOutput<typeof schema.refusal>;
export type LinkState = v.InferOutput<typeof schema.linkState>;
