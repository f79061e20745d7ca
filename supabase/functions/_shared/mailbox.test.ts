import { describe, expect, it } from "vitest";
import { mailboxOf } from "./mailbox";

describe("mailboxOf", () => {
  it.each([
    ["a plain address, lower-cased", "Box@Example.com", "box@example.com"],
    ["a +tag", "box+0@example.com", "box@example.com"],
    ["a +tag with more plus signs", "box+a+b@example.com", "box@example.com"],
    ["dots elsewhere, which may matter", "b.o.x+5@example.com", "b.o.x@example.com"],
    ["dots at Gmail", "B.o.X+tag@gmail.com", "box@gmail.com"],
    ["Googlemail, the same service", "b.ox@googlemail.com", "box@gmail.com"],
    ["a leading plus, not a tag", "+box@example.com", "+box@example.com"],
    ["no local part", "@example.com", "@example.com"],
  ])("keeps %s to one key", (_, address, key) => {
    expect(mailboxOf(address)).toBe(key);
  });
});
