import { expect, it } from "vitest";
import { goalCategory } from "./categories";

it.each([
  ["health", "Health", "#ec4899"],
  ["hobbies", "Personal", "#06b6d4"],
  ["", "Personal", "#06b6d4"],
])("goal category %j shows as %s", (id, label, color) => {
  expect(goalCategory(id)).toMatchObject({ label, color });
});
